#pragma once

#include "analysis/CanonicalBytes.h"

#include <cstdint>
#include <optional>

namespace quellmarks::live
{

/** What a typed analysis declares about its own confidences, relations and quality, so
    that later stages never read more into the scores than the analysis measured. */
struct AnalysisMetadata
{
    uint8_t confidenceScope = 0;         // 0 unknown, 1 global legacy
    uint8_t calibrated = 0;              // always 0: the confidences are rule heuristics
    uint8_t localBoundaryConfidence = 0; // always 0: unknown
    uint8_t clusterSemantics = 0;        // of SectionRecord::cluster: 0 unknown, 1 segment ordinal, 2 similarity hint
    uint8_t sourceLowConfidence = 0;
    uint8_t meterSource = 2; // 0 host observation, 1 provided, 2 fallback 4/4
    uint32_t version = 0;    // the analysis's quality-block version
    uint8_t quiet = 0;       // tri-states: 0 unknown, 1 no, 2 yes
    uint8_t nearFullScalePeak = 0;
    uint8_t lowDynamicRange = 0;
    uint8_t readIncomplete = 0;
    uint8_t fallbackReason = 0;
    std::optional<float> peakMono;
    std::optional<float> medianRms;
    std::optional<float> robustRange;

    friend bool operator== (const AnalysisMetadata&, const AnalysisMetadata&) = default;
};

/** "live-analysis-metadata-v1". Refuses values outside their admitted ranges with
    std::invalid_argument. */
CanonicalBytes encodeAnalysisMetadata (const AnalysisMetadata& metadata);

uint64_t analysisMetadataFingerprint (const AnalysisMetadata& metadata);

} // namespace quellmarks::live
