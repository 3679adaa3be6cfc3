#pragma once

#include "analysis/BarContext.h"
#include "analysis/SeriesStats.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

/** Each bar condensed into the scores that steer the drums, and a ranked summary of them.
    These reach the canonical analysis bytes, so every constant and the order of every
    single-precision sum matter. Pure; the capture worker's thread. */
namespace quellmarks::live
{

struct BarDescriptor
{
    int32_t bar = 0;
    float arrangementWeight = 0.0f;
    float cadencePressure = 0.0f;
    float grooveContinuity = 0.0f;
    float restraint = 0.0f;
    float fillOpportunity = 0.0f;
    float accentOpportunity = 0.0f;
    float drive = 0.0f;
    float fullness = 0.0f;
    float driveMargin = 0.0f; // drive above (or below) the audio's own fullness, -1..1
    float reliability = 0.0f;

    friend bool operator== (const BarDescriptor&, const BarDescriptor&) = default;
};

/** Every list holds at most five bar numbers, ties ranked by the lower bar. */
struct BarDescriptorSummary
{
    SeriesStats driveStats;
    SeriesStats driveMarginStats;
    SeriesStats reliabilityStats;
    std::vector<int32_t> pushBars;          // largest positive margin first
    std::vector<int32_t> holdBars;          // most negative margin first
    std::vector<int32_t> restraintBars;     // largest restraint first
    std::vector<int32_t> fillBars;          // largest fill opportunity first
    std::vector<int32_t> accentBars;        // largest accent opportunity first
    std::vector<int32_t> leastReliableBars; // smallest reliability first

    friend bool operator== (const BarDescriptorSummary&, const BarDescriptorSummary&) = default;
};

std::vector<BarDescriptor> buildBarDescriptors (const std::vector<BarContext>& bars, bool usedFallbackStructure,
                                                bool lowConfidence);

BarDescriptor buildBarDescriptor (const BarContext& bar, bool usedFallbackStructure, bool lowConfidence);

BarDescriptorSummary summarizeBarDescriptors (const std::vector<BarDescriptor>& descriptors);

/** How much a section of this label weighs on the arrangement; progress is the bar's. */
float sectionTypeWeight (const juce::String& type, float progress);

/** 1 for a silent or near-silent quiet bar, 0.72 for a thin intro or outro bar, else 0;
    always 0 while the bar's overall confidence is below 0.46. */
float quietSectionScore (const BarContext& bar);

/** The first bar of a busy drop, build or verse. */
bool isDenseSection (const BarContext& bar);

/** The bars of positive (or negative) margin, the largest magnitude first; a margin of
    exactly 0 is in neither list. */
std::vector<int32_t> barsBySign (const std::vector<BarDescriptor>& descriptors, bool positive);

std::vector<int32_t> topBarsByField (const std::vector<BarDescriptor>& descriptors, float BarDescriptor::*field,
                                     bool largestFirst);

} // namespace quellmarks::live
