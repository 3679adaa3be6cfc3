// Seeds, fingerprints, seeded choices and the request keys. Golden values come from
// tests/analysis/golden/make_key_goldens.py (an independent reference written from the
// byte layouts); regenerate KeyGoldens.h with the command at the top of that script.

#include "analysis/PolicyKeys.h"
#include "analysis/CanonicalBytes.h"
#include "analysis/Fingerprints.h"
#include "analysis/Fnv1a.h"
#include "analysis/GenerationRequest.h"
#include "analysis/SeededChoice.h"
#include "analysis/golden/KeyGoldens.h"

#include "Refusal.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace quellmarks::live;
using quellmarks::live::test::refusalOf;

namespace
{
// The FIXTURE request of make_key_goldens.py.
GenerationRequest keyGoldenRequest (uint32_t keyPolicy)
{
    // The fields from here down to the policy checks are set under every key policy. The optional
    // policy fields below are filled only from the policy that introduces them, so each of the
    // five requests can be keyed in RequestKeysMatchReferenceUnderEveryKeyPolicy.
    GenerationRequest r;
    r.audio = 0x0123456789abcdefull;
    r.analysis = 0x1122334455667788ull;
    r.analysisVersion = 3;
    r.boundaries = { 4'000'000, 8'000'000, 16'000'000 };
    r.captureDuration = 20'000'000;
    r.analysisDuration = 19'000'000;
    r.startPpq = -250'000;
    r.known = 1;
    r.positionSource = 0;
    r.tempoSource = 1;
    r.confidence = 875;
    r.style = 1;
    r.controls = { 0, 250, 500, 750, 1000, 333 };
    r.baseSeed = 0xdeadbeefcafef00dull;
    r.variant = 7;
    r.engineVersion = 2;
    r.bpm = 123'456;
    r.keyPolicy = keyPolicy;

    // The checks use >= rather than ==, so a policy-5 request also carries context, performance
    // and transition values.
    if (keyPolicy >= 2)
        r.context = 0x00c0ffee00c0ffeeull;
    if (keyPolicy >= 3)
        r.performancePolicy = 0x0000000300000003ull;
    if (keyPolicy >= 4)
        r.transitionPolicy = 0x0000000400000004ull;
    // Only policy 5 adds separated identity on sampler 2 (configurationVersion 2), typed analysis
    // and the metadata fingerprint. StatedValues builds both binding trailers from this request.
    if (keyPolicy == 5)
    {
        r.expressionPolicy = 0x0000000500000005ull;
        r.identityPolicy = 1;
        r.analysisPolicy = 1;
        r.configurationVersion = 2;
        r.analysisMetadataFingerprint = 0xabcdef0123456789ull;
    }
    return r;
}

GenerationRequest separatedRequest()
{
    // This is a policy-2 request with separated identity and the sampler 2 that identity needs,
    // while analysis stays legacy. The gate table accepts it, and the motif-key tests start from
    // it.
    auto r = keyGoldenRequest (2);
    r.identityPolicy = 1;
    r.configurationVersion = 2;
    return r;
}
} // namespace

// The values stated for these functions, checked one by one.
TEST (PolicyKeys, StatedValues)
{
    // Each line is the FNV state after appending only a label's length, as a 64-bit value, to the
    // offset basis. The golden header must hold the same three states.
    EXPECT_EQ (fnvAppendU64 (fnvOffsetBasis(), 12), 0x24b3145653d76249ull); // "live-seed-v1"
    EXPECT_EQ (fnvAppendU64 (fnvOffsetBasis(), 16), 0x987468c2d70edbd5ull); // "live-analysis-v1"
    EXPECT_EQ (fnvAppendU64 (fnvOffsetBasis(), 13), 0x05b84d4d48e81828ull); // "live-pcm32-v1"
    EXPECT_EQ (keygoldens::seedLengthState, 0x24b3145653d76249ull);
    EXPECT_EQ (keygoldens::analysisLengthState, 0x987468c2d70edbd5ull);
    EXPECT_EQ (keygoldens::pcmLengthState, 0x05b84d4d48e81828ull);

    // appendDouble keeps the sign of zero. The eight bytes end in 0x80, the sign bit, rather than
    // being written as +0.0.
    CanonicalBytes minusZero;
    appendDouble (minusZero, -0.0);
    EXPECT_EQ (minusZero, (CanonicalBytes { 0, 0, 0, 0, 0, 0, 0, 0x80 }));

    // Both trailers come from the full policy-5 request. Their lengths are fixed at 79 and 87
    // bytes, and their contents are checked only through the golden hashes.
    const auto request = keyGoldenRequest (5);
    const auto musical = musicalBindingTrailer (request);
    const auto analysisBinding = analysisPolicyBindingTrailer (request);
    EXPECT_EQ (musical.size(), 79u);
    EXPECT_EQ (analysisBinding.size(), 87u);
    EXPECT_EQ (fnv1a64 (musical), keygoldens::musicalTrailerHash);
    EXPECT_EQ (fnv1a64 (analysisBinding), keygoldens::analysisTrailerHash);

    struct Threshold
    {
        uint64_t n, threshold;
    };
    // Each expected threshold equals 2^64 mod n. For example, 2^64 mod 3 is 1 and 2^64 mod 500 is
    // 116, while every power of two and n = 1 give 0, so those reject nothing.
    for (const auto [n, threshold] : { Threshold { 3, 1 }, Threshold { 500, 116 }, Threshold { 2, 0 },
                                       Threshold { 8, 0 }, Threshold { 1ull << 32, 0 }, Threshold { 1, 0 } })
        EXPECT_EQ (detail::rejectionThreshold (n), threshold) << n;

    // Sampler 0 and 3 are refused before anything else is looked at, even an empty range.
    for (const int sampler : { 0, 3, -1 })
        EXPECT_EQ (refusalOf ([sampler] { seededChoice (1, "x", 2, 0, sampler); }), "Unsupported sampler policy");
    // With a supported sampler the range is checked next, and n = 0 is refused.
    EXPECT_EQ (refusalOf ([] { seededChoice (1, "x", 2, 0, 1); }), "Seeded choice needs a non-empty range");

    // Policy 1, used below, is accepted. 0, 2 and the largest 32-bit value are refused.
    for (const uint32_t policy : { 0u, 2u, 0xffffffffu })
        EXPECT_EQ (refusalOf ([policy] { deriveSeed (5, policy); }), "Unsupported seed policy");

    // 0C 00 00 00 00 00 00 00, "live-seed-v1", then the 8 bytes of the value.
    const CanonicalBytes seedLayout { 0x0c, 0,   0,   0,   0,   0,   0,    0,    'l',  'i',  'v',  'e',  '-',  's',
                                      'e',  'e', 'd', '-', 'v', '1', 0xef, 0xcd, 0xab, 0x89, 0x67, 0x45, 0x23, 0x01 };
    // The seed is the plain FNV-1a hash of that layout, whose last eight bytes are the value in
    // little-endian order. The golden header pins the same number.
    EXPECT_EQ (deriveSeed (0x0123456789abcdefull, 1), fnv1a64 (seedLayout));
    EXPECT_EQ (deriveSeed (0x0123456789abcdefull, 1), keygoldens::seedOf0x0123456789abcdef);
}

TEST (PolicyKeys, SeededChoiceMatchesReference)
{
    // Each case fixes seed, label, owner, range size and sampler. The trace names the case when a
    // value differs.
    for (const auto& c : keygoldens::choiceCases)
    {
        SCOPED_TRACE (testing::Message() << "n " << c.n << " sampler " << c.sampler << " label '" << c.label << "'");
        EXPECT_EQ (seededChoice (c.seed, c.label, c.owner, c.n, c.sampler), c.expected);
    }

    // The two samplers differ on the same inputs (over a wide range, so not by luck).
    int differing = 0;
    // Sixteen owners over a range of 2^32: every one of them must choose differently under
    // samplers 1 and 2.
    for (uint64_t owner = 0; owner < 16; ++owner)
        differing += seededChoice (9, "lane", owner, 1ull << 32, 1) != seededChoice (9, "lane", owner, 1ull << 32, 2);
    EXPECT_EQ (differing, 16);
}

TEST (PolicyKeys, RejectedHashesDrawTheNextAttempt)
{
    std::vector<uint64_t> attempts;
    // With n = 3 the threshold is 1. Attempt 0 hashes to 0, which is below the threshold, so it is
    // rejected. Attempt 1 hashes to 5 and yields 2 (5 mod 3), so the callback sees attempts 0 and
    // 1 in that order.
    const auto drawn = detail::drawBelow (3,
                                          [&] (uint64_t attempt)
                                          {
                                              attempts.push_back (attempt);
                                              return attempt == 0 ? uint64_t { 0 } : uint64_t { 5 };
                                          });
    EXPECT_EQ (drawn, 2u);
    EXPECT_EQ (attempts, (std::vector<uint64_t> { 0, 1 }));

    // With n = 500 the 116 lowest values are rejected, 116 itself is not.
    EXPECT_EQ (detail::drawBelow (500, [] (uint64_t a) { return a < 3 ? uint64_t { 115 } : uint64_t { 116 }; }), 116u);

    // The finaliser maps 0 to 0. Pinning this edge makes any change to the mixing steps show up.
    EXPECT_EQ (detail::splitMix64Finalise (0), 0u);
}

TEST (PolicyKeys, FingerprintsMatchReference)
{
    // An empty byte payload is fingerprinted rather than refused.
    EXPECT_EQ (fingerprintBytes (7, 2, CanonicalBytes { 1, 2, 3 }), keygoldens::bytesFingerprint);
    EXPECT_EQ (fingerprintBytes (0, 1, {}), keygoldens::bytesFingerprintEmpty);

    // The samples include both 32-bit extremes and -1. The minimum is written as -2147483647 - 1
    // because the literal 2147483648 does not fit in int.
    const std::vector<int32_t> pcm { -2147483647 - 1, 2147483647, 0, -1, 65536, -256 };
    EXPECT_EQ (fingerprintPcm (48000, 2, pcm), keygoldens::pcmStereo);
    // Zero samples with a valid rate and channel count are fingerprinted rather than refused.
    EXPECT_EQ (fingerprintPcm (44100, 1, {}), keygoldens::pcmEmpty);

    // The layout is part of the hash: the same samples as three channels are other frames.
    EXPECT_NE (fingerprintPcm (48000, 3, pcm), keygoldens::pcmStereo);

    // Five samples leave half a stereo frame. This is refused with the same text as a zero channel
    // count or a zero rate.
    const std::vector<int32_t> five (5, 0);
    EXPECT_EQ (refusalOf ([&] { fingerprintPcm (48000, 0, pcm); }), "Invalid PCM layout");
    EXPECT_EQ (refusalOf ([&] { fingerprintPcm (0, 2, pcm); }), "Invalid PCM layout");
    EXPECT_EQ (refusalOf ([&] { fingerprintPcm (48000, 2, five); }), "Invalid PCM layout");
}

TEST (PolicyKeys, RequestKeysMatchReferenceUnderEveryKeyPolicy)
{
    // The goldens are indexed from 0, so policy k reads row k - 1.
    for (uint32_t k = 1; k <= 5; ++k)
    {
        SCOPED_TRACE (k);
        const auto keys = computeRequestKeys (keyGoldenRequest (k));
        EXPECT_EQ (keys.identity, keygoldens::requestKeys[k - 1].identity);
        EXPECT_EQ (keys.variation, keygoldens::requestKeys[k - 1].variation);
    }

    // Motif keys are pinned only for the policy-5 request, the one golden request with separated
    // identity.
    const auto motif = computeMotifKeys (keyGoldenRequest (5));
    EXPECT_EQ (motif.identity, keygoldens::motifKeys.identity);
    EXPECT_EQ (motif.variation, keygoldens::motifKeys.variation);
}

TEST (PolicyKeys, KeyGatesRefuseInOrder)
{
    struct Case
    {
        const char* name;
        std::function<void (GenerationRequest&)> change;
        const char* text; // nullptr: accepted
    };

    const Case cases[] = {
        { "policy 0", [] (GenerationRequest& r) { r.keyPolicy = 0; }, "Unsupported key policy" },
        { "policy 6", [] (GenerationRequest& r) { r.keyPolicy = 6; }, "Unsupported key policy" },
        { "policy 6 outranks every other gate",
          [] (GenerationRequest& r)
          {
              // The full policy-5 request would otherwise pass. Refusing it shows the key policy
              // is checked before any other field.
              r = keyGoldenRequest (5);
              r.keyPolicy = 6;
          },
          "Unsupported key policy" },
        { "v1 with context", [] (GenerationRequest& r) { r.context = 1; }, "Adapter context requires key policy v2" },
        { "v1 with context and performance",
          [] (GenerationRequest& r)
          {
              // Both gates fail here and the context message wins, so context is checked before
              // performance.
              r.context = 1;
              r.performancePolicy = 1;
          },
          "Adapter context requires key policy v2" },
        { "v2 without context", [] (GenerationRequest& r) { r.keyPolicy = 2; }, nullptr },
        { "v2 with context", [] (GenerationRequest& r) { r = keyGoldenRequest (2); }, nullptr },
        { "v1 with performance", [] (GenerationRequest& r) { r.performancePolicy = 1; },
          "Performance policy requires key policy v3" },
        { "v2 with performance",
          [] (GenerationRequest& r)
          {
              // Policy 2 is not enough: a performance value needs policy 3 or higher.
              r.keyPolicy = 2;
              r.performancePolicy = 1;
          },
          "Performance policy requires key policy v3" },
        { "v3 with performance", [] (GenerationRequest& r) { r = keyGoldenRequest (3); }, nullptr },
        { "v3 without performance", [] (GenerationRequest& r) { r.keyPolicy = 3; }, nullptr },
        { "v3 with transition",
          [] (GenerationRequest& r)
          {
              // A transition value at policy 3 is refused.
              r = keyGoldenRequest (3);
              r.transitionPolicy = 1;
          },
          "Transition policy requires explicit key policy v4" },
        { "v4 without transition",
          [] (GenerationRequest& r)
          {
              // At policy 4 the transition value is required, not merely allowed: zero is refused
              // with the same message.
              r = keyGoldenRequest (4);
              r.transitionPolicy = 0;
          },
          "Transition policy requires explicit key policy v4" },
        { "v4 with expression",
          [] (GenerationRequest& r)
          {
              // An expression value is refused below policy 5.
              r = keyGoldenRequest (4);
              r.expressionPolicy = 1;
          },
          "Expression policy requires explicit key policy v5" },
        { "v5 without expression",
          [] (GenerationRequest& r)
          {
              // Policy 5 requires an expression value, so zero is refused.
              r = keyGoldenRequest (5);
              r.expressionPolicy = 0;
          },
          "Expression policy requires explicit key policy v5" },
        { "v5 ignores a missing transition",
          [] (GenerationRequest& r)
          {
              // Policy 5 no longer checks the transition field, so a zero transition is accepted
              // there.
              r = keyGoldenRequest (5);
              r.transitionPolicy = 0;
          },
          nullptr },
        { "separated identity with sampler 1", [] (GenerationRequest& r) { r.identityPolicy = 1; },
          "Separated identity requires known policy and explicit sampler 2" },
        { "identity policy 2",
          [] (GenerationRequest& r)
          {
              // Identity policy 2 is refused even with sampler 2 set.
              r.identityPolicy = 2;
              r.configurationVersion = 2;
          },
          "Separated identity requires known policy and explicit sampler 2" },
        { "musical trailer outranks the analysis trailer",
          [] (GenerationRequest& r)
          {
              // Both the identity and the analysis settings are wrong here, and the identity
              // message comes out.
              r.identityPolicy = 1;
              r.analysisPolicy = 1;
          },
          "Separated identity requires known policy and explicit sampler 2" },
        { "legacy analysis with metadata", [] (GenerationRequest& r) { r.analysisMetadataFingerprint = 1; },
          "Legacy analysis cannot carry unbound typed metadata" },
        { "typed analysis under legacy identity", [] (GenerationRequest& r) { r.analysisPolicy = 1; },
          "Typed analysis policy requires separated identity and sampler 2" },
        { "typed analysis, sampler 1, legacy identity",
          [] (GenerationRequest& r)
          {
              // Setting sampler 1 explicitly gives the same refusal as the default.
              r.analysisPolicy = 1;
              r.configurationVersion = 1;
          },
          "Typed analysis policy requires separated identity and sampler 2" },
        { "analysis policy 2",
          [] (GenerationRequest& r)
          {
              // Analysis policy 2 is refused even though identity and sampler suit typed analysis.
              r = separatedRequest();
              r.analysisPolicy = 2;
          },
          "Typed analysis policy requires separated identity and sampler 2" },
        { "separated identity, legacy analysis", [] (GenerationRequest& r) { r = separatedRequest(); }, nullptr },
        { "typed analysis without metadata",
          [] (GenerationRequest& r)
          {
              // Typed analysis is accepted with a zero metadata fingerprint.
              r = separatedRequest();
              r.analysisPolicy = 1;
          },
          nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from a default request (key policy 1, sampler 1, legacy identity and
        // analysis) unless its change replaces it whole.
        GenerationRequest request;
        c.change (request);
        // For the cases marked nullptr, refusalOf must report "accepted", meaning keying did not
        // throw.
        EXPECT_EQ (refusalOf ([&] { computeRequestKeys (request); }), c.text != nullptr ? c.text : "accepted");
    }
}

TEST (PolicyKeys, VariantMovesOnlyTheVariationAndControlsMoveBoth)
{
    // Under every key policy the variant feeds only the variation key, while each of the six
    // controls feeds both keys.
    for (uint32_t k = 1; k <= 5; ++k)
    {
        SCOPED_TRACE (k);
        const auto base = keyGoldenRequest (k);
        const auto keys = computeRequestKeys (base);

        auto nextVariant = base;
        ++nextVariant.variant;
        const auto regenerated = computeRequestKeys (nextVariant);
        EXPECT_EQ (regenerated.identity, keys.identity);
        EXPECT_NE (regenerated.variation, keys.variation);

        // Each control is raised by one in turn, and both keys must move for every index.
        for (size_t control = 0; control < base.controls.size(); ++control)
        {
            auto moved = base;
            ++moved.controls[control];
            const auto movedKeys = computeRequestKeys (moved);
            EXPECT_NE (movedKeys.identity, keys.identity) << control;
            EXPECT_NE (movedKeys.variation, keys.variation) << control;
        }
    }
}

TEST (PolicyKeys, MotifKeysFollowSeedStyleAndVariantOnly)
{
    // On the separated request, the motif keys differ from the request keys.
    const auto base = separatedRequest();
    const auto motif = computeMotifKeys (base);
    EXPECT_NE (motif, computeRequestKeys (base));

    // Controls, capture duration, analysis hash and boundaries all change together, yet the motif
    // keys stay the same.
    auto unrelated = base;
    unrelated.controls = { 1, 2, 3, 4, 5, 6 };
    unrelated.captureDuration += 1;
    unrelated.analysis ^= 1;
    unrelated.boundaries.clear();
    EXPECT_EQ (computeMotifKeys (unrelated), motif);

    // Variant moves only the variation key, while the style and base-seed changes below move the
    // identity key.
    auto otherVariant = base;
    ++otherVariant.variant;
    EXPECT_EQ (computeMotifKeys (otherVariant).identity, motif.identity);
    EXPECT_NE (computeMotifKeys (otherVariant).variation, motif.variation);

    auto otherStyle = base;
    otherStyle.style = 0;
    EXPECT_NE (computeMotifKeys (otherStyle).identity, motif.identity);

    auto otherSeed = base;
    otherSeed.baseSeed ^= 1;
    EXPECT_NE (computeMotifKeys (otherSeed).identity, motif.identity);

    // Under the legacy identity they are the request keys.
    const auto legacy = keyGoldenRequest (3);
    // keyGoldenRequest (3) has identity policy 0, so computeMotifKeys gives back the request keys.
    EXPECT_EQ (computeMotifKeys (legacy), computeRequestKeys (legacy));
}

TEST (PolicyKeys, MotifKeysRefuseUnusableHeads)
{
    struct Case
    {
        const char* name;
        std::function<void (GenerationRequest&)> change;
        const char* text;
    };

    const Case cases[] = {
        { "sampler 1", [] (GenerationRequest& r) { r.configurationVersion = 1; },
          "Separated identity requires known policy and explicit sampler 2" },
        { "style 2", [] (GenerationRequest& r) { r.style = 2; }, "Invalid musical identity seed/style/feel/meter" },
        { "feel 1", [] (GenerationRequest& r) { r.feel = 1; }, "Invalid musical identity seed/style/feel/meter" },
        { "3/4", [] (GenerationRequest& r) { r.numerator = 3; }, "Invalid musical identity seed/style/feel/meter" },
        { "4/8", [] (GenerationRequest& r) { r.denominator = 8; }, "Invalid musical identity seed/style/feel/meter" },
        { "seed policy 2", [] (GenerationRequest& r) { r.seedPolicy = 2; },
          "Invalid musical identity seed/style/feel/meter" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each change starts from the separated request, which is keyed as a valid head.
        auto request = separatedRequest();
        c.change (request);
        EXPECT_EQ (refusalOf ([&] { computeMotifKeys (request); }), c.text);

        // The same head under the legacy identity is keyed as a request.
        request.identityPolicy = 0;
        // Back on legacy identity with sampler 1, the same style, feel, meter or seed policy is
        // not refused, and the motif keys equal the request keys.
        request.configurationVersion = 1;
        EXPECT_EQ (computeMotifKeys (request), computeRequestKeys (request));
    }
}

TEST (PolicyKeys, OwnerKeysMatchReference)
{
    // The section key feeds both the phrase and the transition keys, so a change in it moves all
    // three goldens.
    const auto section = sectionOwnerKey (-1, 7, "verse");
    EXPECT_EQ (section, keygoldens::sectionOwnerMinus1At7Verse);
    // The negative position is passed in as its two's-complement bit pattern.
    EXPECT_EQ (phraseOwnerKey (section, static_cast<uint64_t> (int64_t { -1'000'000 })),
               keygoldens::phraseOwnerAtMinusQuarter);
    EXPECT_EQ (transitionOwnerKey (section, 99, 32'000'000), keygoldens::transitionOwner);

    // Swapping the two numbers, or changing the case of the label, gives another key, so argument
    // order and the exact label are part of the key.
    EXPECT_NE (sectionOwnerKey (7, -1, "verse"), section);
    EXPECT_NE (sectionOwnerKey (-1, 7, "Verse"), section);
}

TEST (GenerationRequest, DefaultsCanBeKeyed)
{
    // A default request sits on the legacy path. It must pass every gate, and its motif keys are
    // the request keys.
    const GenerationRequest r;
    EXPECT_EQ (r.keyPolicy, 1u);
    EXPECT_EQ (requireSamplerPolicy (r), 1);
    EXPECT_EQ (r.identityPolicy, 0);
    EXPECT_EQ (r.analysisPolicy, 0);
    EXPECT_EQ (r.bpm, 120'000u);
    EXPECT_EQ (r.numerator, 4);
    EXPECT_EQ (r.denominator, 4);
    EXPECT_EQ (r.controls, (std::array<uint16_t, 6> { 500, 500, 500, 500, 500, 500 }));
    EXPECT_EQ (r.captureDuration, 4'000'000);
    EXPECT_EQ (r.analysisDuration, 4'000'000);
    EXPECT_EQ (r.positionSource, 2);
    EXPECT_EQ (r.tempoSource, 2);
    EXPECT_NO_THROW (computeRequestKeys (r));
    EXPECT_EQ (computeMotifKeys (r), computeRequestKeys (r));
}

TEST (GenerationRequest, SamplerPolicyIsTheConfigurationVersion)
{
    GenerationRequest r;
    // requireSamplerPolicy returns configurationVersion itself. 1 (the default) and 2 are
    // accepted, while 0 and 3 are refused.
    r.configurationVersion = 2;
    EXPECT_EQ (requireSamplerPolicy (r), 2);

    for (const uint32_t version : { 0u, 3u })
    {
        r.configurationVersion = version;
        EXPECT_EQ (refusalOf ([&] { requireSamplerPolicy (r); }), "Unsupported generation sampler configuration");
    }
}

TEST (GenerationRequest, MoveTakesTheBoundariesAndCopiesTheRest)
{
    const auto original = keyGoldenRequest (5);

    auto source = original;
    // The move constructor leaves the source's boundaries empty, while its scalar fields and
    // controls stay as they were.
    const GenerationRequest moved (std::move (source));
    EXPECT_EQ (moved, original);
    EXPECT_TRUE (source.boundaries.empty());
    EXPECT_EQ (source.audio, original.audio);
    EXPECT_EQ (source.controls, original.controls);

    auto assignedFrom = original;
    GenerationRequest assigned;
    // Move assignment behaves the same way: the boundaries go, and the metadata fingerprint stays
    // in the source.
    assigned = std::move (assignedFrom);
    EXPECT_EQ (assigned, original);
    EXPECT_TRUE (assignedFrom.boundaries.empty());
    EXPECT_EQ (assignedFrom.analysisMetadataFingerprint, original.analysisMetadataFingerprint);
}
