/*
 * Checks the timing context an offline analysis runs on, fingerprints its settings and its capture
 * context, and binds a performance request to the one analysis it came from.
 * validateAnalysisContext turns the input into a TimingObservation. computeSettingsFingerprint and
 * computeContextFingerprint each build canonical bytes, with every integer appended as an 8-byte
 * little-endian word, and then hash them. sealedTrackModel builds the track model and seals its
 * analysis bytes with a trailer that carries the settings fingerprint. bindGenerationRequest
 * recomputes both fingerprints and the sealed bytes, compares them with the values stored on the
 * analysis data, and only then fills and keys the request head. Every check throws through
 * requireOrThrow at the first failure.
 */
#include "analysis/AnalysisBinding.h"

#include "analysis/ControlMappings.h"
#include "analysis/Fingerprints.h"
#include "analysis/PolicyKeys.h"
#include "analysis/RequireOrThrow.h"

#include <bit>
#include <cmath>

namespace quellmarks::live
{
namespace
{
// Alignment counts as known only when both positions are present. validateAnalysisContext refuses
// one without the other, so after validation either one stands for both.
bool hasPositions (const OfflineAnalysisInput& input)
{
    return input.firstSamplePpq.has_value() && input.lastBarStartPpq.has_value();
}

void appendWord (CanonicalBytes& bytes, uint64_t value)
{
    appendU64Le (bytes, value);
}

// A presence word (1 or 0) comes before the value, so an absent value and a present 0 hash
// differently. A negative value is appended as its two's-complement bit pattern.
void appendOptionalWord (CanonicalBytes& bytes, const std::optional<int64_t>& value)
{
    appendWord (bytes, value.has_value() ? 1 : 0);

    if (value.has_value())
        appendWord (bytes, static_cast<uint64_t> (*value));
}

// Both views must point at the same non-null data. Two null views do not count as the same data.
bool sameData (const ModelView& model, const EvidenceView& evidence)
{
    return model.get() != nullptr && model.get() == evidence.get();
}
} // namespace

bool isKnownProvenance (uint8_t code) noexcept
{
    return code == originProvided || code == originFixture || code == originHostFirstSample;
}

TimingObservation validateAnalysisContext (const OfflineAnalysisInput& input)
{
    // A present value must carry a known origin, and an absent one exactly originFallback. A tempo
    // tagged fallback fails, and so does a missing tempo tagged provided.
    const auto fits = [] (bool present, uint8_t origin)
    { return present ? isKnownProvenance (origin) : origin == originFallback; };

    requireOrThrow (fits (input.milliBpm.has_value(), input.tempoOrigin), "Tempo value/provenance mismatch");
    requireOrThrow (fits (input.meter.has_value(), input.meterOrigin), "Meter value/provenance mismatch");
    requireOrThrow (input.firstSamplePpq.has_value() == input.lastBarStartPpq.has_value(),
                    "Known alignment requires both first sample and last bar reference");
    // Missing positions must be tagged originUnknown, not originFallback as tempo and meter are.
    requireOrThrow (hasPositions (input) ? isKnownProvenance (input.alignmentOrigin)
                                         : input.alignmentOrigin == originUnknown,
                    "Alignment value/provenance mismatch");
    requireOrThrow (!input.milliBpm.has_value() || *input.milliBpm != 0, "Tempo must be positive or explicit fallback");
    requireOrThrow (!input.meter.has_value() || (input.meter->first == 4 && input.meter->second == 4),
                    "Offline prototype supports straight 4/4; no meter reinterpretation");

    TimingObservation timing;
    timing.hasTempo = input.milliBpm.has_value();
    // milliBpm is divided by 1000, so 128500 gives 128.5. Without a tempo the timing uses 128.
    timing.tempo = timing.hasTempo ? static_cast<double> (*input.milliBpm) / 1000.0 : 128.0;
    timing.hasTimeSignature = input.meter.has_value();
    // Always 4/4: validation above admitted only a 4/4 meter or no meter at all.
    timing.numerator = 4;
    timing.denominator = 4;

    // Host first-sample alignment gets policy 3 and the other known origins get 4. Without
    // positions the TimingObservation default stays.
    if (hasPositions (input))
        timing.observationPolicy = input.alignmentOrigin == originHostFirstSample ? 3 : 4;

    timing.firstSamplePpq = input.firstSamplePpq;
    timing.lastBarStartPpq = input.lastBarStartPpq;
    return timing;
}

uint64_t computeSettingsFingerprint (const ControlValues& analysisControls, uint8_t controlMapping,
                                     uint8_t analysisResponseMask)
{
    auto bytes = beginCanonicalBytes ("live-offline-analysis-settings-v1");
    // A leading word 1 starts the settings bytes, after the domain tag.
    appendWord (bytes, 1);

    for (const auto control : analysisControls)
    {
        // Each control is checked before it is hashed, so NaN, infinities and values outside 0..10
        // throw before any fingerprint exists. The value is then hashed as its raw 4-byte float
        // bit pattern.
        requireOrThrow (std::isfinite (control) && control >= 0.0f && control <= 10.0f, "Control outside 0..10");
        appendLittleEndian (bytes, std::bit_cast<uint32_t> (control), 4);
    }

    // The mapping and mask sections are appended only when nonzero, each tagged by its own
    // identifier, so a zero mapping or mask leaves the bytes exactly as they are without it.
    if (controlMapping != 0)
    {
        appendLengthPrefixedString (bytes, "live-control-mapping-centered-v1");
        appendWord (bytes, controlMapping);
    }

    if (analysisResponseMask != 0)
    {
        appendLengthPrefixedString (bytes, "live-control-analysis-response-v1");
        appendWord (bytes, 1);
        appendWord (bytes, analysisResponseMask);
    }

    // Only for its refusals: a mapping or mask the analysis cannot apply has no fingerprint.
    mapAnalysisControls (analysisControls, controlMapping, analysisResponseMask);
    return fingerprintBytes (0, 1, bytes);
}

// Each origin is hashed beside its value. The same 120000 milliBpm tagged provided and tagged
// fixture therefore gives two different context fingerprints.
uint64_t computeContextFingerprint (const OfflineAnalysisInput& input)
{
    auto bytes = beginCanonicalBytes ("live-offline-context-v1");
    appendWord (bytes, input.tempoOrigin);
    appendWord (bytes, input.milliBpm.has_value() ? 1 : 0);
    if (input.milliBpm.has_value())
        appendWord (bytes, *input.milliBpm);

    appendWord (bytes, input.meterOrigin);
    appendWord (bytes, input.meter.has_value() ? 1 : 0);
    if (input.meter.has_value())
    {
        appendWord (bytes, input.meter->first);
        appendWord (bytes, input.meter->second);
    }

    appendWord (bytes, input.alignmentOrigin);
    appendOptionalWord (bytes, input.firstSamplePpq);
    appendOptionalWord (bytes, input.lastBarStartPpq);

    // The beta capture provenance adds nothing when empty. Otherwise it is tagged, its byte count
    // goes in as a word, and then its raw bytes follow, so two provenances that differ only in
    // where they split cannot collide.
    if (!input.betaCaptureProvenance.empty())
    {
        appendLengthPrefixedString (bytes, "live-beta-capture-context-binding-v1");
        appendWord (bytes, input.betaCaptureProvenance.size());
        bytes.insert (bytes.end(), input.betaCaptureProvenance.begin(), input.betaCaptureProvenance.end());
    }

    return fingerprintBytes (0, 1, bytes);
}

void appendBindingTrailer (CanonicalBytes& bytes, std::string_view policyIdentifier, uint64_t value)
{
    appendLengthPrefixedString (bytes, policyIdentifier);
    appendWord (bytes, 1);
    appendWord (bytes, 1);
    appendWord (bytes, value);
}

// The model is built from the analysis's own unmapped analysisControls, with analysisVersion and
// confidenceScope fixed at 1.
TrackModel sealedTrackModel (const OfflineAnalysisData& data, uint8_t style, std::optional<uint64_t> requestedEnd,
                             uint64_t variant, uint8_t metadataPolicy, PcmCheck pcmCheck)
{
    TrackModelParameters parameters;
    parameters.style = style;
    parameters.controls = data.input.analysisControls;
    parameters.requestedEnd = requestedEnd;
    parameters.analysisVersion = 1;
    parameters.variant = variant;
    parameters.metadataPolicy = metadataPolicy;
    parameters.confidenceScope = 1;

    auto model = buildTrackModel (data.plan, data.timing, data.pcm, parameters, &data.analysis, pcmCheck);
    // The seal is appended after buildTrackModel, so canonicalAnalysisBytes always end with the
    // settings-fingerprint trailer. bindGenerationRequest compares them in that form.
    appendBindingTrailer (model.canonicalAnalysisBytes, analysisBindingPolicy, data.settingsFingerprint);
    return model;
}

TrackModel bindGenerationRequest (const ModelView& model, const EvidenceView& evidence,
                                  const PerformanceRequest& request)
{
    requireOrThrow (sameData (model, evidence), "Model/evidence belong to different analysis invocations");
    // Policy 0 passes on its own. Policy 1 also needs identityPolicy 1 and samplerPolicy 2, and
    // any other policy value throws.
    requireOrThrow (request.analysisPolicy == 0 ||
                        (request.analysisPolicy == 1 && request.identityPolicy == 1 && request.samplerPolicy == 2),
                    "Typed analysis requires explicit separated identity and sampler 2");

    const auto& data = *model.get();
    const auto& input = data.input;
    // The fingerprints stored at analysis time must be reproducible from the stored input, so the
    // request binds the settings and context the analysis actually used.
    requireOrThrow (computeSettingsFingerprint (input.analysisControls, input.controlMapping,
                                                input.analysisResponseMask) == data.settingsFingerprint &&
                        computeContextFingerprint (input) == data.contextFingerprint,
                    "Immutable settings/context binding mismatch");

    // A negative end cannot be a musical time: as an unsigned value the track model refuses it.
    const auto requestedEnd = request.requestedEnd.has_value()
                                  ? std::optional<uint64_t> (static_cast<uint64_t> (*request.requestedEnd))
                                  : std::nullopt;
    // Only data that analyzeOfflineWav made has a PCM whose hash needs no second look.
    const auto pcmCheck = model.holdsDecodedPcm() ? PcmCheck::decoderHash : PcmCheck::rehash;
    // request.analysisPolicy goes in as the metadata policy. The bytes rebuilt here are the ones
    // compared below.
    auto bound =
        sealedTrackModel (data, request.style, requestedEnd, request.variant, request.analysisPolicy, pcmCheck);

    // The analysis policy chooses which stored form the rebuilt bytes must equal: analysisBytesV2
    // for a nonzero policy, analysisBytesV1 for 0. Any byte of difference throws.
    const auto& expected = request.analysisPolicy != 0 ? data.analysisBytesV2 : data.analysisBytesV1;
    requireOrThrow (bound.canonicalAnalysisBytes == expected, "Immutable analysis binding mismatch");

    auto& head = bound.request;
    // The analysis key passes the PCM data hash as its first argument, where the other
    // fingerprints pass 0. The same analysis bytes over different audio therefore give different
    // keys.
    head.analysis = fingerprintBytes (data.pcm.dataHash, 1, bound.canonicalAnalysisBytes);
    // The context trailer is appended to the model's context bytes before they are hashed, so the
    // head's context key covers the context fingerprint too.
    appendBindingTrailer (bound.canonicalContextBytes, "live-offline-input-binding-v1", data.contextFingerprint);
    head.context = fingerprintBytes (0, 1, bound.canonicalContextBytes);

    // Policy 1 already forced sampler 2 above. Here a policy-0 request may use sampler 1 or 2, and
    // any other value throws.
    requireOrThrow (request.samplerPolicy == 1 || request.samplerPolicy == 2, "Unsupported offline sampler policy");
    head.configurationVersion = request.samplerPolicy;
    head.identityPolicy = request.identityPolicy;

    // The context counts as host-observed if a beta capture was recorded, or if alignment or tempo
    // came from the host's first stored block. The meter origin plays no part.
    const auto hostObserved = !input.betaCaptureProvenance.empty() || input.alignmentOrigin == originHostFirstSample ||
                              input.tempoOrigin == originHostFirstSample;
    bound.diagnostics.emplace_back (hostObserved ? "beta capture context recorded at first stored audio block; missing "
                                                   "host data remains unknown/fallback"
                                                 : "offline context is explicit provided/fixture/fallback input, never "
                                                   "a host observation");
    bound.diagnostics.emplace_back ("model and evidence share one immutable WAV/analysis/settings/context foundation");

    // Keys are computed last, after analysis, context, configurationVersion and identityPolicy are
    // all set on the head.
    computeRequestKeys (head);
    return bound;
}

} // namespace quellmarks::live
