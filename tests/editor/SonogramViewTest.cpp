// The spectrogram view: its colours, texts and overlay geometry against an independent
// reference, and what a paint draws where.

#include "PaintedImage.h"
#include "ThemeColours.h"
#include "golden/SonogramGoldens.h"

#include "../../editor/EditorFonts.h"
#include "../../editor/ScrollingText.h"
#include "../../editor/SonogramView.h"

#include <gtest/gtest.h>

#include <limits>
#include <tuple>

namespace
{
using theme_colours::accent;

// The colour the view paints wherever no cell or layer is drawn. Most expected pixels start from
// it.
const juce::Colour spectrogramBackground (0xff0e13e3);
// Translucent fill of the arrangement panel, blended at its own alpha in the tests below.
const juce::Colour panelFill (0xb808122b);
// The view under the busy overlay's dimming: black at alpha 41 over the background.
const juce::Colour dimmed = over (spectrogramBackground, juce::Colours::black, 41);

/** A view on a clock the test sets. */
class ClockedSpectrogramView : public SpectrogramView
{
public:
    // A fixed start time, so the scroll timetable is the same on every run. Tests advance it by
    // hand.
    juce::int64 now = 1'700'000'000'000;

protected:
    // shownSinceMs and text scrolling follow this value instead of real time.
    juce::int64 wallClockMs() const override { return now; }
};

// values holds cells column by column, index column * bands + band, as the 2 x 2 case below shows.
// Nothing checks that its size matches columns * bands, so tests can hand in short or empty
// vectors.
SpectrumSnapshot history (int columns, int bands, std::vector<float> values)
{
    SpectrumSnapshot snapshot;
    snapshot.values = std::move (values);
    snapshot.columns = columns;
    snapshot.bands = bands;
    return snapshot;
}

ArrangementSummary summaryOf (const juce::String& structure, const juce::String& transitions,
                              const juce::String& confidence)
{
    ArrangementSummary summary;
    summary.structure = structure;
    summary.transitions = transitions;
    summary.confidence = confidence;
    return summary;
}

// Exact equality with no tolerance. It stops at the first differing pixel, and an empty area
// counts as uniform.
bool uniform (const juce::Image& image, juce::Colour colour, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y) != colour)
                return false;
    return true;
}

::testing::AssertionResult sameRegion (const juce::Image& actual, const juce::Image& expected,
                                       juce::Rectangle<int> area, int tolerance)
{
    // Walks the area row by row and returns at the first pixel outside the tolerance, with its
    // coordinates appended to colourNear's message. Both images must cover the area.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            auto result = colourNear (actual.getPixelAt (x, y), expected.getPixelAt (x, y), tolerance);
            if (!result)
                return result << " at " << x << ", " << y;
        }
    return ::testing::AssertionSuccess();
}

// Turns a golden {x, y, width, height} array into a rectangle.
juce::Rectangle<int> box (const std::array<int, 4>& b)
{
    return {b[0], b[1], b[2], b[3]};
}

TEST (SpectrogramView, ColourRampAndTheSilentCells)
{
    for (const auto& row : rampGoldens)
    {
        SCOPED_TRACE (row.value);
        // The reference colour comes from the golden's own RGB values, independent of the view's
        // ramp.
        const juce::Colour reference ((juce::uint8)row.red, (juce::uint8)row.green, (juce::uint8)row.blue);
        const auto colour = SpectrogramView::spectrogramColour (row.value);
        EXPECT_EQ (colour.getAlpha(), 255);
        // The framework's blend rounds its own way inside a segment, never at the ends.
        const bool segmentEnd = row.value <= 0.0f || row.value == 0.35f || row.value >= 1.0f;
        EXPECT_TRUE (colourNear (colour, reference, segmentEnd ? 0 : 3));

        // One cell over the whole view, drawn at alpha 230 unless near silent.
        SpectrogramView view;
        view.setBounds (0, 0, 12, 10);
        view.setSpectrumData (history (1, 1, {row.value}));
        const auto image = paintedImage (view, juce::Colours::red);
        // Corners and centre of the 12 x 10 view: a single cell stretches over all of it. Golden
        // rows with drawn false are the near-silent values that leave the background showing.
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{6, 5}, std::pair{11, 9}})
            EXPECT_TRUE (colourNear (image.getPixelAt (x, y),
                                     row.drawn ? over (spectrogramBackground, reference, 230) : spectrogramBackground,
                                     segmentEnd || !row.drawn ? 1 : 3))
                << x << ", " << y;
    }
    // 0.35 is pinned to an exact colour, and NaN gets a fixed, defined colour instead of
    // unspecified output.
    EXPECT_EQ (SpectrogramView::spectrogramColour (0.35f), juce::Colour (0xff76bfff));
    EXPECT_EQ (SpectrogramView::spectrogramColour (std::numeric_limits<float>::quiet_NaN()), juce::Colour (0xff3f73ef));
}

// Column i, band j fills (i w / columns, h - (j + 1) h / bands) onwards; band 0 at the
// bottom. Sampled at the cell centres.
TEST (SpectrogramView, CellsSitByColumnAndBand)
{
    const auto cell = [] (float v)
    { return over (spectrogramBackground, SpectrogramView::spectrogramColour (v), 230); };
    // 0.005 stays background while 0.0051 is drawn, and 2.0 is clamped to the colour of 1.0. A
    // missing value, zero or negative counts, or an empty vector leaves those cells, or the whole
    // view, as background.
    const struct
    {
        const char* what;
        int width, height;
        SpectrumSnapshot snapshot;
        // Bottom-left, top-left, bottom-right, top-right.
        std::array<juce::Colour, 4> expected;
    } cases[] = {
        {"2 x 2",
         100,
         60,
         history (2, 2, {0.0051f, 0.35f, 1.0f, 0.005f}),
         {cell (0.0051f), cell (0.35f), cell (1.0f), spectrogramBackground}},
        {"2 x 2, uneven size",
         101,
         61,
         history (2, 2, {0.2f, 0.6f, 0.9f, 2.0f}),
         {cell (0.2f), cell (0.6f), cell (0.9f), cell (1.0f)}},
        {"short vector",
         100,
         60,
         history (2, 2, {0.2f, 0.6f, 0.9f}),
         {cell (0.2f), cell (0.6f), cell (0.9f), spectrogramBackground}},
        {"no columns",
         100,
         60,
         history (0, 2, {0.2f, 0.6f, 0.9f, 0.5f}),
         {spectrogramBackground, spectrogramBackground, spectrogramBackground, spectrogramBackground}},
        {"no bands",
         100,
         60,
         history (2, 0, {0.2f, 0.6f, 0.9f, 0.5f}),
         {spectrogramBackground, spectrogramBackground, spectrogramBackground, spectrogramBackground}},
        {"negative counts",
         100,
         60,
         history (-2, -2, {0.2f, 0.6f, 0.9f, 0.5f}),
         {spectrogramBackground, spectrogramBackground, spectrogramBackground, spectrogramBackground}},
        {"empty vector",
         100,
         60,
         history (2, 2, {}),
         {spectrogramBackground, spectrogramBackground, spectrogramBackground, spectrogramBackground}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SpectrogramView view;
        view.setBounds (0, 0, c.width, c.height);
        view.setSpectrumData (c.snapshot);
        const auto image = paintedImage (view);
        // Quarter points are the centres of a 2 x 2 grid. For 100 x 60 they are x 25 and 75, y 15
        // and 45; 101 x 61 rounds down to the same points.
        const int left = c.width / 4, right = 3 * c.width / 4, bottom = 3 * c.height / 4, top = c.height / 4;
        const std::array<juce::Point<int>, 4> centres{{{left, bottom}, {left, top}, {right, bottom}, {right, top}}};
        for (size_t k = 0; k < 4; ++k)
            EXPECT_TRUE (colourNear (image.getPixelAt (centres[k].x, centres[k].y), c.expected[k], 1)) << "cell " << k;
    }

    // 240 columns of 72 bands fill a 446 x 156 view edge to edge: the quarter-pixel overlap
    // leaves no seam.
    // Pixels that two cells share show the blue through a little, never more than four
    // tenths of it; a cell's own pixels have its colour.
    SpectrogramView full;
    full.setBounds (0, 0, 446, 156);
    full.setSpectrumData (history (240, 72, std::vector<float> (240 * 72, 1.0f)));
    const auto image = paintedImage (full);
    const auto top = SpectrogramView::spectrogramColour (1.0f);
    // The background's red plus six tenths of the gap to the top colour's red. A pixel below this
    // lets more than four tenths of the background through.
    const int leastRed =
        spectrogramBackground.getRed() + (int)(0.6f * (float)(top.getRed() - spectrogramBackground.getRed()));
    // ASSERT stops at the first seam instead of reporting thousands of pixels.
    for (int y = 0; y < 156; ++y)
        for (int x = 0; x < 446; ++x)
            ASSERT_GE (image.getPixelAt (x, y).getRed(), leastRed) << x << ", " << y;
    // The corner pixels lie inside one cell each, so they show the full cell colour.
    EXPECT_TRUE (colourNear (image.getPixelAt (0, 155), cell (1.0f), 1));
    EXPECT_TRUE (colourNear (image.getPixelAt (445, 1), cell (1.0f), 1));
}

TEST (SpectrogramView, ConfidenceDisplayText)
{
    // Each golden word must map to exactly its shown text.
    for (const auto& row : confidenceGoldens)
        EXPECT_EQ (SpectrogramView::confidenceDisplayText (row.word), juce::String (row.shown))
            << '"' << row.word << '"';
}

TEST (SpectrogramView, LastGeneratedControlsText)
{
    // Goldens vary the control values, the mask and both FILLS flags. The message names all three.
    for (const auto& row : controlsTextGoldens)
        EXPECT_EQ (
            SpectrogramView::lastGeneratedControlsText (row.controls, (uint8_t)row.mask, row.fillsUsed, row.fillsOff),
            juce::String (row.text))
            << "mask " << row.mask << ", FILLS policy " << row.fillsUsed << ", off " << row.fillsOff;
}

TEST (SpectrogramView, BusyOverlayGeometry)
{
    // The message for each golden status comes first, then the full overlay geometry.
    for (const auto& row : busyMessageGoldens)
        EXPECT_EQ (SpectrogramView::busyMessage (row.status), juce::String (row.message)) << row.status;

    for (const auto& row : overlayGoldens)
    {
        SCOPED_TRACE (juce::String (row.width) + " x " + juce::String (row.height) + ", status " +
                      juce::String (row.status) + ", tick " + juce::String (row.tick) + ", " +
                      juce::String (row.captured) + " s");
        const auto overlay =
            SpectrogramView::busyOverlayFor (row.width, row.height, row.status, row.tick, row.captured);
        EXPECT_EQ (overlay.message, juce::String (row.message));
        EXPECT_EQ (overlay.strip, box (row.strip));
        EXPECT_EQ (overlay.textBox, box (row.textBox));
        EXPECT_EQ (overlay.sweeping, row.sweeping);
        // sweepX matters only while sweeping, so it is compared only then.
        if (row.sweeping)
        {
            EXPECT_EQ (overlay.sweepX, row.sweepX);
        }
        EXPECT_EQ (overlay.dotY, row.dotY);
        for (size_t k = 0; k < 4; ++k)
        {
            // The centre is widened to double to compare exactly with the golden value.
            EXPECT_EQ ((double)overlay.dots[k].centreX, row.dotX[k]) << "dot " << k;
            EXPECT_EQ ((int)overlay.dots[k].diameter, row.dotDiameter[k]) << "dot " << k;
            EXPECT_EQ ((int)overlay.dots[k].alpha, row.dotAlpha[k]) << "dot " << k;
        }
    }
}

// Statuses 1 to 5 dim the view and show their message in the strip; 0, 6 and 7 show the
// spectrogram untouched.
TEST (SpectrogramView, OverlayMessageForTheBusyStatuses)
{
    const auto strip = over (dimmed, juce::Colours::black, 158);
    // The branch is chosen by busyMessage itself, including statuses -1 and 8 outside the named
    // ones. A status with an empty message must leave the whole view plain background.
    for (int status = -1; status <= 8; ++status)
    {
        SCOPED_TRACE (status);
        SpectrogramView view;
        view.setBounds (0, 0, 446, 156);
        view.setState (status, 12, 0.0);
        const auto image = paintedImage (view);
        const auto message = SpectrogramView::busyMessage (status);
        if (message.isEmpty())
        {
            EXPECT_TRUE (uniform (image, spectrogramBackground, {0, 0, 446, 156}));
            continue;
        }
        // Below the 30-pixel strip the view is only dimmed. At (2, 10) the strip does not reach,
        // while (300, 3) and (440, 20) lie inside it.
        EXPECT_TRUE (uniform (image, dimmed, {0, 30, 446, 126}));
        EXPECT_TRUE (colourNear (image.getPixelAt (2, 10), dimmed, 0));
        EXPECT_TRUE (colourNear (image.getPixelAt (300, 3), strip, 1));
        EXPECT_TRUE (colourNear (image.getPixelAt (440, 20), strip, 1));

        // The message as the Part draws it: Inter bold 12.6, accent at alpha 240, centred
        // left in (8, 7, 430, 16).
        juce::Image expected (juce::Image::ARGB, 446, 156, true);
        {
            juce::Graphics g (expected);
            g.fillAll (strip);
            g.setColour (juce::Colour (0xf006bec2));
            g.setFont (interFont (12.6f));
            g.drawText (message, juce::Rectangle<int> (8, 7, 430, 16), juce::Justification::centredLeft, true);
        }
        EXPECT_TRUE (sameRegion (image, expected, {8, 7, 430, 16}, 1));
    }
}

TEST (SpectrogramView, SweepAndDotsOnlyWhileRecording)
{
    // The sweep pixel carries two accent layers: the column at alpha 61, then the line at 217.
    const auto sweepPixel = over (over (dimmed, accent, 61), accent, 217);
    for (const auto& row : overlayGoldens)
    {
        // Only goldens at the painted size of 446 x 156 apply here.
        if (row.width != 446 || row.height != 156)
            continue;
        SCOPED_TRACE (juce::String ("status ") + juce::String (row.status) + ", tick " + juce::String (row.tick) +
                      ", " + juce::String (row.captured) + " s");
        SpectrogramView view;
        view.setBounds (0, 0, 446, 156);
        view.setState (row.status, row.tick, row.captured);
        const auto image = paintedImage (view);

        // The fractional centre is floored to the pixel that contains it.
        const auto dotX = [&] (size_t k) { return (int)std::floor (row.dotX[k]); };
        if (!row.sweeping)
        {
            EXPECT_TRUE (uniform (image, dimmed, {0, 30, 446, 126}));
            continue;
        }
        // The column and the line over it cover the sweep pixel whole, top to bottom,
        // and barely touch its neighbours.
        for (int y : {0, 60, 155})
        {
            EXPECT_TRUE (colourNear (image.getPixelAt (row.sweepX, y), sweepPixel, 2)) << y;
            // Two pixels either side must be exactly dimmed; the edge check skips positions
            // outside the view.
            for (int x : {row.sweepX - 2, row.sweepX + 2})
                if (x >= 0 && x < 446)
                {
                    EXPECT_TRUE (colourNear (image.getPixelAt (x, y), dimmed, 0)) << x << ", " << y;
                }
        }
        // Each dot's centre pixel in its alpha; two pixels out only the large dot reaches.
        for (size_t k = 0; k < 4; ++k)
        {
            const auto full = over (dimmed, accent, row.dotAlpha[k]);
            EXPECT_TRUE (colourNear (image.getPixelAt (dotX (k), row.dotY), full, 2)) << "dot " << k;
            const auto out = image.getPixelAt (dotX (k) + 2, row.dotY);
            // Two pixels right of centre, a 7-pixel dot (radius 3.5) still covers the pixel, while
            // a 4-pixel dot (radius 2) does not.
            EXPECT_EQ ((bool)colourNear (out, full, 8), row.dotDiameter[k] == 7) << "dot " << k;
        }
    }

    // The two cases the Part names: 3.2 s captured makes the third dot (k = 2) the large
    // one; 0.01 s shows neither sweep nor dots.
    const auto& atThreeSeconds = overlayGoldens[2];
    // ASSERT pins which golden rows these are, so a reordered table stops the test before the
    // wrong row is read.
    ASSERT_EQ (atThreeSeconds.captured, 3.2);
    EXPECT_EQ (atThreeSeconds.dotDiameter, (std::array<int, 4>{4, 4, 7, 4}));
    const auto& justStarted = overlayGoldens[3];
    ASSERT_EQ (justStarted.captured, 0.01);
    EXPECT_FALSE (justStarted.sweeping);
}

TEST (SpectrogramView, SummaryShowsWhenReadyWithAnyText)
{
    // The panel colour over plain background: the fill blended at its own alpha.
    const auto panel = over (spectrogramBackground, panelFill, panelFill.getAlpha());
    const struct
    {
        const char* what;
        ArrangementSummary summary;
        // A confidence word alone does not count as text, so the panel stays hidden.
        bool hasText;
    } summaries[] = {
        {"all empty", {}, false},
        {"all empty, confidence high", summaryOf ({}, {}, "high"), false},
        {"structure", summaryOf ("INTRO > VERSE", {}, {}), true},
        {"phrase",
         []
         {
             ArrangementSummary s;
             s.phrase = "8-bar";
             return s;
         }(),
         true},
        {"transitions", summaryOf ({}, "0", {}), true},
        {"repeats",
         []
         {
             ArrangementSummary s;
             s.repeats = "A A B";
             return s;
         }(),
         true},
        {"fills",
         []
         {
             ArrangementSummary s;
             s.fills = "2";
             return s;
         }(),
         true},
    };
    for (const auto& s : summaries)
        for (bool ready : {false, true})
        {
            SCOPED_TRACE (juce::String (s.what) + (ready ? ", ready" : ", not ready"));
            SpectrogramView view;
            view.setBounds (0, 0, 446, 156);
            view.setArrangementSummary (s.summary, ready);
            // (10, 30) lies inside the panel whenever it shows. It must stay background if the
            // summary is not ready or has no text.
            EXPECT_EQ (paintedImage (view).getPixelAt (10, 30), ready && s.hasText ? panel : spectrogramBackground);

            // Hidden again by an empty summary, as a scan or a cancel hands it.
            view.setArrangementSummary ({}, false);
            EXPECT_EQ (paintedImage (view).getPixelAt (10, 30), spectrogramBackground);
        }

    // The last-generated rows need both texts and the caller's yes.
    const struct
    {
        const char* feel;
        const char* controls;
        bool visible, shown;
    } rows[] = {{"Rock/Pop", "SPACE 0 / RISE 0 / IMPACT 0", true, true},
                {"Rock/Pop", "SPACE 0 / RISE 0 / IMPACT 0", false, false},
                {"", "SPACE 0 / RISE 0 / IMPACT 0", true, false},
                {"Rock/Pop", "", true, false}};
    // Feel and controls both have to be non-empty, and the caller's flag has to be true.
    for (const auto& r : rows)
    {
        SCOPED_TRACE (juce::String (r.feel) + " | " + r.controls + (r.visible ? ", visible" : ""));
        SpectrogramView view;
        view.setBounds (0, 0, 446, 156);
        view.setArrangementSummary (summaryOf ("INTRO", "1", {}), true);
        view.setLastGeneratedTexts (r.feel, r.controls, r.visible);
        // The basic panel ends by y 74 even with a confidence word (5 + 69). (10, 80) is only
        // covered when the last-generated rows add their 54 pixels.
        EXPECT_EQ (paintedImage (view).getPixelAt (10, 80), r.shown ? panel : spectrogramBackground);
    }
}

// The panel background runs from y = 5 for 55 pixels, 69 with a confidence word, 54 more
// with the last-generated rows; between x = 8 and w - 8 its corners do not reach.
TEST (SpectrogramView, PanelBackgroundHeights)
{
    const auto panel = over (spectrogramBackground, panelFill, panelFill.getAlpha());
    for (const auto& row : panelGoldens)
    {
        // Only the 446-wide goldens apply here.
        if (row.width != 446)
            continue;
        SCOPED_TRACE (juce::String (row.structure) + ", confidence \"" + row.confidence + "\"" +
                      (row.lastVisible ? ", last generated" : ""));
        SpectrogramView view;
        view.setBounds (0, 0, row.width, row.height);
        view.setArrangementSummary (summaryOf (row.structure, row.transitions, row.confidence), true);
        view.setLastGeneratedTexts (row.feel, row.controls, row.lastVisible);
        const auto image = paintedImage (view);
        for (int x : {10, 437})
        {
            // Row 4 is just above the panel, and row 5 + panelHeight is just below it. x 10 and
            // 437 lie between 8 and w - 8 = 438, where rounded corners cannot change the column.
            EXPECT_EQ (image.getPixelAt (x, 4), spectrogramBackground) << x;
            EXPECT_TRUE (uniform (image, panel, {x, 5, 1, row.panelHeight})) << x;
            EXPECT_EQ (image.getPixelAt (x, 5 + row.panelHeight), spectrogramBackground) << x;
        }
    }
    // With the basic height of 55, this gives 69 and 109.
    EXPECT_EQ (panelGoldens[1].panelHeight - panelGoldens[0].panelHeight, 14);
    EXPECT_EQ (panelGoldens[2].panelHeight - panelGoldens[0].panelHeight, 54);
}

// The whole view against a picture drawn from the reference's row boxes: the title, each
// row's label and value in their boxes, nothing else on the panel.
TEST (SpectrogramView, PanelRowsInTheirBoxes)
{
    const auto panel = over (spectrogramBackground, panelFill, panelFill.getAlpha());
    for (const auto& row : panelGoldens)
    {
        SCOPED_TRACE (juce::String (row.width) + " x " + juce::String (row.height) + ", " + row.structure +
                      ", confidence \"" + row.confidence + "\"" + (row.lastVisible ? ", last generated" : ""));
        // The clock stays fixed, so no row has started to scroll when it is painted.
        ClockedSpectrogramView view;
        view.setBounds (0, 0, row.width, row.height);
        view.setArrangementSummary (summaryOf (row.structure, row.transitions, row.confidence), true);
        view.setLastGeneratedTexts (row.feel, row.controls, row.lastVisible);
        const auto image = paintedImage (view);

        // Trimmed and case-insensitive, so " Low " also switches to the POSSIBLE STRUCTURE label.
        const bool low = juce::String (row.confidence).trim().equalsIgnoreCase ("low");
        const std::array<juce::String, 6> labels{low ? "POSSIBLE STRUCTURE:" : "STRUCTURE:",
                                                 "PLANNED FILLS:",
                                                 "LAST GENERATED WITH:",
                                                 "DRUM FEEL:",
                                                 "CONTROLS:",
                                                 "CONFIDENCE:"};
        // Indexed by the golden's 1-based row number minus one. The LAST GENERATED WITH heading
        // gets " " as its value, so it draws nothing visible.
        const std::array<juce::String, 6> values{row.structure, row.transitions, " ",
                                                 row.feel,      row.controls,    row.confidence};

        juce::Image expected (juce::Image::ARGB, row.width, row.height, true);
        {
            juce::Graphics g (expected);
            g.fillAll (spectrogramBackground);
            g.setColour (panelFill);
            // jmax keeps the width from going negative in views narrower than 10 pixels.
            g.fillRoundedRectangle (5.0f, 5.0f, (float)juce::jmax (row.width - 10, 0), (float)row.panelHeight, 3.0f);
            g.setColour (juce::Colour (0xff96e5ff));
            g.setFont (interFont (12.6f));
            g.drawText ("ARRANGEMENT INTELLIGENCE", box (row.title), juce::Justification::centredLeft, true);
            g.setFont (interFont (10.2f));
            for (int r = 0; r < row.rowCount; ++r)
            {
                const auto n = (size_t)row.rowNumber[(size_t)r] - 1;
                const auto labelBox = box (row.labelBox[(size_t)r]);
                const auto valueBox = box (row.valueBox[(size_t)r]);
                g.setColour (juce::Colour (0xffbddcf2));
                g.drawText (labels[n], labelBox, juce::Justification::centredLeft, true);
                g.setColour (juce::Colour (0xffe8e8e8));
                const auto value = values[n].toUpperCase();
                // A value containing a newline is fitted over up to two lines. A single-line value
                // is skipped when its box is empty.
                if (value.containsChar ('\n'))
                    g.drawFittedText (value, valueBox, juce::Justification::centredLeft, 2, 1.0f);
                else if (!valueBox.isEmpty())
                    g.drawText (value, valueBox, juce::Justification::centredLeft, true);
            }
        }
        EXPECT_TRUE (sameRegion (image, expected, {0, 0, row.width, row.height}, 1));
        // The reference's texts fit their boxes, so nothing here has started to scroll.
        if (row.width == 446)
        {
            // Two rows above the panel's bottom at mid width, only plain panel fill may show.
            EXPECT_TRUE (colourNear (image.getPixelAt (row.width / 2, 5 + row.panelHeight - 2), panel, 0));
        }
    }
}

TEST (SpectrogramView, LongRowsScrollAndTwoLineControlsStayPut)
{
    const juce::String longStructure ("INTRO > VERSE > PRE-CHORUS > CHORUS > VERSE > PRE-CHORUS > CHORUS > BRIDGE > "
                                      "BREAK > CHORUS > OUTRO");
    // The text that the long-structure case expects to stay still.
    const auto twoLines =
        SpectrogramView::lastGeneratedControlsText ({2.0f, 8.5f, 7.3f, 0.0f, 10.0f, 4.0f}, 3, true, false);
    const struct
    {
        const char* what;
        int width;
        juce::String structure;
        juce::String controls;
        bool structureScrolls, controlsScroll;
    } cases[] = {
        {"long structure", 446, longStructure, twoLines, true, false},
        {"one-line controls too long", 300, "INTRO", "SPACE -10 / RISE +10 / IMPACT +4.6", false, true},
        {"everything fits", 446, "INTRO > VERSE", "SPACE 0 / RISE 0 / IMPACT 0", false, false},
    };
    // Structure row (12, 25, w - 24, 17), controls row (12, 82, w - 24, 28).
    const auto font = interFont (10.2f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ClockedSpectrogramView view;
        view.setBounds (0, 0, c.width, 156);
        view.setArrangementSummary (summaryOf (c.structure, "4", {}), true);
        view.setLastGeneratedTexts ("Rock/Pop", c.controls, true);
        const auto start = view.now;
        const auto first = paintedImage (view);
        // The first paint stamps the view's clock as the time the content was first shown.
        EXPECT_EQ (view.shownSinceMs(), start);

        // The value starts 132 pixels into a row beginning at x 12 and ends 12 from the right. At
        // 446 wide that is x 144, width 290.
        const juce::Rectangle<int> structureValue (144, 25, c.width - 24 - 132, 17);
        const juce::Rectangle<int> controlsValue (144, 82, c.width - 24 - 132, 28);
        std::array<bool, 2> moved{};
        // One second falls inside the 2.5 s rest; the other three fall after it.
        for (juce::int64 elapsed : {1000, 3000, 3500, 4200})
        {
            SCOPED_TRACE (elapsed);
            view.now = start + elapsed;
            // Every refresh hands the same texts again; the timetable runs on.
            view.setArrangementSummary (summaryOf (c.structure, "4", {}), true);
            view.setLastGeneratedTexts ("Rock/Pop", c.controls, true);
            const auto later = paintedImage (view);
            EXPECT_EQ (view.shownSinceMs(), start);

            size_t r = 0;
            for (const auto& [area, text, scrolls] : {std::tuple{structureValue, c.structure, c.structureScrolls},
                                                      std::tuple{controlsValue, c.controls, c.controlsScroll}})
            {
                // The expected shift comes from scrollOffsetFor, given the upper-cased text's
                // width, the box width, the start and now. Rows that are not meant to scroll must
                // not move at all.
                const int shift = scrolls
                                      ? (int)std::round (scrollOffsetFor (font.getStringWidthFloat (text.toUpperCase()),
                                                                          area.getWidth(), start, view.now))
                                      : 0;
                // Scrolling rests 2.5 s at the start.
                EXPECT_TRUE (elapsed > 2500 || shift == 0);
                moved[r++] |= shift > 0;
                // The later box, minus shift columns on its right, must equal the first box minus
                // shift columns on its left: the text moved left by exactly shift pixels.
                EXPECT_TRUE (sameRegion (later.getClippedImage (area.withTrimmedRight (shift)),
                                         first.getClippedImage (area.withTrimmedLeft (shift)),
                                         {0, 0, area.getWidth() - shift, area.getHeight()}, 1));
            }
            // Everything else stays as it was.
            EXPECT_TRUE (sameRegion (later, first, {0, 0, c.width, 25}, 0));
            EXPECT_TRUE (sameRegion (later, first, {0, 42, c.width, 40}, 0));
            EXPECT_TRUE (sameRegion (later, first, {0, 110, c.width, 46}, 0));
        }

        // moved shows that a scrolling row did move at some sampled time, so a zero shift cannot
        // pass by default.
        EXPECT_EQ (moved[0], c.structureScrolls);
        EXPECT_EQ (moved[1], c.controlsScroll);

        // New content restarts the timetable.
        view.now = start + 5000;
        // Only the transitions change, from "4" to "5", and that is enough to count as new
        // content.
        view.setArrangementSummary (summaryOf (c.structure, "5", {}), true);
        paintedImage (view);
        EXPECT_EQ (view.shownSinceMs(), start + 5000);
        // The shown fields joined with '|', now carrying "5". An empty field still takes its slot.
        EXPECT_EQ (view.shownSignature(), c.structure + "|5||Rock/Pop|" + c.controls + "|low");
    }
}

// A spectrogram stays visible under the overlay and after an error.
TEST (SpectrogramView, LayersStackOverTheSpectrogram)
{
    const auto cell = over (spectrogramBackground, SpectrogramView::spectrogramColour (0.6f), 230);
    const auto panel = over (cell, panelFill, panelFill.getAlpha());
    const struct
    {
        int status;
        bool ready;
        juce::Colour middle, topLeft;
    } cases[] = {{2, false, over (cell, juce::Colours::black, 41), over (cell, juce::Colours::black, 41)},
                 {6, true, cell, panel},
                 {7, false, cell, cell}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.status);
        SpectrogramView view;
        view.setBounds (0, 0, 446, 156);
        // Twelve cells of 0.6 fill a 4 x 3 grid, so every sampled pixel starts from the same cell
        // colour.
        view.setSpectrumData (history (4, 3, std::vector<float> (12, 0.6f)));
        view.setState (c.status, 0, 0.0);
        view.setArrangementSummary (summaryOf ("INTRO", "1", {}), c.ready);
        const auto image = paintedImage (view);
        EXPECT_TRUE (colourNear (image.getPixelAt (300, 100), c.middle, 1));
        EXPECT_TRUE (colourNear (image.getPixelAt (8, 58), c.topLeft, 1));
    }
}
} // namespace
