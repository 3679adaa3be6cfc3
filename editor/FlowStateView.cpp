/*
 * Turns the processor's status into four upper-case lines and paints them on a dark panel split by
 * a faint midline. setState only stores the status and asks for a repaint. Paint maps the stored
 * code to a display state, builds the lines from the stored texts and seconds, and restarts the
 * scroll timetable only when the lines differ from those last painted. lineBoxes places two lines
 * above the divider and two below it.
 */
#include "FlowStateView.h"

#include "EditorFonts.h"
#include "EditorText.h"
#include "EditorTheme.h"
#include "ScrollingText.h"

void FlowStateView::setState (int newStatusCode, int newTickCount, const juce::String& newHostText,
                              const juce::String& newStatusText, double newCapturedSeconds,
                              double newCaptureLimitSeconds, const juce::String& newCaptureWavPath)
{
    statusCode = newStatusCode;
    tickCount = newTickCount;
    hostText = newHostText.isEmpty() ? juce::String (noHostText) : newHostText;
    statusText = newStatusText;
    capturedSeconds = newCapturedSeconds;
    captureLimitSeconds = juce::jmax (newCaptureLimitSeconds, 1.0);
    captureWavPath = newCaptureWavPath;
    repaint();
}

// Codes 4, 5 and 6 do not equal the enum values they map to (4 and 5 give analysing, 6 gives
// midiReady, whose value is 4), so a code cast straight to DisplayState would be misread.
FlowStateView::DisplayState FlowStateView::displayStateFor (int code)
{
    switch (code)
    {
        case 1:
            return armed;
        case 2:
            return capturing;
        case 3:
        case 4:
        case 5:
            return analysing;
        case 6:
            return midiReady;
        case 7:
            return error;
        default:
            return idle;
    }
}

FlowStateView::Lines FlowStateView::buildLines (DisplayState state) const
{
    // The processor's "Earlier SPACE and RISE response kept." and the note a finished
    // result may end with, ". Host timing data missing; fills may be limited".
    const bool retained = statusText.containsIgnoreCase ("earlier space and rise");
    const bool timingMissing = statusText.containsIgnoreCase ("timing data missing");
    // Shared by the analysing, MIDI-ready and error lines.
    const auto captured = formatMinutesSeconds (capturedSeconds) + " CAPTURED";

    switch (state)
    {
        case armed:
            return {"SCAN ARMED", "WAITING FOR PLAYBACK", "PLAY SONG IN YOUR DAW", "CANCEL TO DISARM"};
        case capturing:
            return {"REC " + formatMinutesSeconds (capturedSeconds) + "/" + formatMinutesSeconds (captureLimitSeconds),
                    "CAPTURING AUDIO", "STOP CAPTURE WHEN DONE", "AUTO-STOPS ON SILENCE"};
        case analysing:
            // The fourth line shows the host text, which setState has already replaced with
            // noHostText when it was empty.
            return {"ANALYZING / GENERATING", captured, "BUILDING MIDI", hostText.toUpperCase()};
        case midiReady:
            // When a status mentions both, the retained response wins over the timing note.
            if (retained)
                return {"MIDI READY", captured, "SPACE / RISE RETAINED", "DRAG OR SAVE MIDI"};
            if (timingMissing)
                return {"MIDI READY", captured, "HOST TIMING DATA MISSING", "DRAG OR SAVE MIDI"};
            return {"MIDI READY", captured, "DRAG OR SAVE MIDI", "TWEAK, REGENERATE"};
        case error:
            // The processor's own error text is shown upper-cased, with "TRY AGAIN" only when it
            // is empty.
            return {"ERROR", statusText.isEmpty() ? juce::String ("TRY AGAIN") : statusText.toUpperCase(),
                    "CHECK AUDIO", captured};
        case idle:
            // Idle leaves the switch so that it shares the two fallbacks below with any state the
            // switch does not return from.
            break;
    }
    if (retained)
        return {"SAVED CONTROL RESPONSE", "SPACE / RISE RETAINED", "PRESS SCAN AUDIO", "PLAY SONG IN YOUR DAW"};
    return {"READY TO SCAN", "PRESS SCAN AUDIO", "PLAY SONG IN YOUR DAW", "AUTO-STOPS ON SILENCE"};
}

// In the 216 x 166 view the editor lays out: width 186, mid 83, above 67, below 138, so the boxes
// are (15,14), (15,34), (15,98) and (15,118), each 186 x 20.
std::array<juce::Rectangle<int>, 4> FlowStateView::lineBoxes (int w, int h)
{
    const int width = juce::jmax (w - 30, 0);
    const int mid = h / 2;
    const int above = mid - 16;
    const int below = juce::jmax (h - 28, 0);
    const int first = juce::jmin (above, 20);
    const int third = juce::jmin (below, 20);
    return {juce::Rectangle<int> (15, 14, width, first),
            {15, 14 + first, width, juce::jmin (above - first, 20)},
            {15, mid + 15, width, third},
            {15, mid + 15 + third, width, juce::jmin (below - third, 20)}};
}

void FlowStateView::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    // The clip is narrowed to the view inside a saved state, so text drawn into the boxes cannot
    // paint outside the panel, and the caller's clip comes back when paint returns.
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (0, 0, w, h);

    g.setColour (juce::Colour (0xff111111));
    g.fillRect (0, 0, w, h);
    if (w > 0)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8)76));
        g.fillRect (0, h / 2, w, 1);
    }

    g.setColour (theme::lightGrey);
    g.setFont (consolasFont (13.2f));

    const auto shown = buildLines (displayStateFor (statusCode));
    // The whole set of lines is compared at once, so a change in any one line restarts the
    // timetable of all four.
    if (shown != lines)
    {
        lines = shown;
        scrollStartMs = wallClockMs();
    }
    // Read after any restart so that the start time and the current time come from the same
    // overridable clock.
    const auto now = wallClockMs();

    const auto boxes = lineBoxes (w, h);
    for (size_t i = 0; i < lines.size(); ++i)
        drawScrollingText (g, lines[i], boxes[i], juce::Justification::centredLeft, scrollStartMs, now);
}
