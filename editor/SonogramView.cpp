/*
 * Paints the spectrogram panel in three layers: the spectrum cells, then the busy overlay while
 * the status is 1 to 5, then the arrangement panel once a summary is ready. The setters store what
 * they are given and repaint; paint reads only that stored state. The overlay's geometry comes
 * from the static busyOverlayFor. The panel's scrolling rows measure time from a start that resets
 * whenever the joined texts change, and both ends of that time come from wallClockMs.
 */
#include "SonogramView.h"

#include "EditorFonts.h"
#include "EditorText.h"
#include "EditorTheme.h"
#include "ScrollingText.h"

#include <cmath>

namespace
{
const juce::Colour background (0xff0e13e3);
const juce::Colour rampLow (0xff3f73ef);
const juce::Colour rampMid (0xff76bfff);
const juce::Colour rampHigh (0xffdaf7ff);
// Every drawn cell uses this alpha. Cells at or below silentCell are skipped, so the background
// shows through them.
constexpr juce::uint8 cellAlpha = 230;
constexpr float silentCell = 0.005f;

const juce::Colour dimLayer (0x29000000);
const juce::Colour stripColour (0x9e000000);
const juce::Colour messageColour (0xf006bec2);
const juce::Colour sweepColumn (0x3d06bec2);
const juce::Colour sweepLine (0xd906bec2);

const juce::Colour panelColour (0xb808122b);
const juce::Colour titleColour (0xff96e5ff);
const juce::Colour labelColour (0xffbddcf2);
} // namespace

SpectrogramView::SpectrogramView()
{
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
}

void SpectrogramView::setSpectrumData (SpectrumSnapshot snapshot)
{
    // The values are moved out of the by-value snapshot. columns and bands are taken as given, and
    // paintSpectrogram stops early when the vector is shorter than they imply.
    spectrum = std::move (snapshot.values);
    columns = snapshot.columns;
    bands = snapshot.bands;
    repaint();
}

void SpectrogramView::setState (int newStatusCode, int newTickCount, double newCapturedSeconds)
{
    statusCode = newStatusCode;
    tickCount = newTickCount;
    capturedSeconds = newCapturedSeconds;
    repaint();
}

void SpectrogramView::setArrangementSummary (const ArrangementSummary& newSummary, bool ready)
{
    summary = newSummary;
    // Phrase and fills count toward showing the panel, but paintArrangementPanel draws no row for
    // either.
    summaryVisible =
        ready && (summary.structure.isNotEmpty() || summary.phrase.isNotEmpty() || summary.transitions.isNotEmpty() ||
                  summary.repeats.isNotEmpty() || summary.fills.isNotEmpty());
    repaint();
}

void SpectrogramView::setLastGeneratedTexts (const juce::String& newFeelText, const juce::String& newControlsText,
                                             bool visible)
{
    feelText = newFeelText;
    controlsText = newControlsText;
    // Either text being empty hides all three last-generated rows and makes the panel 54 pixels
    // shorter.
    lastGeneratedVisible = visible && feelText.isNotEmpty() && controlsText.isNotEmpty();
    repaint();
}

juce::Colour SpectrogramView::spectrogramColour (float value)
{
    // Not a number counts as silence.
    const float c = value > 0.0f ? juce::jmin (value, 1.0f) : 0.0f;
    // The ramp has two legs that split at 0.35. A value of 0.175 lands halfway from rampLow to
    // rampMid, and 0.675 lands halfway from rampMid to rampHigh.
    if (c < 0.35f)
        return rampLow.interpolatedWith (rampMid, c / 0.35f);
    return rampMid.interpolatedWith (rampHigh, (c - 0.35f) / 0.65f);
}

juce::String SpectrogramView::confidenceDisplayText (const juce::String& confidenceWord)
{
    const auto word = confidenceWord.trim().toLowerCase();
    // A word containing both "medium" and "high", or exactly "high", maps to medium/high. Anything
    // else that is not exactly "medium", including an empty word, maps to low.
    if ((word.contains ("medium") && word.contains ("high")) || word == "high")
        return "medium/high";
    if (word == "medium")
        return "medium";
    return "low";
}

juce::String SpectrogramView::lastGeneratedControlsText (const quellmarks::live::ControlValues& controls,
                                                         uint8_t controlMask, bool usedCurrentFillsPolicy,
                                                         bool fillsOff)
{
    using namespace quellmarks::live;
    const juce::String line = "SPACE " + controlValueText (controls[spaceControl]) + " / RISE " +
                              controlValueText (controls[riseControl]) + " / IMPACT " +
                              controlValueText (controls[impactControl]);
    juce::StringArray parts;
    // Mask bit value 2 adds FILL STYLE and bit value 1 adds TIMING. A mask of 3 with the current
    // fills policy gives a second line of FILL STYLE / TIMING / FILLS.
    if ((controlMask & 2) != 0)
        parts.add ("FILL STYLE " + controlValueText (controls[fillStyleControl]));
    if ((controlMask & 1) != 0)
        parts.add ("TIMING " + controlValueText (controls[timingControl]));
    if (usedCurrentFillsPolicy)
        parts.add ("FILLS " + (fillsOff ? juce::String ("Off") : controlValueText (controls[fillsControl])));
    // Without optional parts the text stays on one line, so drawHeader scrolls it instead of
    // fitting it over two lines.
    if (parts.isEmpty())
        return line;
    return line + "\n" + parts.joinIntoString (" / ");
}

juce::String SpectrogramView::busyMessage (int code)
{
    // Codes 3 to 5 share one message. Any other code gets an empty message.
    switch (code)
    {
        case 1:
            return "ARMED - START PLAYBACK IN DAW";
        case 2:
            return "CAPTURING AUDIO";
        case 3:
        case 4:
        case 5:
            return "ANALYZING AUDIO AND BUILDING MIDI";
        default:
            return {};
    }
}

SpectrogramView::BusyOverlay SpectrogramView::busyOverlayFor (int w, int h, int code, int ticks, double captured)
{
    BusyOverlay overlay;
    overlay.message = busyMessage (code);
    // Recording moves with the seconds captured; before the first of them, with the ticks.
    // A non-finite count of seconds never comes from a capture and sweeps nothing.
    const bool hasSeconds = captured > 0.02 && std::isfinite (captured);
    overlay.sweeping = code == 2 && hasSeconds;
    // Without seconds, the ticks stand in for time at 24 to a second.
    const double t = hasSeconds ? captured : (double)ticks / 24.0;
    if (overlay.sweeping)
        overlay.sweepX = (int)std::round (std::fmod (t * 0.18, 1.0) * (double)w);

    // Fourteen pixels go to margins. r1 is the dot row (up to 18) and r2 the text row (up to 16).
    // For h = 100 this gives a strip 24 high, a text box at y 7, and dotY 84.
    const int available = juce::jmax (h - 14, 0);
    const int r1 = juce::jmin (available, 18);
    const int r2 = juce::jmin (available - r1, 16);
    const int tw = juce::jmax (w - 16, 0);
    overlay.strip = {3, 1, juce::jmax (w - 6, 0), juce::jmax (r2 + 8, 0)};
    overlay.textBox = {8, 7, tw, r2};

    // The active dot steps every half second.
    const int active = std::isfinite (t) ? (int)std::fmod (std::floor (2.0 * t), 4.0) : -1;
    const double pulse = std::sin ((double)ticks * 0.42);
    // Dot spacing is the text width over 18, but at least 18. With tw = 200, x0 = 72 and the
    // centres fall at 81.5, 99.5, 117.5 and 135.5, around the text box's middle.
    const double s = juce::jmax ((double)tw / 18.0, 18.0);
    const double x0 = (double)(tw / 2) + 8.0 - 2.0 * s;
    overlay.dotY = available + 7 - r1 + r1 / 2;
    for (int k = 0; k < 4; ++k)
    {
        auto& dot = overlay.dots[(size_t)k];
        const bool isActive = k == active;
        // Inactive dots stay at 0.34 opacity. The active one pulses with the ticks between 0.45
        // and 0.80.
        const double opacity = isActive ? (pulse * 0.5 + 0.5) * 0.35 + 0.45 : 0.34;
        dot.centreX = (float)(std::round ((double)k * s + x0 + s / 2.0) + 0.5);
        dot.diameter = isActive ? 7.0f : 4.0f;
        dot.alpha = (juce::uint8)juce::jlimit (0, 255, (int)std::round (opacity * 255.0));
    }
    return overlay;
}

void SpectrogramView::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    g.setColour (background);
    // The view is declared opaque, so every pixel is filled before the layers go on top.
    g.fillRect (0, 0, w, h);

    paintSpectrogram (g, (float)w, (float)h);
    if (statusCode >= 1 && statusCode <= 5)
        paintBusyOverlay (g, w, h);
    if (summaryVisible)
        paintArrangementPanel (g, w, h);
}

void SpectrogramView::paintSpectrogram (juce::Graphics& g, float w, float h) const
{
    if (columns <= 0 || bands <= 0 || spectrum.empty())
        return;

    // Columns run left to right, and bands run bottom to top with band 0 at the bottom edge.
    const float cw = w / (float)juce::jmax (columns, 1);
    const float bh = h / (float)bands;
    // The quarter-pixel overlap hides the seams between cells.
    const float cellWidth = juce::jmax (cw + 0.25f, 1.0f);
    const float cellHeight = juce::jmax (bh + 0.25f, 1.0f);
    for (int32_t i = 0; i < columns; ++i)
        for (int32_t j = 0; j < bands; ++j)
        {
            const auto index = (size_t)i * (size_t)bands + (size_t)j;
            // A short history draws the cells it has.
            if (index >= spectrum.size())
                return;
            const float v = spectrum[index];
            // The test is negated so that NaN values are skipped along with quiet ones.
            if (!(v > silentCell))
                continue;
            g.setColour (spectrogramColour (v).withAlpha (cellAlpha));
            g.fillRect (juce::Rectangle<float> ((float)i * cw, h - (float)(j + 1) * bh, cellWidth, cellHeight));
        }
}

void SpectrogramView::paintBusyOverlay (juce::Graphics& g, int w, int h) const
{
    const auto overlay = busyOverlayFor (w, h, statusCode, tickCount, capturedSeconds);

    g.setColour (dimLayer);
    g.fillRect (0, 0, w, h);

    if (overlay.sweeping)
    {
        const auto x = (float)overlay.sweepX;
        g.setColour (sweepColumn);
        // The faint column and the stronger line share one x, with the line drawn through the
        // pixel centre.
        g.fillRect ((int)std::floor (x + 0.5f), 0, 1, h);
        g.setColour (sweepLine);
        g.drawLine (x + 0.5f, 0.0f, x + 0.5f, (float)h, 1.2f);
    }

    g.setColour (stripColour);
    g.fillRoundedRectangle (overlay.strip.toFloat(), 3.0f);

    g.setColour (messageColour);
    g.setFont (interFont (12.6f));
    g.drawText (overlay.message, overlay.textBox, juce::Justification::centredLeft, true);

    // Dots show only while sweeping. The armed and analysing states, and recording before seconds
    // arrive, show the message alone.
    if (!overlay.sweeping)
        return;
    for (const auto& dot : overlay.dots)
    {
        g.setColour (theme::accent.withAlpha (dot.alpha));
        g.fillEllipse (dot.centreX - dot.diameter / 2.0f, (float)overlay.dotY - dot.diameter / 2.0f, dot.diameter,
                       dot.diameter);
    }
}

void SpectrogramView::paintArrangementPanel (juce::Graphics& g, int w, int h)
{
    juce::Rectangle<int> area (12, 9, juce::jmax (w - 24, 0), juce::jmax (h - 18, 0));

    // The panel starts at 55 pixels. A confidence row makes it 69, and the last-generated rows add
    // 54 more (12 + 14 + 28).
    const int panelHeight = (summary.confidence.isNotEmpty() ? 69 : 55) + (lastGeneratedVisible ? 54 : 0);
    g.setColour (panelColour);
    g.fillRoundedRectangle (juce::Rectangle<float> (5.0f, 5.0f, (float)juce::jmax (w - 10, 0), (float)panelHeight),
                            3.0f);

    g.setColour (titleColour);
    g.setFont (interFont (12.6f));
    g.drawText ("ARRANGEMENT INTELLIGENCE", area.removeFromTop (juce::jmin (area.getHeight(), 16)),
                juce::Justification::centredLeft, true);

    // Any change in a shown text gives a new signature, which restarts every scrolling row.
    // Confidence enters in display form, so two words with the same display text do not restart
    // them.
    const auto signature = summary.structure + "|" + summary.transitions + "|" + summary.repeats + "|" + feelText +
                           "|" + controlsText + "|" + confidenceDisplayText (summary.confidence);
    if (signature != panelSignature)
    {
        panelSignature = signature;
        scrollStartMs = wallClockMs();
    }
    // The time is read after any reset, so a new signature starts scrolling from offset 0.
    const auto now = wallClockMs();

    // A low confidence changes the structure label to the tentative one.
    const bool lowConfidence = summary.confidence.trim().equalsIgnoreCase ("low");
    drawHeader (g, area, lowConfidence ? "POSSIBLE STRUCTURE:" : "STRUCTURE:", summary.structure, 17, now);
    drawHeader (g, area, "PLANNED FILLS:", summary.transitions, 14, now);
    if (lastGeneratedVisible)
    {
        // One blank, so that the label row is drawn.
        drawHeader (g, area, "LAST GENERATED WITH:", " ", 12, now);
        drawHeader (g, area, "DRUM FEEL:", feelText, 14, now);
        drawHeader (g, area, "CONTROLS:", controlsText, 28, now);
    }
    drawHeader (g, area, "CONFIDENCE:", summary.confidence, 14, now);
}

void SpectrogramView::drawHeader (juce::Graphics& g, juce::Rectangle<int>& area, const juce::String& label,
                                  const juce::String& value, int maximumRowHeight, juce::int64 nowMs) const
{
    if (value.isEmpty())
        return;

    // Rows shrink to whatever height remains, so in a short view the later rows get zero height
    // instead of overflowing.
    auto row = area.removeFromTop (juce::jmin (area.getHeight(), maximumRowHeight));
    // The label takes up to 132 pixels, and the value gets the rest of the row.
    const auto labelBox = row.removeFromLeft (juce::jmin (row.getWidth(), 132));
    g.setFont (interFont (10.2f));
    g.setColour (labelColour);
    g.drawText (label, labelBox, juce::Justification::centredLeft, true);

    g.setColour (theme::lightGrey);
    const auto text = value.toUpperCase();
    // Text with a line break, such as a two-line CONTROLS text, is fitted over at most two lines
    // without horizontal squashing. Single lines scroll when too long.
    if (text.containsChar ('\n'))
        g.drawFittedText (text, row, juce::Justification::centredLeft, 2, 1.0f);
    else
        drawScrollingText (g, text, row, juce::Justification::centredLeft, scrollStartMs, nowMs);
}
