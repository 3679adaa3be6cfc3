#pragma once

#include <juce_graphics/juce_graphics.h>

/** One line of text in a box, in the context's current font: drawn as it is when it fits,
    otherwise clipped to the box and scrolled sideways on the timetable of scrollOffsetFor,
    always from the left whatever the justification. Shared by the flow-state view and the
    arrangement panel. */
void drawScrollingText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box,
                        juce::Justification justification, juce::int64 startMs, juce::int64 nowMs);

/** How far an over-long line has scrolled, in pixels: it rests 2.5 s at its start, runs to
    its end at 30 pixels a second, rests 1 s there and shows its start again for 0.5 s, then
    repeats. 0 when the text fits. */
double scrollOffsetFor (float textWidth, int boxWidth, juce::int64 startMs, juce::int64 nowMs);
