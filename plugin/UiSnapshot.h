#pragma once

#include "analysis/ControlValues.h"
#include "plugin/ArrangementSummary.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

/** What the last result was made with, for the window's controls view. */
struct LastGenerationInfo
{
    quellmarks::live::ControlValues controls = quellmarks::live::defaultControlValues;
    juce::String styleWord { "rockpop" };
    uint8_t controlMask = 0;
    bool fillsPolicyOne = false;
    bool fillsOff = false;
};

/** One value record with everything the window shows about the status, the result files,
    the capture and the host; filled by the processor on the message thread. */
struct UiSnapshot
{
    int32_t statusCode = 0;
    juce::String statusText;
    juce::String style;
    juce::File capturedWavFile;
    juce::File midiFile;
    double captureSeconds = 0.0;
    float level = 0.0f;
    bool hasSpectrum = false;
    bool midiAvailable = false;
    bool midiReady = false;
    juce::String hostText;
    double captureLimitSeconds = 0.0;
    int32_t engineMode = 1;
    ArrangementSummary summary;   // only for a current result
    std::optional<LastGenerationInfo> lastGeneration; // only for a current result
};
