// The display texts, the style maps and the knob angle.

#include "golden/TextGoldens.h"

#include "../../editor/EditorText.h"
#include "../../editor/FlatPluginLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The Part's own examples first, then the generated sweep.
template <typename Row, size_t n, typename Text> void expectTexts (const Row (&rows)[n], Text&& text)
{
    for (const auto& row : rows)
        EXPECT_EQ (text (row.value), row.text) << row.value;
}

TEST (EditorText, ControlValueTextShowsWholeNumbersWithinFiveHundredthsAndOneDecimalOtherwise)
{
    // The display scale is (value - 5) × 2, clamped to ±10: 6.2 gives 2.4 and keeps its decimal.
    // 5.01 gives 0.02, which is within 0.05 of 0, so it reads "0". 12.0 gives 14, which is held at
    // "+10". Positive results carry a plus sign and zero carries none.
    const FloatTextGolden examples[] = {{5.0f, "0"},  {6.5f, "+3"},   {6.2f, "+2.4"}, {4.7f, "-0.6"}, {0.0f, "-10"},
                                        {5.01f, "0"}, {12.0f, "+10"}, {7.3f, "+4.6"}, {-1.0f, "-10"}, {10.0f, "+10"},
                                        {4.98f, "0"}, {2.0f, "-6"},   {7.5f, "+5"}};
    expectTexts (examples, controlValueText);
    expectTexts (controlValueGoldens, controlValueText);
    // A NaN input reads as the centre "0".
    EXPECT_EQ (controlValueText (std::nanf ("")), "0");
}

TEST (EditorText, KnobValueTextHasExactlyOneDecimal)
{
    // This is the same scale with no plus sign and always one decimal. 4.99 maps to -0.02, which
    // prints as "0.0" and not "-0.0".
    const DoubleTextGolden examples[] = {{5.0, "0.0"}, {0.0, "-10.0"}, {7.5, "5.0"}, {7.3, "4.6"},
                                         {6.2, "2.4"}, {12.0, "10.0"}, {4.99, "0.0"}};
    expectTexts (examples, knobDisplayText);
    expectTexts (knobTextGoldens, knobDisplayText);
}

// The knobs' text read back: a number on the display scale back onto 0..10; FILLS also
// takes "OFF".
TEST (EditorText, KnobAndFillsValuesFromText)
{
    // Parsing reverses the scale as text ÷ 2 + 5, clamped to 0..10. "4" gives 7, "25" gives 17.5,
    // which is held at 10, and "abc" lands on the centre 5. Leading spaces are accepted. " off"
    // and "OFF" give 0 for FILLS only; the plain knob returns 5 for them.
    const struct
    {
        const char* text;
        double knob, fills;
    } examples[] = {{"-10", 0.0, 0.0}, {"0", 5.0, 5.0},   {"4", 7.0, 7.0},    {"25", 10.0, 10.0},
                    {"abc", 5.0, 5.0}, {"  4", 7.0, 7.0}, {" off", 5.0, 0.0}, {"OFF", 5.0, 0.0}};
    for (const auto& e : examples)
    {
        SCOPED_TRACE (e.text);
        EXPECT_EQ (knobValueFromText (e.text), e.knob);
        EXPECT_EQ (fillsValueFromText (e.text), e.fills);
    }
    for (const auto& g : knobValueFromTextGoldens)
    {
        // Golden texts may hold spaces, so the trace quotes them to make those spaces visible.
        SCOPED_TRACE (juce::String (g.text).quoted());
        EXPECT_EQ (knobValueFromText (g.text), g.knob);
        EXPECT_EQ (fillsValueFromText (g.text), g.fills);
    }
}

TEST (EditorText, FillsTextReadsOffAtZeroOnlyUnderTheCurrentFillsPolicy)
{
    // Each golden row pairs a value with a flag for whether the current FILLS policy applies, and
    // the expected text depends on both.
    for (const auto& g : fillsTextGoldens)
        EXPECT_EQ (fillsTextFromValue (g.value, g.currentPolicy), g.text) << g.value << " " << g.currentPolicy;
    // Not exactly 0: the knob's own steps never land between, but a text entry can.
    EXPECT_EQ (fillsTextFromValue (1.0e-9, true), "-10");
}

TEST (EditorText, MinutesAndSecondsRoundToWholeSecondsAndNeverGoNegative)
{
    // Seconds round half up before they are split into minutes and seconds. 59.5 becomes 60, which
    // reads "1:00", while 59.49 stays "0:59" and 0.5 reads "0:01". Minutes never wrap into hours,
    // so 3600 reads "60:00". Negative times are held at "0:00".
    const DoubleTextGolden examples[] = {{0.0, "0:00"},  {67.4, "1:07"},    {300.0, "5:00"},
                                         {59.5, "1:00"}, {-3.0, "0:00"},    {59.49, "0:59"},
                                         {0.5, "0:01"},  {3600.0, "60:00"}, {-0.5, "0:00"}};
    expectTexts (examples, formatMinutesSeconds);
    expectTexts (minutesSecondsGoldens, formatMinutesSeconds);
    // NaN also reads as zero time.
    EXPECT_EQ (formatMinutesSeconds (std::nan ("")), "0:00");
}

TEST (EditorText, StyleNamesIdsAndDisplayNamesMapExactlyWithCase)
{
    // Names must match exactly. A change of case, a leading space, an unknown name or the empty
    // name gives id 0 and the "CHOOSE A STYLE" prompt.
    const struct
    {
        const char* name;
        int id;
        const char* display;
    } names[] = {{"rockpop", 101, "Rock/Pop"},         {"soulfunk", 102, "Soul/Funk"},
                 {"Rockpop", 0, "CHOOSE A STYLE"},     {"SOULFUNK", 0, "CHOOSE A STYLE"},
                 {"edm", 0, "CHOOSE A STYLE"},         {"", 0, "CHOOSE A STYLE"},
                 {"unsupported", 0, "CHOOSE A STYLE"}, {" rockpop", 0, "CHOOSE A STYLE"}};
    for (const auto& c : names)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (styleIdForName (c.name), c.id);
        EXPECT_EQ (styleDisplayName (c.name), c.display);
    }

    // The reverse map gives "unsupported" and the prompt for 0, 103 and -101. Only 101 and 102 map
    // back to their names.
    const struct
    {
        int id;
        const char* name;
        const char* display;
    } ids[] = {{101, "rockpop", "Rock/Pop"},
               {102, "soulfunk", "Soul/Funk"},
               {0, "unsupported", "CHOOSE A STYLE"},
               {103, "unsupported", "CHOOSE A STYLE"},
               {-101, "unsupported", "CHOOSE A STYLE"}};
    for (const auto& c : ids)
    {
        SCOPED_TRACE (c.id);
        EXPECT_EQ (styleNameForId (c.id), c.name);
        EXPECT_EQ (styleDisplayNameForId (c.id), c.display);
    }
}

TEST (EditorText, VersionAndFormat)
{
    EXPECT_EQ (versionText(), "Version 2.0.1");
    EXPECT_EQ (pluginFormatName(), "VST3");
}

TEST (EditorText, KnobPointRunsFromLowerLeftOverTheTopToLowerRight)
{
    // Value 0 sits at the lower left, 5 straight up and 10 at the lower right, a sweep of 270°.
    // Screen y grows downward, so both end points use + diagonal on y.
    const juce::Point<float> centre (44.0f, 40.0f);
    const float r = 20.0f;
    const float diagonal = r * std::sqrt (0.5f);
    // Value 2.5 is a quarter of the sweep: 67.5° on from the start at -135°, so -67.5° from the
    // top. That gives x = 44 - 20·0.9239 and y = 40 - 20·0.3827. The inputs -1 and 12 are held at
    // the two end points.
    const struct
    {
        float value;
        float x, y;
    } cases[] = {{0.0f, 44.0f - diagonal, 40.0f + diagonal},  {5.0f, 44.0f, 20.0f},
                 {10.0f, 44.0f + diagonal, 40.0f + diagonal}, {2.5f, 44.0f - r * 0.9238795f, 40.0f - r * 0.3826834f},
                 {-1.0f, 44.0f - diagonal, 40.0f + diagonal}, {12.0f, 44.0f + diagonal, 40.0f + diagonal}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        const auto p = FlatPluginLookAndFeel::knobPointForValue (centre, c.value, r);
        EXPECT_NEAR (p.x, c.x, 1.0e-4f);
        EXPECT_NEAR (p.y, c.y, 1.0e-4f);
    }
}
} // namespace
