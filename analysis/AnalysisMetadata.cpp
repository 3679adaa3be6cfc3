/*
 * Validates the metadata a typed analysis declares about itself and serialises it into canonical
 * bytes, whose fingerprint analysisMetadataFingerprint returns. encodeAnalysisMetadata runs
 * checkMetadata first, so a field outside its admitted range throws before any bytes are built.
 * The byte layout is then fixed: a version word, each small field as an 8-byte word, and each
 * optional measurement as a presence word followed by its float.
 */
#include "AnalysisMetadata.h"

#include "Fingerprints.h"
#include "RequireOrThrow.h"

#include <cmath>

namespace quellmarks::live
{

namespace
{
void checkMetadata (const AnalysisMetadata& m)
{
    // calibrated and localBoundaryConfidence must be 0, and confidenceScope 0 or 1.
    // sourceLowConfidence is not range-checked anywhere here.
    requireOrThrow (m.confidenceScope <= 1 && m.calibrated == 0 && m.localBoundaryConfidence == 0 &&
                        m.clusterSemantics <= 2 && m.meterSource <= 2,
                    "unsupported confidence/relation metadata");

    requireOrThrow (m.version <= 1 && m.quiet <= 2 && m.nearFullScalePeak <= 2 && m.lowDynamicRange <= 2 &&
                        m.readIncomplete <= 2 && m.fallbackReason <= 6,
                    "unsupported quality metadata");

    const std::optional<float> measurements[] = {m.peakMono, m.medianRms, m.robustRange};

    for (const auto& v : measurements)
        requireOrThrow (!v.has_value() || *v >= 0.0f, "negative quality measurement");

    // The negativity pass runs first, so NaN (which fails ≥ 0) is reported as negative. Positive
    // infinity passes that pass and is caught here as non-finite.
    for (const auto& v : measurements)
        requireOrThrow (!v.has_value() || std::isfinite (*v), "non-finite analysis feature");
}
} // namespace

CanonicalBytes encodeAnalysisMetadata (const AnalysisMetadata& m)
{
    checkMetadata (m);

    auto bytes = beginCanonicalBytes ("live-analysis-metadata-v1");

    // The leading 1 versions this layout. The field order is part of the hash, so reordering the
    // list changes every fingerprint.
    for (const uint64_t value :
         {uint64_t{1}, uint64_t{m.confidenceScope}, uint64_t{m.calibrated}, uint64_t{m.localBoundaryConfidence},
          uint64_t{m.clusterSemantics}, uint64_t{m.sourceLowConfidence}, uint64_t{m.meterSource}, uint64_t{m.version},
          uint64_t{m.quiet}, uint64_t{m.nearFullScalePeak}, uint64_t{m.lowDynamicRange}, uint64_t{m.readIncomplete},
          uint64_t{m.fallbackReason}})
        appendU64Le (bytes, value);

    // Absent measurements write only the 0 word, so an absent value and a present 0.0 encode
    // differently.
    for (const auto& v : {m.peakMono, m.medianRms, m.robustRange})
    {
        appendU64Le (bytes, v.has_value() ? 1 : 0);

        if (v.has_value())
            appendFloat (bytes, *v);
    }

    return bytes;
}

uint64_t analysisMetadataFingerprint (const AnalysisMetadata& metadata)
{
    return fingerprintBytes (0, 1, encodeAnalysisMetadata (metadata));
}

} // namespace quellmarks::live
