/*
 * Computes a looping sideways scroll offset for one line of text that is wider than its box, and
 * draws that line clipped to the box and shifted by the offset. drawScrollingText measures the
 * text in the context's current font. When the text fits, it draws it normally. Otherwise it asks
 * scrollOffsetFor for the offset at nowMs, measured from startMs.
 */
#include "ScrollingText.h"

#include <cmath>

namespace
{
constexpr juce::int64 restAtStartMs = 2500;
constexpr juce::int64 restAtEndMs = 1000;
constexpr juce::int64 cyclePauseMs = 4000; // both rests and the 500 ms at the start again
constexpr double pixelsPerSecond = 30.0;
} // namespace

double scrollOffsetFor (float textWidth, int boxWidth, juce::int64 startMs, juce::int64 nowMs)
{
    const double a = juce::jmax ((double)textWidth - (double)boxWidth, 0.0);
    // A width no font gives (infinite or not a number) does not scroll.
    if (!(a > 0.0) || !std::isfinite (a))
        return 0.0;

    // Travel time is in whole milliseconds, rounded up. For example, 120 extra pixels at 30 pixels
    // a second takes 4000 ms.
    const auto e = (juce::int64)std::ceil (a / pixelsPerSecond * 1000.0);
    // A negative elapsed time counts as 0. One cycle lasts the travel time plus the pause; with
    // 120 extra pixels that is 4000 + 4000 = 8000 ms.
    const juce::int64 t = juce::jmax (nowMs - startMs, (juce::int64)0) % (e + cyclePauseMs);
    if (t < restAtStartMs)
        return 0.0;
    const juce::int64 u = t - restAtStartMs;
    // The offset runs linearly from 0 to a. Because a is positive, the ceil makes e at least 1.
    if (u < e)
        return (double)u * a / (double)juce::jmax (e, (juce::int64)1);
    if (u < e + restAtEndMs)
        return a;
    // Here u is below e + 1500, because t is below e + 4000. So the last 500 ms of each cycle
    // shows the start again.
    return 0.0;
}

void drawScrollingText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box,
                        juce::Justification justification, juce::int64 startMs, juce::int64 nowMs)
{
    if (text.isEmpty() || box.getWidth() <= 0 || box.getHeight() <= 0)
        return;

    const float tw = g.getCurrentFont().getStringWidthFloat (text);
    if (tw <= (float)box.getWidth())
    {
        g.drawText (text, box, justification, true);
        return;
    }

    const double offset = scrollOffsetFor (tw, box.getWidth(), startMs, nowMs);
    // Saving the state restores the clip region when drawing ends, so the reduction does not reach
    // later drawing on g.
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (box);
    // The 8 spare pixels keep the ellipsis from taking the last characters.
    g.drawText (text,
                juce::Rectangle<float> ((float)box.getX() - (float)std::round (offset), (float)box.getY(),
                                        std::ceil (tw) + 8.0f, (float)box.getHeight()),
                juce::Justification::centredLeft, true);
}
