#pragma once

#include "analysis/ClampUnit.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace quellmarks::live
{

/** The four confidences of an analysis or of one bar, each 0..1. */
struct ConfidenceBreakdown
{
    float analysis = 0.0f;
    float structure = 0.0f;
    float timing = 0.0f;
    float expectation = 0.0f;

    /** The mean of the four, summed in single precision in this order. */
    float overall() const noexcept { return limitUnit ((structure + analysis + timing + expectation) * 0.25f); }

    friend bool operator== (const ConfidenceBreakdown&, const ConfidenceBreakdown&) = default;
};

/** One bar as the later stages read it: its section, its place in the section and the
    phrase, its features (measured or shaped from the section energy) and confidences. */
struct BarContext
{
    int32_t bar = 0;
    juce::String type; // normalised label of the bar's section
    float intensity = 0.0f;
    float fullness = 0.0f;
    float activity = 0.0f;
    float lowPulse = 0.0f;
    float density = 0.0f;
    float texture = 0.0f;
    float progress = 0.0f;       // 0 at the section's first bar, 1 at its last
    float phrasePosition = 0.0f; // inside a 4- or 8-bar phrase
    int32_t barsRemaining = 0;
    float transitionStrength = 0.0f; // 0 inside a section
    uint32_t sectionSignature = 0;
    float sectionNovelty = 0.0f;
    ConfidenceBreakdown confidence;

    friend bool operator== (const BarContext&, const BarContext&) = default;
};

} // namespace quellmarks::live
