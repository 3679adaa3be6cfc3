// The flow-state view: its lines against an independent reference, the line boxes, the
// scrolling timetable and what a paint draws where.

#include "PaintedImage.h"
#include "golden/FlowGoldens.h"

#include "../../editor/EditorFonts.h"
#include "../../editor/FlowStateView.h"
#include "../../editor/ScrollingText.h"

#include <gtest/gtest.h>

namespace
{
// The colour the view fills itself with. The paint test paints the view over red and still expects
// exactly this value outside the line boxes and the divider, and drawnLine fills its image with it
// so that inkBounds can tell text from background.
const juce::Colour panel (0xff111111);

// Each golden row goes through a fresh view with the same second argument and file path, so only
// the status, the texts and the capture times vary. Each row pins the status-to-display-state
// mapping and all four lines built for that state.
TEST (FlowStateView, LinesFollowTheStatusItsTextAndTheCapture)
{
    for (const auto& row : flowLinesGoldens)
    {
        SCOPED_TRACE (juce::String (row.status) + " \"" + row.statusText + "\" \"" + row.hostText + "\" " +
                      juce::String (row.capturedSeconds) + " of " + juce::String (row.limitSeconds));
        FlowStateView view;
        view.setState (row.status, 12, row.hostText, row.statusText, row.capturedSeconds, row.limitSeconds,
                       "/tmp/take.wav");
        const auto state = FlowStateView::displayStateFor (row.status);
        EXPECT_EQ ((int)state, row.displayState);
        const auto lines = view.buildLines (state);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ (lines[i], row.lines[i]) << "line " << i + 1;
    }
}

TEST (FlowStateView, ExamplesOfTheLines)
{
    FlowStateView view;
    using Lines = FlowStateView::Lines;
    // A view that was never given a state builds the ready lines for status 0.
    EXPECT_EQ (view.buildLines (FlowStateView::displayStateFor (0)),
               (Lines{"READY TO SCAN", "PRESS SCAN AUDIO", "PLAY SONG IN YOUR DAW", "AUTO-STOPS ON SILENCE"}));

    view.setState (2, 0, "120 BPM - 4/4", "Listening...", 67.4, 300.0, {});
    // 67.4 seconds captured against a 300 second limit reads 1:07 of 5:00 in the first line.
    EXPECT_EQ (view.buildLines (FlowStateView::capturing)[0], "REC 1:07/5:00");

    // A new view shows the host as unknown, as does an empty host text.
    FlowStateView fresh;
    // The fourth line carries the host text. With no host text it shows dashes for both the tempo
    // and the metre.
    EXPECT_EQ (fresh.buildLines (FlowStateView::analysing)[3], "-- BPM - --/--");
    fresh.setState (5, 0, {}, {}, 0.0, 300.0, {});
    EXPECT_EQ (fresh.buildLines (FlowStateView::analysing)[3], "-- BPM - --/--");

    view.setState (7, 0, {}, {}, 12.0, 300.0, {});
    // Status 7 gives the error lines, and the 12 seconds captured show as 0:12 on the fourth line.
    EXPECT_EQ (view.buildLines (FlowStateView::error), (Lines{"ERROR", "TRY AGAIN", "CHECK AUDIO", "0:12 CAPTURED"}));
    // A status of 9 falls back to idle.
    EXPECT_EQ (FlowStateView::displayStateFor (9), FlowStateView::idle);
}

TEST (FlowStateView, LineBoxes)
{
    using Boxes = std::array<juce::Rectangle<int>, 4>;
    // At 216 x 166 each box is 186 wide, which is 216 less 15 on each side, and 20 high. The first
    // two boxes stack from y 14 to 54, above the divider row at 166 / 2 = 83. The last two run
    // from 98 to 138, below it.
    EXPECT_EQ (
        FlowStateView::lineBoxes (216, 166),
        (Boxes{juce::Rectangle<int> (15, 14, 186, 20), {15, 34, 186, 20}, {15, 98, 186, 20}, {15, 118, 186, 20}}));
    // The goldens repeat the check for other sizes, box by box.
    for (const auto& row : lineBoxesGoldens)
    {
        const auto boxes = FlowStateView::lineBoxes (row.width, row.height);
        for (size_t i = 0; i < 4; ++i)
        {
            const auto& b = row.boxes[i];
            EXPECT_EQ (boxes[i], juce::Rectangle<int> (b[0], b[1], b[2], b[3]))
                << row.width << " x " << row.height << ", line " << i + 1;
        }
    }
}

TEST (ScrollingText, OffsetTimetable)
{
    // 60 pixels too long: rests 2.5 s, scrolls for 2 s, rests 1 s at the end, shows its
    // start for 0.5 s, and again every 6 s.
    const std::pair<juce::int64, double> sixtyPixels[] = {{0, 0.0},     {2499, 0.0},   {2500, 0.0},
                                                          {3500, 30.0}, {4499, 59.97}, {4500, 60.0},
                                                          {5499, 60.0}, {5500, 0.0},   {6000, 0.0}};
    // 246 - 186 leaves 60 pixels over. From 2500 to 4500 ms the offset grows as 60 * (t - 2500) /
    // 2000, so 3500 gives 30 and 4499 gives 59.97. It then holds at 60 until 5500 and drops back
    // to 0 for the next 6000 ms cycle.
    for (const auto& [t, offset] : sixtyPixels)
        EXPECT_NEAR (scrollOffsetFor (246.0f, 186, 0, t), offset, 1.0e-9) << t;

    // Golden rows also use non-zero start times and are compared exactly.
    for (const auto& row : scrollGoldens)
        EXPECT_EQ (scrollOffsetFor (row.textWidth, row.boxWidth, row.startMs, row.nowMs), row.offset)
            << row.textWidth << " in " << row.boxWidth << " at " << row.nowMs - row.startMs;
}

// Draws one line in white Inter 13.2 into a 120 x 30 panel-coloured image. The 0 before nowMs
// matches the start of 0 that the comparisons below pass to scrollOffsetFor.
juce::Image drawnLine (const juce::String& text, juce::Rectangle<int> box, juce::Justification justification,
                       juce::int64 nowMs)
{
    juce::Image image (juce::Image::ARGB, 120, 30, true);
    juce::Graphics g (image);
    g.fillAll (panel);
    g.setColour (juce::Colours::white);
    g.setFont (interFont (13.2f));
    drawScrollingText (g, text, box, justification, 0, nowMs);
    return image;
}

// Returns the smallest rectangle around every pixel that differs from the background, grown one
// pixel at a time. It stays empty when nothing was drawn, and the last check of the next test
// relies on that.
juce::Rectangle<int> inkBounds (const juce::Image& image, juce::Colour background)
{
    juce::Rectangle<int> ink;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y) != background)
                ink = ink.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : ink.getUnion ({x, y, 1, 1});
    return ink;
}

TEST (ScrollingText, ALineThatFitsStaysPutAndOneThatDoesNotScrollsInsideItsBox)
{
    const juce::Rectangle<int> box (10, 5, 90, 20);
    const juce::String shortText ("READY");
    const juce::String longText ("TEMPO OR TIME SIGNATURE CHANGED");
    const float longWidth = interFont (13.2f).getStringWidthFloat (longText);
    // The long text must overflow the 90 pixel box by more than 20 pixels, so that the scrolling
    // path is taken.
    ASSERT_GT (longWidth, 90.0f + 20.0f);

    // Fits: drawn with its justification, the same at every time.
    const auto still = drawnLine (shortText, box, juce::Justification::centredLeft, 0);
    // Two pixels of slack allow for the first letter's side bearing.
    EXPECT_LE (inkBounds (still, panel).getX(), box.getX() + 2);
    // 3000 and 4000 ms fall where an overflowing line would be moving, and 100000 ms is much
    // later. A line that fits must still come out pixel for pixel the same.
    for (juce::int64 t : {3000, 4000, 100000})
    {
        const auto later = drawnLine (shortText, box, juce::Justification::centredLeft, t);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 120; ++x)
                ASSERT_EQ (later.getPixelAt (x, y), still.getPixelAt (x, y)) << t;
    }
    const auto centred = drawnLine (shortText, box, juce::Justification::centred, 0);
    // When centred, the short word starts more than 20 pixels in, so the justification is used
    // whenever the text fits.
    EXPECT_GT (inkBounds (centred, panel).getX(), box.getX() + 20);

    // Too long: from the left whatever the justification, never outside the box, and at a
    // later time the same picture moved left by the rounded offset.
    const auto atStart = drawnLine (longText, box, juce::Justification::centred, 0);
    EXPECT_TRUE (box.contains (inkBounds (atStart, panel)));
    EXPECT_LE (inkBounds (atStart, panel).getX(), box.getX() + 2);
    // All four times lie after the 2500 ms rest, so each shift is at least one pixel.
    for (juce::int64 t : {2600, 3000, 3333, 4000})
    {
        SCOPED_TRACE (t);
        const int shift = (int)std::round (scrollOffsetFor (longWidth, box.getWidth(), 0, t));
        ASSERT_GT (shift, 0);
        const auto scrolled = drawnLine (longText, box, juce::Justification::centred, t);
        EXPECT_TRUE (box.contains (inkBounds (scrolled, panel)));
        // Only columns whose shifted source still lies inside the box are compared, and blending
        // may move a channel by 1.
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x + shift < box.getRight(); ++x)
                ASSERT_TRUE (colourNear (scrolled.getPixelAt (x, y), atStart.getPixelAt (x + shift, y), 1))
                    << x << ", " << y;
    }

    // Nothing for an empty text or a box without area.
    for (const auto& [text, b] : {std::pair{juce::String(), box}, std::pair{longText, box.withWidth (0)},
                                  std::pair{longText, box.withHeight (0)}})
        EXPECT_TRUE (inkBounds (drawnLine (text, b, juce::Justification::centredLeft, 3000), panel).isEmpty());
}

/** A view on a clock the test sets. */
class ClockedFlowView : public FlowStateView
{
public:
    // The time that wallClockMs returns. Set it before each setState and paint.
    juce::int64 now = 0;

protected:
    // Hands the view's clock to the test, so shownSinceMs and the scroll timetable follow now.
    juce::int64 wallClockMs() const override { return now; }
};

TEST (FlowStateView, PaintDrawsTheLinesInTheirBoxesAroundTheDivider)
{
    // Sizes whose boxes are tall enough for the font: a line that fits is not clipped.
    const std::pair<int, int> sizes[] = {{216, 166}, {400, 166}, {150, 220}};
    for (const auto& [w, h] : sizes)
    {
        SCOPED_TRACE (juce::String (w) + " x " + juce::String (h));
        FlowStateView view;
        view.setBounds (0, 0, w, h);
        view.setState (6, 0, "120 BPM - 4/4", "MIDI ready. Host timing data missing; fills may be limited", 67.4, 300.0,
                       {});
        // The red behind the view exposes any pixel the view leaves unpainted, and such a pixel
        // then fails the panel check.
        const auto image = paintedImage (view, juce::Colours::red);
        const auto boxes = FlowStateView::lineBoxes (w, h);
        // The divider is white at alpha 76 over the panel and runs across the row at half the
        // height.
        const auto divider = over (panel, juce::Colours::white, 76);
        std::array<int, 4> inked{};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const auto p = image.getPixelAt (x, y);
                // The divider row is checked on its own and counts toward no box.
                if (y == h / 2)
                {
                    ASSERT_TRUE (colourNear (p, divider, 1)) << x << ", " << y;
                    continue;
                }
                bool inBox = false;
                for (size_t i = 0; i < 4; ++i)
                    if (boxes[i].contains (x, y))
                    {
                        inBox = true;
                        // Any non-panel pixel inside a box counts as ink for that box, and every
                        // box must have some.
                        inked[i] += p != panel ? 1 : 0;
                    }
                if (!inBox)
                {
                    // Outside the boxes and the divider the view draws nothing but the panel
                    // colour.
                    ASSERT_EQ (p, panel) << x << ", " << y;
                }
            }
        for (size_t i = 0; i < 4; ++i)
            EXPECT_GT (inked[i], 0) << "line " << i + 1;
        EXPECT_EQ (view.shownLines()[2], "HOST TIMING DATA MISSING");
    }
}

// What is shown keeps its timetable across refreshes and restarts it when it changes.
TEST (FlowStateView, ScrollingRestartsOnlyWhenTheLinesChange)
{
    const juce::String message ("Tempo or time signature changed. Scan a section with constant tempo and 4/4.");
    ClockedFlowView view;
    view.setBounds (0, 0, 216, 166);
    view.now = 1'700'000'000'000;
    // Status 7 puts the message on the second line, where it is too long for its box and scrolls.
    view.setState (7, 1, {}, message, 42.0, 300.0, {});
    const auto first = paintedImage (view);
    const auto start = view.now;
    EXPECT_EQ (view.shownSinceMs(), start);
    EXPECT_EQ (view.shownLines()[1], message.toUpperCase());

    // The editor's refreshes hand the same state again; the long line scrolls on.
    const auto lineTwo = FlowStateView::lineBoxes (216, 166)[1];
    // Line two is measured in Consolas 13.2, not the Inter that drawnLine uses, and the expected
    // shift comes from that width.
    const float width = consolasFont (13.2f).getStringWidthFloat (message.toUpperCase());
    for (juce::int64 elapsed : {2000, 3400, 7000})
    {
        SCOPED_TRACE (elapsed);
        view.now = start + elapsed;
        // Only the second argument differs from the first call. The lines stay the same, so
        // shownSinceMs must not move.
        view.setState (7, 2, {}, message, 42.0, 300.0, {});
        const auto later = paintedImage (view);
        EXPECT_EQ (view.shownSinceMs(), start);
        const int shift = (int)std::round (scrollOffsetFor (width, lineTwo.getWidth(), start, view.now));
        // 2000 ms is still inside the 2500 ms rest, so there is no shift. 3400 and 7000 ms are
        // past the rest and must show movement.
        EXPECT_EQ (shift > 0, elapsed > 2500);
        for (int y = 0; y < 166; ++y)
            for (int x = 0; x < 216; ++x)
            {
                const bool inLineTwo = lineTwo.contains (x, y);
                if (!inLineTwo)
                {
                    // Everything outside line two stays exactly as first painted.
                    ASSERT_EQ (later.getPixelAt (x, y), first.getPixelAt (x, y)) << x << ", " << y;
                }
                else if (x + shift < lineTwo.getRight())
                {
                    ASSERT_TRUE (colourNear (later.getPixelAt (x, y), first.getPixelAt (x + shift, y), 1))
                        << x << ", " << y;
                }
            }
    }

    // A new message restarts the timetable; so does every second of a recording.
    view.now = start + 9000;
    // A changed message changes line two and restarts the timetable at the current clock.
    view.setState (7, 3, {}, message + " Again.", 42.0, 300.0, {});
    paintedImage (view);
    EXPECT_EQ (view.shownSinceMs(), start + 9000);

    view.now = start + 9500;
    // Status 2 at 67.4 s shows REC 1:07/5:00. The lines changed, so the timetable restarts.
    view.setState (2, 4, {}, {}, 67.4, 300.0, {});
    paintedImage (view);
    EXPECT_EQ (view.shownSinceMs(), start + 9500);
    view.now = start + 9541;
    // 67.45 s still reads 1:07, so the lines and shownSinceMs stay as they were.
    view.setState (2, 5, {}, {}, 67.45, 300.0, {});
    paintedImage (view);
    EXPECT_EQ (view.shownSinceMs(), start + 9500);
    view.now = start + 10500;
    // 68.4 s reads 1:08. The new second changes line one and restarts the timetable.
    view.setState (2, 29, {}, {}, 68.4, 300.0, {});
    paintedImage (view);
    EXPECT_EQ (view.shownSinceMs(), start + 10500);
    EXPECT_EQ (view.shownLines()[0], "REC 1:08/5:00");
}
} // namespace
