#include "PublishedResult.h"

namespace quellmarks::beta
{

live::HostMusicalContext resultContextOf (const live::CaptureContext& context) noexcept
{
    live::HostMusicalContext result;
    result.hasTempo = context.milliBpm.has_value();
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

    if (! (context.firstSamplePpq && context.milliBpm && context.meter))
        message << ". Host timing data missing; fills may be limited";

    if (flags.controlMapping == 0)
        message << ". Earlier SPACE and RISE response kept";

    if (flags.fillUse == 0)
        message << ". Move FILLS to enable the current fill amount and OFF";

    if (flags.responseMask != 7)
        message << ". Move SPACE, RISE or IMPACT to enable its current response";

    if (flags.controlMask != 3)
        message << ". Move TIMING or FILL STYLE to enable it in this project";

    return message << ". Drag or save MIDI.";
}

juce::String endDiagnosticsLine (const EndDiagnostics& end)
{
    const auto secondsPerMicroQuarter = 60000.0 / (static_cast<double> (end.milliBpm) * 1000000.0);
    const auto seconds = [] (double value) { return juce::String (value, 6); };

    return "Live end diagnostics (seconds): last active audio="
           + seconds (static_cast<double> (end.lastActiveFrameExclusive) / end.sampleRate)
           + ", capture=" + seconds (static_cast<double> (end.captureFrames) / end.sampleRate)
           + ", analyzed=" + seconds (static_cast<double> (end.analysisDuration) * secondsPerMicroQuarter)
           + ", selected MIDI end=" + seconds (static_cast<double> (end.musicalEnd) * secondsPerMicroQuarter)
           + ", last note-off=" + seconds (static_cast<double> (end.lastNoteOff) * secondsPerMicroQuarter)
           + ", terminal silence=" + (end.terminalSilence ? "confirmed" : "not confirmed");
}

} // namespace quellmarks::beta
