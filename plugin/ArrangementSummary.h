#pragma once

#include <juce_core/juce_core.h>

/** The text summary of one result, shown in the window's arrangement panel. */
struct ArrangementSummary
{
    juce::String structure;
    juce::String phrase;
    juce::String transitions;
    juce::String repeats;
    juce::String fills;
    juce::String confidence { "low" };
    int32_t count = 0;
};
