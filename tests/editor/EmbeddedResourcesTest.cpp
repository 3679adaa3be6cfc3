// The images and the Inter faces compiled into the plug-in, and how fonts find the faces.

#include "../../editor/EditorFonts.h"
#include "../../editor/EditorImages.h"
#include "../../editor/FlatPluginLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
// Each listed image must decode to a valid image of exactly the stated pixel size. The role text
// only labels failures.
TEST (EmbeddedResources, EveryImageDecodesAtItsSize)
{
    const struct
    {
        EditorImage image;
        const char* role;
        int width, height;
    } table[] = {
        {EditorImage::background, "background", 1800, 1000},
        {EditorImage::logo, "logo", 97, 76},
        {EditorImage::lampAmber, "lamp amber", 12, 12},
        {EditorImage::lampBrightRed, "lamp bright red", 12, 12},
        {EditorImage::lampDarkRed, "lamp dark red", 12, 12},
        {EditorImage::knob, "knob", 213, 215},
        {EditorImage::cog, "cog normal", 35, 34},
        {EditorImage::cogHover, "cog hover", 35, 34},
        {EditorImage::cogPressed, "cog pressed", 35, 34},
        {EditorImage::dropInactive, "drop target inactive", 123, 123},
        {EditorImage::dropActive, "drop target active", 123, 123},
        {EditorImage::dropPressed, "drop target pressed", 123, 123},
        {EditorImage::presetA, "preset A", 25, 25},
        {EditorImage::presetAActive, "preset A active", 25, 25},
        {EditorImage::presetB, "preset B", 25, 25},
        {EditorImage::presetBActive, "preset B active", 25, 25},
        {EditorImage::presetC, "preset C", 25, 25},
        {EditorImage::presetCActive, "preset C active", 25, 25},
        {EditorImage::savePreset, "save preset", 25, 25},
        {EditorImage::savePresetPressed, "save preset pressed", 25, 25},
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.role);
        const auto image = loadEditorImage (row.image);
        // ASSERT leaves the whole test at the first image that fails to decode, so the rows after
        // it go unchecked.
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), row.width);
        EXPECT_EQ (image.getHeight(), row.height);
        // Shared through the image cache: the same pixels, not a second decode.
        EXPECT_EQ (loadEditorImage (row.image).getPixelData(), image.getPixelData());
    }
}

TEST (EmbeddedResources, LampCentresHaveTheirExactColours)
{
    const struct
    {
        EditorImage image;
        juce::uint32 argb;
    } lamps[] = {{EditorImage::lampAmber, 0xfff5be49},
                 {EditorImage::lampBrightRed, 0xfff50129},
                 {EditorImage::lampDarkRed, 0xff7f2635}};
    for (const auto& lamp : lamps)
    {
        const auto image = loadEditorImage (lamp.image);
        ASSERT_TRUE (image.isValid());
        // Pixels 5 and 6 on each axis are the middle 2×2 block of each 12×12 lamp. std::hex prints
        // the expected colour in hexadecimal when a check fails.
        for (const auto& [x, y] : {std::pair{6, 6}, {5, 5}, {5, 6}, {6, 5}})
            EXPECT_EQ (image.getPixelAt (x, y).getARGB(), lamp.argb)
                << std::hex << lamp.argb << " at " << x << ", " << y;
    }
}

TEST (EmbeddedResources, BothInterFacesLoadFromMemory)
{
    const auto regular = loadInterTypeface();
    const auto bold = loadInterBoldTypeface();
    ASSERT_NE (regular, nullptr);
    ASSERT_NE (bold, nullptr);
    // The two loaders must return distinct faces that share the family name "Inter" and differ in
    // style.
    EXPECT_NE (regular, bold);
    EXPECT_EQ (regular->getName(), "Inter");
    EXPECT_EQ (bold->getName(), "Inter");
    EXPECT_EQ (regular->getStyle(), "Regular");
    EXPECT_EQ (bold->getStyle(), "Bold");
    // Made once per process.
    EXPECT_EQ (loadInterTypeface(), regular);
    EXPECT_EQ (loadInterBoldTypeface(), bold);

    // The faces carry glyphs: the bold one is wider.
    const juce::String sample ("SCAN AUDIO");
    // Both widths are measured at height 20 so they can be compared. More than 50 for ten
    // characters shows that real glyphs were measured, and bold must come out wider.
    const float regularWidth = juce::Font (regular).withHeight (20.0f).getStringWidthFloat (sample);
    const float boldWidth = juce::Font (bold).withHeight (20.0f).getStringWidthFloat (sample);
    EXPECT_GT (regularWidth, 50.0f);
    EXPECT_GT (boldWidth, regularWidth);
}

// The machine has Inter installed, so a lookup by name alone would find the system's
// files: the pointers must be the embedded faces.
TEST (EmbeddedResources, WindowFontsResolveToTheEmbeddedFaces)
{
    const auto regular = loadInterTypeface();
    const auto bold = loadInterBoldTypeface();
    ASSERT_NE (regular, nullptr);
    ASSERT_NE (bold, nullptr);

    FlatPluginLookAndFeel lookAndFeel;
    // Every font below is built after useEmbeddedInter, and each case compares its typeface
    // pointer with one of the two loaded faces.
    lookAndFeel.useEmbeddedInter();

    const struct
    {
        const char* what;
        juce::Font font;
        juce::Typeface* face;
        bool isBold;
    } cases[] = {
        {"interTypeface", interTypeface (9.8f), regular.get(), false},
        {"interFont", interFont (11.5f), bold.get(), true},
        {"interTypeface bolded", interTypeface (13.0f).boldened(), bold.get(), true},
        {"interFont bolded", interFont (24.0f).boldened(), bold.get(), true},
        {"interFont made plain", interFont (11.0f).withStyle (juce::Font::plain), regular.get(), false},
        {"interTypeface at a new height", interTypeface (10.2f).withHeight (26.0f), regular.get(), false},
        {"default font", juce::Font(), regular.get(), false},
        {"default sans-serif", juce::Font (15.0f), regular.get(), false},
        {"default sans-serif bold", juce::Font (15.0f, juce::Font::bold), bold.get(), true},
        {"Inter by name", juce::Font ("Inter", 12.0f, juce::Font::plain), regular.get(), false},
        {"Inter bold by name", juce::Font ("Inter", "Bold", 12.0f), bold.get(), true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (c.font.getTypefacePtr().get(), c.face);
        EXPECT_EQ (c.font.isBold(), c.isBold);
    }
    // Resolving the face leaves the requested height unchanged.
    EXPECT_FLOAT_EQ (interFont (11.5f).getHeight(), 11.5f);
    // Combo box text uses the bold face. A temporary box is enough because only the returned font
    // is compared.
    EXPECT_EQ (lookAndFeel.getComboBoxFont (*std::make_unique<juce::ComboBox>()).getTypefacePtr(), bold);

    // Other families still go to the system.
    EXPECT_NE (consolasFont (13.2f).getTypefacePtr(), regular);
    EXPECT_NE (consolasFont (13.2f).getTypefacePtr(), bold);
    // consolasFont comes back bold even though its face is neither embedded one.
    EXPECT_TRUE (consolasFont (13.2f).isBold());
}

TEST (EmbeddedResources, ASecondWindowClosingLeavesTheFirstOnesFontLookup)
{
    // Each look-and-feel that calls useEmbeddedInter becomes the default while it lives.
    // Destroying a later one hands the default back to the earlier one, and bold sans-serif still
    // reaches the embedded face.
    auto first = std::make_unique<FlatPluginLookAndFeel>();
    first->useEmbeddedInter();
    {
        FlatPluginLookAndFeel second;
        second.useEmbeddedInter();
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &second);
    }
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), first.get());
    EXPECT_EQ (juce::Font (15.0f, juce::Font::bold).getTypefacePtr(), loadInterBoldTypeface());

    // Once the last of them is destroyed, the default look-and-feel is no longer a
    // FlatPluginLookAndFeel.
    first.reset();
    EXPECT_EQ (dynamic_cast<FlatPluginLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}
} // namespace
