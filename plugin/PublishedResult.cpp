/*
 * Gathers what the plugin shows and logs when a generated result is published: the arrangement
 * summary, the capture context, the fill options and the end-of-capture figures read from the
 * result's analysis and performance. It also builds the last-generation record for the window's
 * controls view, the tempo and metre to display, the status message and one log line of end
 * diagnostics. readPublishedFacts refuses a result that lacks its analysis or its performance,
 * while lastGenerationOf returns nothing for a result without a performance.
 */
#include "PublishedResult.h"

#include "analysis/OfflineAnalysis.h"
#include "performance/OfflinePerformance.h"
#include "plugin/LiveBetaWorker.h"

#include <algorithm>
#include <stdexcept>

namespace quellmarks::beta
{
namespace
{
const live::OfflinePerformance& performanceOf (const LiveBetaResult& result)
{
    // A null performance is refused rather than dereferenced; lastGenerationOf tests the pointer
    // itself instead of calling this.
    if (result.performance == nullptr)
        throw std::invalid_argument ("Result without its performance");
    return *result.performance;
}

/** The end of the last sounding event, 0 without events. */
int64_t lastNoteOffOf (const std::vector<live::PerformanceEvent>& events)
{
    if (events.empty())
        return 0;

    // Starts from the first event rather than 0. For example, events at onset 0 lasting 480 and at
    // onset 960 lasting 240 give 1200.
    auto last = events.front().onset + events.front().duration;
    for (const auto& event : events)
        last = std::max (last, event.onset + event.duration);
    return last;
}
} // namespace

PublishedResultFacts readPublishedFacts (const LiveBetaResult& result)
{
    // An empty handle refuses its data as moved-from; a missing one is the same to us.
    if (result.analysis == nullptr)
        throw std::invalid_argument ("Moved-from offline analysis");

    // The analysis is checked before the performance, so a result missing both reports the
    // analysis error.
    const auto& analysis = result.analysis->data();
    const auto& performance = performanceOf (result);
    const auto& plan = performance.songPlan;
    const auto& evidence = plan.foundation;

    PublishedResultFacts facts;
    facts.summary = buildLiveArrangementSummary (performance);
    facts.context = analysis.input;
    facts.fillUsePolicy = performance.transitionPlan.options.fillUseVersion;
    facts.fillsAmount = performance.transitionPlan.options.fillAmount;

    facts.end.lastActiveFrameExclusive = evidence.lastActiveFrameExclusive;
    facts.end.captureFrames = evidence.captureFrames;
    facts.end.sampleRate = static_cast<double> (evidence.sampleRate);
    facts.end.milliBpm = plan.request.bpm;
    facts.end.analysisDuration = performance.trackModel.request.analysisDuration;
    facts.end.musicalEnd = plan.musicalEnd;
    // Taken from the expressed events rather than the plan, so in the log line it can differ from
    // musicalEnd.
    facts.end.lastNoteOff = lastNoteOffOf (performance.expression.expressed.events);
    facts.end.terminalSilence = evidence.terminalSilence;
    return facts;
}

std::optional<LastGenerationInfo> lastGenerationOf (const LiveBetaResult& result)
{
    if (result.performance == nullptr)
        return std::nullopt;

    const auto& options = result.performance->transitionPlan.options;
    LastGenerationInfo info;
    info.controls = result.controls;
    // Any nonzero style is reported as soulfunk; only 0 gives rockpop.
    info.styleWord = result.performance->songPlan.request.style != 0 ? "soulfunk" : "rockpop";
    info.controlMask = result.controlMask;
    info.fillsPolicyOne = options.fillUseVersion == 1;
    // Fills count as off only with version 1 and an amount of 0; with version 0 both flags are
    // false whatever the amount.
    info.fillsOff = options.fillUseVersion == 1 && options.fillAmount == 0;
    return info;
}

live::HostMusicalContext resultContextOf (const live::CaptureContext& context) noexcept
{
    live::HostMusicalContext result;
    result.hasTempo = context.milliBpm.has_value();
    // The tempo is stored in thousandths of a BPM, so 120500 becomes 120.5.
    result.tempo = context.milliBpm ? *context.milliBpm / 1000.0 : 0.0;
    // The worker accepts no metre but 4/4.
    result.hasTimeSignature = context.meter.has_value();
    result.numerator = context.meter ? 4 : 0;
    result.denominator = context.meter ? 4 : 0;
    return result;
}

juce::String readyMessage (const live::CaptureContext& context, const ResponseFlags& flags)
{
    juce::String message ("MIDI ready");

    // One note covers any missing piece among the first-sample PPQ, the tempo and the metre.
    if (!(context.firstSamplePpq && context.milliBpm && context.meter))
        message << ". Host timing data missing; fills may be limited";

    if (flags.controlMapping == 0)
        message << ". Earlier SPACE and RISE response kept";

    if (flags.fillUse == 0)
        message << ". Move FILLS to enable the current fill amount and OFF";

    // Each note appears only when its flag differs from the ResponseFlags default; a responseMask
    // of 5 adds this note, because all three bits are needed to omit it.
    if (flags.responseMask != 7)
        message << ". Move SPACE, RISE or IMPACT to enable its current response";

    if (flags.controlMask != 3)
        message << ". Move TIMING or FILL STYLE to enable it in this project";

    return message << ". Drag or save MIDI.";
}

juce::String endDiagnosticsLine (const EndDiagnostics& end)
{
    // One quarter lasts 60 / bpm seconds, with bpm = milliBpm / 1000, so one micro-quarter lasts
    // 60000 / (milliBpm × 10^6) seconds. At 120000 milliBpm, 1,000,000 micro-quarters give 0.5 s.
    const auto secondsPerMicroQuarter = 60000.0 / (static_cast<double> (end.milliBpm) * 1000000.0);
    const auto seconds = [] (double value) { return juce::String (value, 6); };

    return "Live end diagnostics (seconds): last active audio=" +
           seconds (static_cast<double> (end.lastActiveFrameExclusive) / end.sampleRate) +
           ", capture=" + seconds (static_cast<double> (end.captureFrames) / end.sampleRate) +
           ", analyzed=" + seconds (static_cast<double> (end.analysisDuration) * secondsPerMicroQuarter) +
           ", selected MIDI end=" + seconds (static_cast<double> (end.musicalEnd) * secondsPerMicroQuarter) +
           ", last note-off=" + seconds (static_cast<double> (end.lastNoteOff) * secondsPerMicroQuarter) +
           ", terminal silence=" + (end.terminalSilence ? "confirmed" : "not confirmed");
}

} // namespace quellmarks::beta
