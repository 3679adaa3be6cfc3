#pragma once

#include "plugin/processor/PluginProcessor.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <functional>
#include <optional>

namespace tambrelo::host
{

/** What the stand-in tells the one-shot job about the host. */
struct OneShotSettings
{
    bool timing = true;     // false: the host reports neither tempo nor time signature
    double bpm = 120.0;     // with timing, in 4/4
    int32_t engineMode = 1; // 1 "Preview", 0 "Stable"
    juce::String style;     // empty: the processor's selected style
};

struct OneShotReport
{
    int32_t statusCode = 0;
    juce::String statusText;
    juce::File midiCopy; // in the output folder; none when no file was published
};

/** Waits for a started job to end and joins its thread. False when it ran longer than the
    patience given (the thread is then left running). */
bool finishLocalGenerationJob (QuellmarksVornaskAudioProcessor& processor,
                               std::optional<std::chrono::milliseconds> patience = {});

/** Runs the local generation job through a new processor's job slot on the WAV, without
    playback. Says each status and log line of the run as it comes ("status N: text",
    "log: text"), and copies a published MIDI file into the folder as
    "tambrelo-oneshot.mid". Throws std::runtime_error when the job cannot be started or the
    copy fails. */
OneShotReport runOneShot (const juce::File& wav, const OneShotSettings& settings, const juce::File& outDir,
                          const std::function<void (const juce::String&)>& say);

} // namespace tambrelo::host
