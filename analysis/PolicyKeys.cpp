/*
 * Derives the 64-bit identity and variation keys of a generation request, the motif keys, and the
 * owner keys of sections, phrases and transitions. Each key is FNV-1a 64 over canonical bytes that
 * open with a versioned domain string. computeRequestKeys first runs checkKeyPolicyGates, then
 * writes the request's fields in a fixed order, adds the fields that each higher key policy
 * admits, and ends with the two binding trailers. The variation key then hashes the identity key
 * together with the variant. Owner keys chain: a phrase owner takes its section owner's key, and a
 * transition owner takes two owner keys.
 */
#include "PolicyKeys.h"

#include "Fnv1a.h"

#include <initializer_list>
#include <stdexcept>
#include <string>

namespace quellmarks::live
{

namespace
{
// Writes a domain string and then each word as canonical bytes, and hashes the result; every short
// key below is built this way.
uint64_t hashWords (std::string_view policyIdentifier, std::initializer_list<uint64_t> words)
{
    auto bytes = beginCanonicalBytes (policyIdentifier);
    appendWords (bytes, words);
    return fnv1a64 (bytes);
}

// Separated identity is accepted only when identityPolicy is 1 and configurationVersion is 2,
// which requireSamplerPolicy reads as sampler 2.
bool isSeparatedWithSampler2 (const GenerationRequest& r)
{
    return r.identityPolicy == 1 && r.configurationVersion == 2;
}
} // namespace

void checkKeyPolicyGates (const GenerationRequest& r)
{
    const auto k = r.keyPolicy;

    // Key policies are cumulative: each level from 2 to 5 admits one more field, and policies 0 or
    // 6 and above are refused here.
    if (k < 1 || k > 5)
        throw std::invalid_argument ("Unsupported key policy");

    // Policy 1 has no context word in its bytes, so a nonzero context would be silently dropped;
    // it is refused instead.
    if (k == 1 && r.context != 0)
        throw std::invalid_argument ("Adapter context requires key policy v2");

    if (k <= 2 && r.performancePolicy != 0)
        throw std::invalid_argument ("Performance policy requires key policy v3");

    // Policies 4 and 5 both admit a transition fingerprint, but only policy 4 demands that it be
    // nonzero. For example, key policy 4 with transitionPolicy 0 throws, while key policy 5 with
    // transitionPolicy 0 passes.
    if ((k <= 3 && r.transitionPolicy != 0) || (k == 4 && r.transitionPolicy == 0))
        throw std::invalid_argument ("Transition policy requires explicit key policy v4");

    // An expression fingerprint is admitted only by policy 5, and under policy 5 it must be
    // nonzero.
    if ((k <= 4 && r.expressionPolicy != 0) || (k == 5 && r.expressionPolicy == 0))
        throw std::invalid_argument ("Expression policy requires explicit key policy v5");
}

CanonicalBytes musicalBindingTrailer (const GenerationRequest& request)
{
    // Legacy identity yields no trailer, so the identity bytes end with the policy fields.
    if (request.identityPolicy == 0)
        return {};

    if (! isSeparatedWithSampler2 (request))
        throw std::invalid_argument ("Separated identity requires known policy and explicit sampler 2");

    auto bytes = beginCanonicalBytes ("live-musical-binding-v1");
    // All six words are constants, so every accepted separated request appends the same trailer;
    // it marks the binding and carries no request content.
    appendWords (bytes, { 1, 1, 1, 1, 1, 1 });
    return bytes;
}

CanonicalBytes analysisPolicyBindingTrailer (const GenerationRequest& request)
{
    if (request.analysisPolicy == 0)
    {
        // Without a typed analysis policy there is no trailer to carry a metadata fingerprint, so
        // a nonzero fingerprint is refused rather than ignored.
        if (request.analysisMetadataFingerprint != 0)
            throw std::invalid_argument ("Legacy analysis cannot carry unbound typed metadata");

        return {};
    }

    if (request.analysisPolicy != 1 || ! isSeparatedWithSampler2 (request))
        throw std::invalid_argument ("Typed analysis policy requires separated identity and sampler 2");

    auto bytes = beginCanonicalBytes ("live-analysis-policy-binding-v1");
    // Only the last word varies, so the identity key follows the typed metadata fingerprint.
    appendWords (bytes, { 1, 1, 2, 1, 2, request.analysisMetadataFingerprint });
    return bytes;
}

RequestKeys computeRequestKeys (const GenerationRequest& r)
{
    checkKeyPolicyGates (r);

    const auto k = r.keyPolicy;
    // The key policy number goes into both domain strings; for example, policy 2 hashes under
    // "live-identity-v2" and "live-variation-v2".
    const auto digit = std::to_string (k);

    auto bytes = beginCanonicalBytes ("live-identity-v" + digit);
    // The boundary count comes before the boundaries, so the variable-length list cannot run into
    // the words that follow it.
    appendWords (bytes, { r.audio, r.analysis, r.analysisVersion, r.boundaries.size() });

    // Each signed boundary is written as its two's-complement 64-bit pattern.
    for (const auto boundary : r.boundaries)
        appendU64Le (bytes, static_cast<uint64_t> (boundary));

    appendWords (bytes, { static_cast<uint64_t> (r.captureDuration), static_cast<uint64_t> (r.analysisDuration),
                          static_cast<uint64_t> (r.startPpq), r.known, r.positionSource, r.tempoSource, r.confidence,
                          r.style, r.feel });

    // The controls are written without a count.
    for (const auto control : r.controls)
        appendU64Le (bytes, control);

    appendWords (bytes, { r.baseSeed, r.seedPolicy, r.engineVersion, r.configurationVersion, r.profileVersion, r.bpm,
                          r.numerator, r.denominator });

    // Each extra field appears only from the policy that admits it. With the gates already passed,
    // a policy-3 request hashes context and performancePolicy but no transition or expression
    // word.
    if (k >= 2)
        appendU64Le (bytes, r.context);
    if (k >= 3)
        appendU64Le (bytes, r.performancePolicy);
    if (k >= 4)
        appendU64Le (bytes, r.transitionPolicy);
    if (k == 5)
        appendU64Le (bytes, r.expressionPolicy);

    // Raw trailer bytes, no length prefixes: both are empty for the legacy policies.
    const auto musical = musicalBindingTrailer (r);
    const auto analysisBinding = analysisPolicyBindingTrailer (r);
    bytes.insert (bytes.end(), musical.begin(), musical.end());
    bytes.insert (bytes.end(), analysisBinding.begin(), analysisBinding.end());

    RequestKeys keys;
    keys.identity = fnv1a64 (bytes);
    // The variation domain carries the same policy number as the identity domain.
    keys.variation = hashWords ("live-variation-v" + digit, { keys.identity, r.variant });
    return keys;
}

RequestKeys computeMotifKeys (const GenerationRequest& r)
{
    // Under legacy identity the motif keys are simply the full request keys.
    if (r.identityPolicy == 0)
        return computeRequestKeys (r);

    // This call is made only for its refusal of a separated identity without sampler 2; the
    // trailer bytes are discarded.
    musicalBindingTrailer (r);

    // Motif keys depend on no audio or analysis field, so only seed policy 1, 4/4 meter, feel 0
    // and style 0 or 1 are accepted.
    if (r.seedPolicy != 1 || r.numerator != 4 || r.denominator != 4 || r.feel != 0 || r.style > 1)
        throw std::invalid_argument ("Invalid musical identity seed/style/feel/meter");

    RequestKeys keys;
    // configurationVersion is always 2 here, because the trailer check above has already passed.
    keys.identity = hashWords ("live-motif-identity-v1", { r.baseSeed, r.seedPolicy, r.style, r.feel, r.numerator,
                                                           r.denominator, 1, 1, r.configurationVersion });
    keys.variation = hashWords ("live-motif-variation-v1", { keys.identity, 1, r.variant });
    return keys;
}

uint64_t sectionOwnerKey (int32_t sourceIndex, int32_t startBar, std::string_view type)
{
    auto bytes = beginCanonicalBytes ("live-section-owner-v1");
    // The type string is length-prefixed because it is the only variable-length field, so
    // different types cannot collide by concatenation.
    appendWords (bytes, {signedWord (sourceIndex), signedWord (startBar)});
    appendLengthPrefixedString (bytes, type);
    return fnv1a64 (bytes);
}

uint64_t phraseOwnerKey (uint64_t sectionOwner, uint64_t barStart)
{
    return hashWords ("live-phrase-owner-v1", { sectionOwner, barStart });
}

uint64_t transitionOwnerKey (uint64_t sourceOwner, uint64_t targetOwner, uint64_t boundary)
{
    return hashWords ("live-transition-owner-v1", { sourceOwner, targetOwner, boundary });
}

} // namespace quellmarks::live
