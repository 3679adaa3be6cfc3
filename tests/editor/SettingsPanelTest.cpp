// The settings panel: its texts and layout in the window, what it paints, and the two-step
// reset driven by mouse events.

#include "PaintedImage.h"
#include "SyntheticMouse.h"
#include "ThemeColours.h"

#include "../../editor/EditorFonts.h"
#include "../../editor/SettingsPanel.h"

#include <gtest/gtest.h>

namespace
{
using namespace theme_colours;

// Finds a child of the panel by component ID and casts it to the requested type. A missing ID or a
// child of another type throws with the ID in the message, so the test fails there instead of
// dereferencing null.
template <typename ComponentType> ComponentType& child (SettingsPanel& panel, const char* id)
{
    auto* found = dynamic_cast<ComponentType*> (panel.findChildWithID (id));
    if (found == nullptr)
        throw std::runtime_error (std::string ("no child ") + id);
    return *found;
}

/** The panel over the whole of a window-sized parent, as the editor places it. */
struct PanelInWindow
{
    // Window and panel get the same size at origin (0, 0), so the panel's child bounds read
    // directly as window coordinates. The default is 900 x 500.
    explicit PanelInWindow (int width = 900, int height = 500)
    {
        window.setBounds (0, 0, width, height);
        panel.setBounds (0, 0, width, height);
        window.addAndMakeVisible (panel);
    }
    // Runs before either member is destroyed. Members go in reverse declaration order, so the
    // panel is destroyed ahead of the window; detaching it first keeps the window from listing a
    // child that is already gone.
    ~PanelInWindow() { window.removeChildComponent (&panel); }

    juce::Component window;
    SettingsPanel panel;
};

TEST (SettingsPanel, LayoutInTheWindow)
{
    PanelInWindow w;
    // Each ID with its exact bounds in the 900 x 500 window. Every child must also be visible.
    const struct
    {
        const char* id;
        juce::Rectangle<int> bounds;
    } expected[] = {
        {"titleLabel", {135, 19, 440, 40}},    {"closeButton", {669, 19, 96, 40}},
        {"aboutHeading", {135, 199, 630, 24}}, {"aboutText", {135, 223, 630, 78}},
        {"versionLabel", {135, 301, 630, 24}}, {"linksHeading", {135, 339, 630, 24}},
        {"websiteLink", {135, 363, 630, 24}},  {"maintenanceHeading", {135, 401, 630, 24}},
        {"resetButton", {135, 425, 190, 32}},
    };
    for (const auto& e : expected)
    {
        auto& c = child<juce::Component> (w.panel, e.id);
        EXPECT_EQ (c.getBounds(), e.bounds) << e.id;
        EXPECT_TRUE (c.isVisible()) << e.id;
    }
    // Nine IDs are listed above and nine children are expected, so the panel holds nothing beyond
    // them.
    EXPECT_EQ (w.panel.getNumChildComponents(), 9);

    // The box stays centred in another size: (1000 - 690) / 2 and (600 - 510) / 2.
    w.panel.setBounds (0, 0, 1000, 600);
    // The offsets inside the box do not change. At 900 x 500 the box starts at (105, -5), so the
    // title sits 30 right of it and 24 below. At 1000 x 600 the box starts at (155, 45), which
    // gives (185, 69). The reset button moves by the same (50, 50), from (135, 425) to (185, 475).
    EXPECT_EQ (child<juce::Component> (w.panel, "titleLabel").getPosition(), juce::Point<int> (185, 69));
    EXPECT_EQ (child<juce::Component> (w.panel, "resetButton").getPosition(), juce::Point<int> (185, 475));
}

TEST (SettingsPanel, Texts)
{
    // No window is needed here: only each child's text and style are checked, not its place.
    SettingsPanel panel;
    // Two slightly transparent greys, one for the about text and one for the version label.
    const juce::Colour grey250 = lightGrey.withAlpha ((juce::uint8)250);
    const juce::Colour grey245 = lightGrey.withAlpha ((juce::uint8)245);
    const struct
    {
        const char* id;
        juce::String text;
        juce::Font font;
        juce::Colour colour;
        juce::Justification justification;
    } labels[] = {
        {"titleLabel", "TAMBRELO LIVE SETTINGS", interFont (24.0f), lightGrey, juce::Justification::centredLeft},
        {"aboutHeading", "ABOUT", interFont (15.0f), lightGrey, juce::Justification::centredLeft},
        {"aboutText",
         juce::String::fromUTF8 ("INSERT THE PLUGIN ON YOUR DAW\xe2\x80\x99S MASTER TRACK TO CAPTURE THE FULL MIX.\n"
                                 "SCAN DAW PLAYBACK TO CREATE EDITABLE GM DRUM MIDI.\n"
                                 "DRAG OR SAVE THE MIDI FOR USE WITH YOUR OWN DRUM INSTRUMENT."),
         interTypeface (13.2f), grey250, juce::Justification::topLeft},
        {"versionLabel", "VERSION 2.0.1 | VST3", interTypeface (13.0f), grey245, juce::Justification::centredLeft},
        {"linksHeading", "LINKS", interFont (15.0f), lightGrey, juce::Justification::centredLeft},
        {"maintenanceHeading", "MAINTENANCE", interFont (15.0f), lightGrey, juce::Justification::centredLeft},
    };
    for (const auto& l : labels)
    {
        SCOPED_TRACE (l.id);
        auto& label = child<juce::Label> (panel, l.id);
        EXPECT_EQ (label.getText(), l.text);
        // Fonts are compared with operator==, and the actual font's description is printed on
        // failure.
        EXPECT_TRUE (label.getFont() == l.font) << label.getFont().toString();
        EXPECT_EQ (label.findColour (juce::Label::textColourId), l.colour);
        EXPECT_EQ (label.getJustificationType(), l.justification);
        EXPECT_FALSE (label.isEditable());
    }
    // The about text's apostrophe is the typographic one.
    EXPECT_TRUE (child<juce::Label> (panel, "aboutText").getText().containsChar ((juce::juce_wchar)0x2019));
    EXPECT_FALSE (child<juce::Label> (panel, "aboutText").getText().containsChar ('\''));

    auto& link = child<juce::HyperlinkButton> (panel, "websiteLink");
    EXPECT_EQ (link.getButtonText(), "OPEN WWW.EXAMPLE.COM/TAMBRELO-LIVE");
    // toString (false) leaves out URL parameters, so only the address itself is compared.
    EXPECT_EQ (link.getURL().toString (false), "https://www.example.com/tambrelo-live");
    EXPECT_EQ (link.findColour (juce::HyperlinkButton::textColourId), accent);

    EXPECT_EQ (child<juce::TextButton> (panel, "resetButton").getButtonText(), "RESET SETTINGS");
    EXPECT_EQ (child<juce::TextButton> (panel, "closeButton").getButtonText(), "CLOSE");
}

// The whole window dimmed; the box filled and outlined, overhanging the top and bottom.
TEST (SettingsPanel, PaintDimsTheWindowUnderItsBox)
{
    // The window is painted in the colour given as behind, so the dim colour is that grey under
    // black.
    PanelInWindow w;
    const juce::Colour behind (0xff808080);
    const auto image = paintedImage (w.panel, behind);
    const juce::Colour boxFill (0xff373737);
    const auto dim = over (behind, juce::Colours::black, 107);
    const auto outline = over (boxFill, lightGrey, 158);
    const struct
    {
        int x, y;
        juce::Colour colour;
    } samples[] = {
        {50, 250, dim},      {104, 250, dim},   {105, 250, outline}, {106, 250, boxFill},
        {300, 150, boxFill}, {300, 0, boxFill}, {300, 499, boxFill}, {794, 250, outline},
        {795, 250, dim},     {850, 20, dim},    {793, 100, boxFill},
    };
    // The box spans x 105 to 794, which is 690 pixels, matching (900 - 690) / 2 = 105. Its outline
    // is the single pixel column at each edge, with dim just outside. y 0 and y 499 are still box
    // fill because the box runs from -5 to 505, past the window. A tolerance of 1 per channel
    // absorbs blend rounding.
    for (const auto& s : samples)
        EXPECT_TRUE (colourNear (image.getPixelAt (s.x, s.y), s.colour, 1)) << s.x << ", " << s.y;
}

/** Steps: "reset" and "close" click those buttons with mouse events, "hide" and "show" set
    the panel's visibility as the editor's handlers do. */
struct ResetCase
{
    const char* what;
    // When false, onReset and onClose stay unset, so the buttons run against empty callbacks.
    bool handlers;
    // Space-separated steps. Each of the three strings below has exactly one character per step.
    const char* steps;
    const char* captions; // after each step: R "RESET SETTINGS", C "CONFIRM RESET"
    const char* resets;   // onReset calls after each step
    const char* visible;  // after each step: 1 shown, 0 hidden
};

// Each case replays its steps on a fresh panel and records caption, reset count and visibility
// after every step. It then compares whole strings, so a failure shows the entire sequence. In the
// first case the clicks give C/0, R/1, C/1, R/2: the first click arms, the second resets and
// disarms.
TEST (SettingsPanel, TwoStepReset)
{
    const ResetCase cases[] = {
        {"first click asks, second resets", true, "reset reset reset reset", "CRCR", "0112", "1111"},
        {"close and reopen disarms", true, "reset close show reset reset", "CRRCR", "00001", "10111"},
        {"hidden some other way disarms", true, "reset hide show reset", "CRRC", "0000", "1011"},
        {"close while idle", true, "close show reset", "RRC", "000", "011"},
        {"no handlers: caption only, close does nothing", false, "reset reset close reset", "CRRC", "0000", "1111"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PanelInWindow w;
        int resets = 0;
        if (c.handlers)
        {
            w.panel.onReset = [&] { ++resets; };
            // Stands in for the editor's handler, which hides the panel. In the no-handler case
            // the panel stays visible after close, giving "1111".
            w.panel.onClose = [&] { w.panel.setVisible (false); };
        }
        auto& resetButton = child<juce::TextButton> (w.panel, "resetButton");
        auto& closeButton = child<juce::TextButton> (w.panel, "closeButton");

        juce::String captions, resetCounts, shown;
        for (const auto& step : juce::StringArray::fromTokens (c.steps, " ", ""))
        {
            if (step == "reset" || step == "close")
            {
                // A full enter, press, release and exit at (20, 10) lies inside both buttons (190
                // x 32 and 96 x 40), so each button sees a real click.
                SyntheticMouse mouse (step == "reset" ? resetButton : closeButton);
                mouse.enter();
                mouse.down ({20.0f, 10.0f});
                mouse.up ({20.0f, 10.0f});
                mouse.exit();
            }
            else
                w.panel.setVisible (step == "show");
            const auto caption = resetButton.getButtonText();
            // Any other caption fails here, so the C/R encoding below never hides an unexpected
            // text.
            EXPECT_TRUE (caption == "RESET SETTINGS" || caption == "CONFIRM RESET") << caption;
            captions << (caption == "CONFIRM RESET" ? "C" : "R");
            resetCounts << juce::String (resets);
            shown << (w.panel.isVisible() ? "1" : "0");
        }
        EXPECT_EQ (captions, juce::String (c.captions)) << c.steps;
        EXPECT_EQ (resetCounts, juce::String (c.resets)) << c.steps;
        EXPECT_EQ (shown, juce::String (c.visible)) << c.steps;
    }
}
} // namespace
