/*
 * Builds the arrangement panel's text from a performance: its section types joined with " > ", the
 * transition count and a confidence word.
 */
#include "ArrangementSummary.h"

#include "performance/OfflinePerformance.h"

namespace quellmarks::beta
{

ArrangementSummary summariseArrangement (bool structureFallback, const juce::StringArray& sectionTypes,
                                         std::size_t transitionCount, bool sourceLowConfidence)
{
    ArrangementSummary summary;

    if (structureFallback)
    {
        // A fallback structure shows this notice instead of any section types.
        summary.structure = "No reliable structure detected";
    }
    else
    {
        juce::StringArray named;

        // Untyped sections are dropped, so the types A, empty and B read "A > B".
        for (const auto& type : sectionTypes)
            if (type.isNotEmpty())
                named.add (type);

        summary.structure = named.joinIntoString (" > ");
    }

    summary.transitions = juce::String (static_cast<juce::uint64> (transitionCount));
    // The empty string overrides the struct's default "low".
    summary.confidence = sourceLowConfidence ? "low" : "";
    return summary;
}

ArrangementSummary buildLiveArrangementSummary (const live::OfflinePerformance& performance)
{
    const auto& plan = performance.songPlan;
    juce::StringArray types;

    // Section types are decoded as UTF-8.
    for (const auto& section : plan.sections)
        types.add (juce::String::fromUTF8 (section.type.c_str()));

    return summariseArrangement (plan.structureFallback, types, performance.transitionPlan.transitions.size(),
                                 plan.analysisMetadata.sourceLowConfidence != 0);
}

} // namespace quellmarks::beta
