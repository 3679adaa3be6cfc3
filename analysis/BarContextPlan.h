#pragma once

#include "analysis/AnalysisResult.h"
#include "analysis/BarContext.h"
#include "analysis/BarDescriptors.h"
#include "analysis/HostMusicalContext.h"
#include "analysis/SectionRecord.h"
#include "analysis/SeriesStats.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

/** The per-bar description of a song that the later stages read instead of redoing any
    signal work. Pure arithmetic over its inputs: the same analysis gives a bit-identical
    plan, and its numbers reach the canonical analysis bytes. The capture worker's thread. */
namespace quellmarks::live
{

struct PlanSection
{
    juce::String type; // normalised label
    int32_t start = 0;
    int32_t end = 0; // the bar after the last
    float intensity = 0.0f;
    float confidence = 0.0f;

    friend bool operator== (const PlanSection&, const PlanSection&) = default;
};

struct BarContextPlan
{
    double durationSeconds = 0.0;
    int32_t totalBars = 0;
    HostMusicalContext hostContext = fallbackMusicalContext;
    bool usedFallbackStructure = false;
    bool lowConfidence = false;
    ConfidenceBreakdown confidence;
    SeriesStats fullnessStats;
    SeriesStats activityStats;
    SeriesStats lowPulseStats;
    SeriesStats densityStats;
    SeriesStats textureStats;
    SeriesStats analysisConfidenceStats;
    BarDescriptorSummary descriptorSummary;
    std::vector<PlanSection> sections;
    std::vector<BarContext> bars;
    std::vector<BarDescriptor> descriptors;
};

/** The plan of an analysis over the given sections (the analysis's own segments in the
    live path); hostContext is only copied. Refuses nothing: out-of-range values are
    clamped, a bar outside every section takes the last one. */
BarContextPlan buildBarContextPlan (const AnalysisResult& analysis, const std::vector<SectionRecord>& sections,
                                    const HostMusicalContext& hostContext);

ConfidenceBreakdown analysisConfidence (const AnalysisResult& analysis);

/** Trimmed, lower case, "_" and " " as "-"; no synonyms mapped. */
juce::String tidySectionLabel (const juce::String& label);

/** tidySectionLabel, then "pre-chorus" and "prechorus" as "build", "chorus" as "drop" and
    an empty label as "verse". Shared with the one-shot generator. */
juce::String normalizeSectionLabel (const juce::String& label);

/** FNV-1a 32 of "label|cluster|start|end" with the normalised label. */
uint32_t sectionSignature (const SectionRecord& section);

/** Position inside the section's phrase: period 8 for a section of at least 8 bars whose
    start and length are multiples of 8, else 4. */
float phrasePosition (const SectionRecord& section, int32_t bar);

/** 0 except at the section's first and last bar, where it grows with the largest
    intensity jump to a neighbour on either side. */
float transitionStrength (const std::vector<SectionRecord>& sections, const SectionRecord& section, int32_t bar);

/** The first section holding the bar, else the last; sections must not be empty. */
const SectionRecord& findBarSection (const std::vector<SectionRecord>& sections, int32_t bar);

PlanSection makePlanSection (const SectionRecord& section, const ConfidenceBreakdown& confidence);

/** features is null for a bar past the analysis's feature rows. */
BarContext buildBarContext (const std::vector<SectionRecord>& sections, const SectionRecord& section, int32_t bar,
                            const BarFeatures* features, const ConfidenceBreakdown& planConfidence);

/** The six series statistics over the plan's bars. */
void summarizeBarContexts (BarContextPlan& plan);

} // namespace quellmarks::live
