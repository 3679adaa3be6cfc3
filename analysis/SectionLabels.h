#pragma once

#include "analysis/AnalysisSensitivities.h"
#include "analysis/SectionRecord.h"

#include <cstdint>
#include <vector>

namespace quellmarks::live
{

/** Labels every bar of a normalised energy curve (0..1 per bar) and closes runs of equal
    labels into sections with running cluster ordinals. An empty curve gives no sections. */
std::vector<SectionRecord> classifyBars (const std::vector<float>& barEnergy, const AnalysisSensitivities& sensitivities);

/** Mean of the series over the bars [from, to), clamped to the series; the window holds at
    least the bar at from. 0 for an empty series. */
float windowMean (const std::vector<float>& series, int32_t from, int32_t to);

/** The open run of equal labels while classifyBars walks the bars. */
struct SectionRunState
{
    juce::String label; // empty before the first bar
    int32_t start = 0;
    float energySum = 0.0f;
    int32_t nextCluster = 0;
};

/** Closes the run at the bar end into the list; an empty label or run appends nothing. */
void appendSectionRun (std::vector<SectionRecord>& sections, SectionRunState& run, int32_t end);

/** First section intro, last outro, then a missing drop, break and build where the
    middle sections allow. Changes labels only. */
void enforceSectionLabels (std::vector<SectionRecord>& sections, int32_t barCount);

/** Gives a label that no section has to the middle section of highest (or lowest)
    intensity that is neither a drop nor a break; the earliest wins a tie. */
void assignMissingLabel (std::vector<SectionRecord>& sections, const juce::String& label, bool highest);

/** Merges touching neighbours of equal label, weighting intensity by length, and
    renumbers the clusters 0, 1, 2, ... */
void mergeAdjacentSections (std::vector<SectionRecord>& sections);

/** classifyBars, then the label fix-ups and the merge, as the local analysis runs them. */
std::vector<SectionRecord> labelSections (const std::vector<float>& barEnergy, const AnalysisSensitivities& sensitivities);

/** Intro, build, drop, break and outro spread over max (1, bars) bars by fixed weights;
    fewer than five bars take the first entries one bar each. */
std::vector<SectionRecord> buildDurationStructure (int32_t bars);

/** The fixed 24-bar map of the one-shot jobs when their analysis yields no sections. */
std::vector<SectionRecord> defaultSectionMap();

} // namespace quellmarks::live
