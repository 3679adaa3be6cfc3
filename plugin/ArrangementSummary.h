#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

/** The text summary of one result, shown in the window's arrangement panel. */
struct ArrangementSummary
{
    juce::String structure;
    juce::String phrase;
    juce::String transitions;
    juce::String repeats;
    juce::String fills;
    juce::String confidence{"low"};
    float count = 0.0f; // the one-shot repeat consistency, 0..1; the live path leaves it 0
};

namespace quellmarks::live
{
struct OfflinePerformance;
}

namespace quellmarks::beta
{

/** The live summary of a song plan: its section types joined in plan order, the number of
    planned transitions and the confidence word. The other texts stay empty. */
ArrangementSummary summariseArrangement (bool structureFallback, const juce::StringArray& sectionTypes,
                                         std::size_t transitionCount, bool sourceLowConfidence);

/** The summary of a performance: its song plan's structure, section types and source
    confidence, and its transition plan's number of transitions. */
ArrangementSummary buildLiveArrangementSummary (const live::OfflinePerformance& performance);

} // namespace quellmarks::beta
