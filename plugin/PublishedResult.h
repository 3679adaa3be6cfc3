#pragma once

#include "analysis/CaptureContext.h"
#include "analysis/HostMusicalContext.h"
#include "plugin/ArrangementSummary.h"
#include "plugin/UiSnapshot.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

namespace quellmarks::beta
{
struct LiveBetaResult;

/** The figures of the end diagnostics log line: frames of the foundation evidence, and
    musical times in micro-quarter-notes at the plan's tempo. */
struct EndDiagnostics
{
    uint64_t lastActiveFrameExclusive = 0;
    uint64_t captureFrames = 0;
    double sampleRate = 0.0;
    uint32_t milliBpm = 0;
    int64_t analysisDuration = 0;
    int64_t musicalEnd = 0;
    int64_t lastNoteOff = 0;
    bool terminalSilence = false;
};

/** What publishing a result reads from its analysis and performance. */
struct PublishedResultFacts
{
    ArrangementSummary summary;
    live::CaptureContext context;
    uint32_t fillUsePolicy = 0;
    uint32_t fillsAmount = 0;
    EndDiagnostics end;
};

/** The project's control-response flags when a result is published. */
struct ResponseFlags
{
    uint8_t controlMapping = 1;
    uint8_t fillUse = 1;
    uint8_t responseMask = 7;
    uint8_t controlMask = 3;
};

/** Reads what publishing shows and logs from a result's analysis and performance. Throws
    std::invalid_argument "Moved-from offline analysis" for a result without analysis data
    and "Result without its performance" for one without a performance. */
PublishedResultFacts readPublishedFacts (const LiveBetaResult& result);

/** What a result was made with, for the window; nothing for a result without a performance. */
std::optional<LastGenerationInfo> lastGenerationOf (const LiveBetaResult& result);

/** Tempo and metre of a published result, as the window shows them. */
live::HostMusicalContext resultContextOf (const live::CaptureContext& context) noexcept;

/** The status-6 message: "MIDI ready", a note for each missing piece of host timing and
    each control still on its earlier response, then ". Drag or save MIDI.". */
juce::String readyMessage (const live::CaptureContext& context, const ResponseFlags& flags);

/** "Live end diagnostics (seconds): ..." with six decimals per figure. */
juce::String endDiagnosticsLine (const EndDiagnostics& end);

} // namespace quellmarks::beta
