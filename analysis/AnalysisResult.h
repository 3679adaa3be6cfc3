#pragma once

#include "analysis/BarFeatures.h"
#include "analysis/SectionRecord.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace quellmarks::live
{

/** Values of the quality tri-states; a state the run never reached stays unknown. */
struct TriState
{
    static constexpr uint8_t unknown = 0;
    static constexpr uint8_t no = 1;
    static constexpr uint8_t yes = 2;
};

/** Why the sections come from a fallback structure. */
struct FallbackReason
{
    static constexpr uint8_t none = 1;
    static constexpr uint8_t wavMissing = 2;
    static constexpr uint8_t readerFailed = 3;
    static constexpr uint8_t tooShort = 4;
    static constexpr uint8_t energyTooLow = 5;
    static constexpr uint8_t noSegments = 6;
};

/** The local analysis of one file: bar grid, per-bar features, sections and quality. */
struct AnalysisResult
{
    std::vector<SectionRecord> segments;   // in bar order, contiguous from bar 0 to totalBars
    std::vector<BarFeatures> barFeatures;  // one per bar; empty for the fallbacks taken before measuring
    double durationSeconds = 0.0;
    int32_t totalBars = 0;
    bool usedFallbackStructure = false;
    bool lowConfidence = false;
    juce::String summary;
    juce::String warning;

    int32_t qualityVersion = 1;
    uint8_t quiet = TriState::unknown;
    uint8_t nearFullScalePeak = TriState::unknown;
    uint8_t lowDynamicRange = TriState::unknown;
    uint8_t readIncomplete = TriState::unknown;
    uint8_t fallbackReason = FallbackReason::none;
    std::optional<float> peakMono;
    std::optional<float> medianRms;
    std::optional<float> robustRange;

    /** 1: SectionRecord::cluster is a segment ordinal ("SegmentOrdinal"). */
    uint8_t clusterSemantics = 1;

    friend bool operator== (const AnalysisResult&, const AnalysisResult&) = default;
};

} // namespace quellmarks::live
