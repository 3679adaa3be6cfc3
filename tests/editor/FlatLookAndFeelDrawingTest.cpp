// The knob and style box drawing, painted into images.

#include "PaintedImage.h"
#include "ThemeColours.h"

#include "../../editor/FlatPluginLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
using namespace theme_colours;

struct Knob
{
    explicit Knob (double value, juce::Image face = {})
    {
        lookAndFeel.setKnobImage (std::move (face));
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        slider.setRange (0.0, 10.0, 0.1);
        slider.setValue (value, juce::dontSendNotification);
        slider.setLookAndFeel (&lookAndFeel);
        slider.setBounds (0, 0, 88, 98);
    }
    ~Knob() { slider.setLookAndFeel (nullptr); }

    FlatPluginLookAndFeel lookAndFeel;
    juce::Slider slider;
};

// In an 88 x 98 knob the texts take the bottom 18 pixels, so the face is 80 * 0.88 = 70
// pixels square at (9, 5), centred on (44, 40); without an image the grey disc fills it
// less one pixel on every side.
TEST (FlatLookAndFeelDrawing, KnobWithoutImageHasASeventyPixelGreyFace)
{
    Knob knob (5.0);
    const auto image = paintedImage (knob.slider, background);

    const struct
    {
        int x, y;
        bool isGrey;
    } samples[] = {{44, 40, true}, {11, 40, true},  {76, 40, true}, {44, 7, true},   {44, 72, true}, {30, 55, true},
                   {8, 40, false}, {79, 40, false}, {44, 5, false}, {44, 76, false}, {61, 9, false}, {26, 70, false}};
    for (const auto& s : samples)
    {
        SCOPED_TRACE (juce::String (s.x) + ", " + juce::String (s.y));
        if (s.isGrey)
            EXPECT_TRUE (colourNear (image.getPixelAt (s.x, s.y), grey, 2));
        else
            EXPECT_FALSE (colourNear (image.getPixelAt (s.x, s.y), grey, 40));
    }
}

TEST (FlatLookAndFeelDrawing, KnobImageIsStretchedOverTheWholeFaceSquare)
{
    juce::Image face (juce::Image::ARGB, 213, 215, false);
    face.clear (face.getBounds(), juce::Colour (0xffc02030));
    Knob knob (5.0, face);
    const auto image = paintedImage (knob.slider, background);

    // The square's corners, which the grey disc would leave black.
    for (const auto& [x, y] : {std::pair{10, 6}, {77, 6}, {10, 73}, {77, 73}, {30, 60}})
        EXPECT_TRUE (colourNear (image.getPixelAt (x, y), juce::Colour (0xffc02030), 3)) << x << ", " << y;
    for (const auto& [x, y] : {std::pair{8, 6}, {80, 40}, {44, 3}, {44, 77}})
        EXPECT_FALSE (colourNear (image.getPixelAt (x, y), juce::Colour (0xffc02030), 40)) << x << ", " << y;
}

// The pointer runs from 7 to 21 pixels out along the value's angle, in deep teal; the
// sampled pixels sit on its centre line, 14 pixels out.
TEST (FlatLookAndFeelDrawing, KnobPointerFollowsTheValue)
{
    const struct
    {
        double value;
        int x, y;
    } pointers[] = {{0.0, 34, 49}, {10.0, 53, 49}, {-3.0, 34, 49}, {14.0, 53, 49}};
    for (const auto& p : pointers)
    {
        SCOPED_TRACE (p.value);
        Knob knob (p.value);
        knob.slider.setRange (-5.0, 15.0, 0.1); // lets the slider hold values outside 0..10
        knob.slider.setValue (p.value, juce::dontSendNotification);
        const auto image = paintedImage (knob.slider, background);
        EXPECT_TRUE (colourNear (image.getPixelAt (p.x, p.y), deepTeal, 12));
        // The opposite side stays grey.
        EXPECT_TRUE (colourNear (image.getPixelAt (88 - 1 - p.x, p.y), grey, 2));
    }

    Knob upright (5.0);
    const auto image = paintedImage (upright.slider, background);
    EXPECT_TRUE (colourNear (image.getPixelAt (34, 49), grey, 2));
    EXPECT_TRUE (colourNear (image.getPixelAt (53, 49), grey, 2));
    EXPECT_FALSE (colourNear (image.getPixelAt (43, 26), grey, 20));
}

TEST (FlatLookAndFeelDrawing, StyleBoxFillsOnlyWhilePressed)
{
    FlatPluginLookAndFeel lookAndFeel;
    juce::ComboBox box;
    box.setBounds (0, 0, 104, 32);
    for (const bool pressed : {false, true})
    {
        SCOPED_TRACE (pressed);
        juce::Image image (juce::Image::ARGB, 104, 32, true);
        juce::Graphics g (image);
        g.fillAll (background);
        lookAndFeel.drawComboBox (g, 104, 32, pressed, 0, 0, 0, 0, box);
        const auto inside = pressed ? over (background, accent, 31) : background;
        EXPECT_TRUE (colourNear (image.getPixelAt (40, 16), inside, 1));
        EXPECT_TRUE (colourNear (image.getPixelAt (4, 28), inside, 1));
        // On the chevron's left stroke, from (80, 13) down to (86, 16).
        EXPECT_FALSE (colourNear (image.getPixelAt (83, 14), inside, 30));
    }
}

TEST (FlatLookAndFeelDrawing, KnobShowsItsEndCaptionsOrTheScaleEnds)
{
    const auto textRow = [] (const juce::Image& image, int x0, int x1) {
        return image.getClippedImage ({x0, 83, x1 - x0, 15}).createCopy();
    };
    const auto same = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };

    Knob plain (7.3);
    Knob captioned (7.3);
    setKnobCaptions (captioned.slider, "Sparser", "Fuller");
    const auto before = paintedImage (plain.slider, background);
    const auto after = paintedImage (captioned.slider, background);
    EXPECT_FALSE (same (textRow (before, 0, 29), textRow (after, 0, 29)));
    EXPECT_TRUE (same (textRow (before, 31, 57), textRow (after, 31, 57)));
    EXPECT_FALSE (same (textRow (before, 59, 88), textRow (after, 59, 88)));

    // Setting the same captions again changes nothing.
    setKnobCaptions (captioned.slider, "Sparser", "Fuller");
    EXPECT_TRUE (same (after, paintedImage (captioned.slider, background)));
    EXPECT_EQ (captioned.slider.getProperties().size(), 2);
}
} // namespace
