// The scan, outline and image buttons: tables of mouse sequences with the handler calls
// and the look after every step, and the image placement.

#include "PaintedImage.h"
#include "SyntheticMouse.h"
#include "ThemeColours.h"

#include "../../editor/CustomButtons.h"

#include <gtest/gtest.h>

namespace
{
using namespace theme_colours;

// The flat box: pixel (3, 3) lies inside the fill and clear of outline and caption; the
// top edge's outline covers half of row 0.
bool filled (const juce::Image& image)
{
    return colourNear (image.getPixelAt (3, 3), over (background, accent, 26), 2);
}

bool clear (const juce::Image& image)
{
    return colourNear (image.getPixelAt (3, 3), background, 0);
}

int outlineAlpha (const juce::Image& image)
{
    // Half the pixel is covered, so the blend shows half the outline's alpha.
    return juce::roundToInt (2.0f * (float)image.getPixelAt (image.getWidth() / 2, 0).getGreen() * 255.0f /
                             (float)accent.getGreen());
}

// The brightest green in the caption's area: full accent where a stroke covers a pixel.
int captionGreen (const juce::Image& image)
{
    int best = 0;
    for (int y = 5; y < image.getHeight() - 5; ++y)
        for (int x = 10; x < image.getWidth() - 10; ++x)
            best = juce::jmax (best, (int)image.getPixelAt (x, y).getGreen());
    return best;
}

TEST (ScanButton, FiresOnceAtThePressWhateverTheRelease)
{
    const MouseCase cases[] = {
        {"enter down up exit", "0111", "FFF."},
        {"down up", "11", "F."},
        {"enter down up@200,10", "011", "FFF"},
        {"enter down exit up@200,10", "0111", "FF.."},
        {"enter down up down up", "01122", "FFFFF"},
        {"down disable up", "111", "FF."},
        // Disabled presses do nothing, but the hover still shows: no enablement test there.
        {"disable enter down up exit", "00000", ".FFF."},
        {"disableParent down up enableParent down", "00001", "....F"},
    };
    for (const auto& c : cases)
    {
        ScanButton button;
        button.setBounds (0, 0, 104, 30);
        int calls = 0;
        button.onClick = [&calls] { ++calls; };
        expectMouseScript (button, c.script, c.calls, c.looks, calls,
                           [&button]
                           {
                               const auto image = paintedImage (button, background);
                               return filled (image) ? 'F' : clear (image) ? '.' : '?';
                           });
    }
}

TEST (ScanButton, EmptyCaptionReadsScanAudio)
{
    ScanButton button;
    EXPECT_EQ (button.getText(), "SCAN AUDIO");
    for (const char* text : {"CANCEL SCAN", "STOP CAPTURE", "CANCEL"})
    {
        button.setText (text);
        EXPECT_EQ (button.getText(), text);
    }
    button.setText ({});
    EXPECT_EQ (button.getText(), "SCAN AUDIO");

    button.setBounds (0, 0, 104, 30);
    const auto image = paintedImage (button, background);
    EXPECT_GE (captionGreen (image), accent.getGreen() - 2);
    EXPECT_EQ (outlineAlpha (image) / 16, 255 / 16);
}

TEST (OutlineButton, FiresOnAReleaseInsideWhileEnabled)
{
    // 'F' highlighted, '.' plain, 'x' drawn disabled (faint outline and caption, no fill).
    const MouseCase cases[] = {
        {"enter down up", "001", "FFF"},
        {"down up", "01", "F."},
        {"enter down exit up@200,10", "0000", "FF.."},
        {"enter down up@104,10", "000", "FFF"},
        {"enter down up@10,31", "000", "FFF"},
        {"enter down up@-1,10", "000", "FFF"},
        {"enter down up@103,30", "001", "FFF"},
        {"disable enter down up", "0000", "xxxx"},
        // Disabling under the pointer drops the highlight at once; it stays off until the
        // pointer enters again.
        {"enter disable enable enter", "0000", "Fx.F"},
        {"enter down disable up", "0000", "FFxx"},
        {"enter down disable enable up", "00000", "FFx.."},
        {"disableParent enter down up enableParent", "00000", "xxxx."},
    };
    for (const auto& c : cases)
    {
        OutlineButton button;
        button.setBounds (0, 0, 104, 31);
        button.setText ("REGENERATE MIDI");
        int calls = 0;
        button.onClick = [&calls] { ++calls; };
        expectMouseScript (button, c.script, c.calls, c.looks, calls,
                           [&button]
                           {
                               const auto image = paintedImage (button, background);
                               const int outline = outlineAlpha (image);
                               const int caption = captionGreen (image);
                               if (outline > 200 && caption >= accent.getGreen() - 2)
                                   return filled (image) ? 'F' : clear (image) ? '.' : '?';
                               // Outline at alpha 46, caption at 61: neither reaches a quarter.
                               if (outline < 64 && caption < accent.getGreen() / 4 && clear (image))
                                   return 'x';
                               return '?';
                           });
    }
}

// Solid images, one colour per role, told apart by the button's centre pixel. Without
// images the frame shows on the left edge: solid or at alpha 115.
const juce::Colour normalColour (0xffc02020), activeColour (0xff20c020), hoverColour (0xff2020c0),
    downColour (0xffc0c020);

juce::Image buttonImage (juce::Colour colour)
{
    return solidImage (colour, 25, 25);
}

char presetLook (PresetIconButton& button)
{
    const auto image = paintedImage (button, background);
    const auto centre = image.getPixelAt (button.getWidth() / 2, button.getHeight() / 2);
    const std::pair<juce::Colour, char> roles[] = {
        {normalColour, 'n'}, {activeColour, 'a'}, {hoverColour, 'h'}, {downColour, 'd'}};
    for (const auto& [colour, letter] : roles)
        if (colourNear (centre, colour, 2))
            return letter;
    if (!colourNear (centre, background, 0))
        return '?';
    const auto edge = image.getPixelAt (0, button.getHeight() / 2);
    if (colourNear (edge, lightGrey, 1))
        return 'O';
    if (colourNear (edge, over (background, lightGrey, 115), 1))
        return 'o';
    return '?';
}

enum class Images
{
    none,
    toggle,
    three
};

TEST (PresetIconButton, FiresOnAReleaseInsideAndShowsTheImageOfItsState)
{
    const struct
    {
        Images images;
        bool selectedFirst;
        MouseCase mouse;
    } cases[] = {
        // Presets: the active image while selected or pressed; the hover has no image.
        {Images::toggle, false, {"enter down up exit", "0011", "nann"}},
        {Images::toggle, true, {"enter down up exit", "0011", "aaaa"}},
        {Images::toggle, false, {"down exit up", "000", "ann"}},
        {Images::toggle, false, {"down up@13,5", "00", "an"}},
        {Images::toggle, false, {"down drag@40,40 up@40,40", "000", "aan"}},
        // No enablement test: a disabled image button still clicks.
        {Images::toggle, false, {"disable down up", "001", "nan"}},
        {Images::toggle, false, {"disableParent enter down up", "0001", "nnan"}},
        // The cog: pressed only while the press lasts inside, hover while over it.
        {Images::three, false, {"enter down up exit", "0011", "hdhn"}},
        {Images::three, false, {"enter down exit up", "0000", "hdnn"}},
        {Images::three, false, {"down up", "01", "dn"}},
        {Images::three, true, {"enter exit", "00", "hn"}},
        // Without images: a faint frame, solid while selected or pressed.
        {Images::none, false, {"enter down up exit", "0011", "oOoo"}},
        {Images::none, true, {"enter down up", "001", "OOO"}},
    };
    for (const auto& c : cases)
    {
        PresetIconButton button;
        button.setBounds (0, 0, c.images == Images::three ? 18 : 13, c.images == Images::three ? 17 : 13);
        if (c.images == Images::toggle)
            button.setToggleImages (buttonImage (normalColour), buttonImage (activeColour));
        else if (c.images == Images::three)
            button.setImages (solidImage (normalColour, 35, 34), solidImage (hoverColour, 35, 34),
                              solidImage (downColour, 35, 34));
        button.setSelected (c.selectedFirst);
        int calls = 0;
        button.onClick = [&calls] { ++calls; };
        SCOPED_TRACE (c.selectedFirst ? "selected" : "not selected");
        expectMouseScript (button, c.mouse.script, c.mouse.calls, c.mouse.looks, calls,
                           [&button] { return presetLook (button); });
    }
}

TEST (PresetIconButton, ImageSettersClearTheStateAndGiveThePointingHand)
{
    PresetIconButton button;
    button.setBounds (0, 0, 13, 13);
    EXPECT_NE (button.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    button.setSelected (true);
    button.setToggleImages (buttonImage (normalColour), buttonImage (activeColour));
    EXPECT_FALSE (button.isSelected());
    EXPECT_EQ (button.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    button.setSelected (true);
    EXPECT_EQ (presetLook (button), 'a');

    // Three images replace the active one: selection no longer shows.
    button.setImages (buttonImage (normalColour), buttonImage (hoverColour), buttonImage (downColour));
    EXPECT_FALSE (button.isSelected());
    button.setSelected (true);
    EXPECT_EQ (presetLook (button), 'n');

    // And two images again drop the hover and pressed ones.
    button.setToggleImages (buttonImage (normalColour), {});
    SyntheticMouse mouse (button);
    mouse.enter();
    mouse.down ({5.0f, 5.0f});
    EXPECT_EQ (presetLook (button), 'n');

    OutlineButton outline;
    outline.setText ("SAVE MIDI...");
    EXPECT_EQ (outline.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}

// The image keeps its aspect ratio, scaled to fit and centred.
TEST (PresetIconButton, ImageIsFittedAndCentred)
{
    const struct
    {
        int iw, ih, w, h;
        std::vector<juce::Point<int>> inside, outside;
    } cases[] = {
        // 40 x 10 into 20 x 20: scale 0.5, drawn at (0, 7.5, 20, 5).
        {40, 10, 20, 20, {{0, 9}, {10, 8}, {19, 11}}, {{10, 6}, {10, 13}, {10, 2}, {0, 18}}},
        // 10 x 40 into 20 x 20: drawn at (7.5, 0, 5, 20).
        {10, 40, 20, 20, {{8, 0}, {10, 10}, {11, 19}}, {{6, 10}, {13, 10}, {2, 2}}},
        // 5 x 5 into 20 x 20: scaled up four times over the whole button.
        {5, 5, 20, 20, {{0, 0}, {19, 19}, {10, 10}, {0, 19}}, {}},
        // The cog's 35 x 34 into 18 x 17: scale 0.5, drawn at (0.25, 0, 17.5, 17).
        {35, 34, 18, 17, {{1, 0}, {9, 8}, {16, 16}}, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.iw) + " x " + juce::String (c.ih));
        PresetIconButton button;
        button.setBounds (0, 0, c.w, c.h);
        button.setToggleImages (solidImage (normalColour, c.iw, c.ih), {});
        const auto image = paintedImage (button, background);
        for (const auto& p : c.inside)
            EXPECT_TRUE (colourNear (image.getPixelAt (p.x, p.y), normalColour, 2)) << p.toString();
        for (const auto& p : c.outside)
            EXPECT_TRUE (colourNear (image.getPixelAt (p.x, p.y), background, 0)) << p.toString();
    }
}
} // namespace
