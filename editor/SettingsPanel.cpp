/*
 * Builds the settings overlay: a centred box of fixed size over a dimmed window, holding labels, a
 * link and two buttons. The constructor styles every label from one table and wires the buttons.
 * resized places everything at fixed offsets from the box's corner, and paint draws the dim layer
 * and the box. Reset takes two clicks: the first only switches the caption, the second calls
 * onReset. Hiding the panel returns the button to its first state.
 */
#include "SettingsPanel.h"

#include "EditorFonts.h"
#include "EditorText.h"
#include "EditorTheme.h"

namespace
{
// The box keeps this size whatever the window size. In a window smaller than the box, boxBounds
// gives it a negative origin.
constexpr int boxWidth = 690;
constexpr int boxHeight = 510;

const char* const resetCaption = "RESET SETTINGS";
const char* const confirmCaption = "CONFIRM RESET";

// The apostrophe is the typographic one, U+2019.
const char* const aboutLines = "INSERT THE PLUGIN ON YOUR DAW\xe2\x80\x99S MASTER TRACK TO CAPTURE THE FULL MIX.\n"
                               "SCAN DAW PLAYBACK TO CREATE EDITABLE GM DRUM MIDI.\n"
                               "DRAG OR SAVE THE MIDI FOR USE WITH YOUR OWN DRUM INSTRUMENT.";
} // namespace

SettingsPanel::SettingsPanel()
    : websiteLink (websiteCaption, juce::URL (websiteAddress)), resetButton (resetCaption), closeButton ("CLOSE")
{
    // Each row holds the label member, its component ID, text, font height, colour, and whether
    // the heading font replaces the one that styleLabel sets.
    const struct
    {
        juce::Label& label;
        const char* id;
        juce::String text;
        float height;
        juce::Colour colour;
        bool heading;
    } labels[] = {
        {titleLabel, "titleLabel", "TAMBRELO LIVE SETTINGS", 24.0f, theme::lightGrey, true},
        {aboutHeading, "aboutHeading", "ABOUT", 15.0f, theme::lightGrey, true},
        {aboutText, "aboutText", juce::String::fromUTF8 (aboutLines), 13.2f,
         theme::lightGrey.withAlpha ((juce::uint8)250), false},
        {versionLabel, "versionLabel", versionText().toUpperCase() + " | " + pluginFormatName(), 13.0f,
         theme::lightGrey.withAlpha ((juce::uint8)245), false},
        {linksHeading, "linksHeading", "LINKS", 15.0f, theme::lightGrey, true},
        {maintenanceHeading, "maintenanceHeading", "MAINTENANCE", 15.0f, theme::lightGrey, true},
    };
    for (const auto& l : labels)
    {
        l.label.setComponentID (l.id);
        l.label.setText (l.text, juce::dontSendNotification);
        styleLabel (l.label, l.height, l.colour);
        // This runs after styleLabel, so for headings interFont replaces the interTypeface font.
        if (l.heading)
            l.label.setFont (interFont (l.height));
    }
    // styleLabel made every label centred-left; this moves the multi-line about text to the top
    // left instead.
    aboutText.setJustificationType (juce::Justification::topLeft);

    websiteLink.setComponentID ("websiteLink");
    websiteLink.setFont (interFont (13.8f), false, juce::Justification::centredLeft);
    websiteLink.setColour (juce::HyperlinkButton::textColourId, theme::accent);

    resetButton.setComponentID ("resetButton");
    resetButton.onClick = [this] { resetClicked(); };
    closeButton.setComponentID ("closeButton");
    // An empty onClose makes the click do nothing.
    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };

    for (auto* child :
         std::initializer_list<juce::Component*>{&titleLabel, &aboutHeading, &aboutText, &versionLabel, &linksHeading,
                                                 &maintenanceHeading, &websiteLink, &resetButton, &closeButton})
        addAndMakeVisible (child);
}

void SettingsPanel::styleLabel (juce::Label& label, float fontHeight, juce::Colour colour)
{
    label.setColour (juce::Label::textColourId, colour);
    const auto font = interTypeface (fontHeight);
    // The label is refont and repainted only when the font differs, so restyling with the same
    // height causes no repaint.
    if (label.getFont() != font)
    {
        label.setFont (font);
        label.repaint();
    }
    label.setJustificationType (juce::Justification::centredLeft);
}

juce::Rectangle<int> SettingsPanel::boxBounds() const
{
    // Integer division centres the box. A 1000 x 700 window puts its corner at (155, 95).
    return {(getWidth() - boxWidth) / 2, (getHeight() - boxHeight) / 2, boxWidth, boxHeight};
}

void SettingsPanel::resized()
{
    const auto box = boxBounds();
    const int x0 = box.getX();
    const int y0 = box.getY();
    // Rows below the title are 24-pixel labels with a 14-pixel gap between groups. For example,
    // versionLabel ends at 330 and linksHeading starts at 344.
    titleLabel.setBounds (x0 + 30, y0 + 24, 440, 40);
    closeButton.setBounds (x0 + 564, y0 + 24, 96, 40);
    aboutHeading.setBounds (x0 + 30, y0 + 204, 630, 24);
    aboutText.setBounds (x0 + 30, y0 + 228, 630, 78);
    versionLabel.setBounds (x0 + 30, y0 + 306, 630, 24);
    linksHeading.setBounds (x0 + 30, y0 + 344, 630, 24);
    websiteLink.setBounds (x0 + 30, y0 + 368, 630, 24);
    maintenanceHeading.setBounds (x0 + 30, y0 + 406, 630, 24);
    resetButton.setBounds (x0 + 30, y0 + 430, 190, 32);
}

void SettingsPanel::paint (juce::Graphics& g)
{
    // The translucent fill dims the whole window behind the box.
    g.fillAll (juce::Colour (0x6b000000));
    const auto box = boxBounds().toFloat();
    g.setColour (juce::Colour (0xff373737));
    g.fillRoundedRectangle (box, 9.0f);
    g.setColour (theme::lightGrey.withAlpha ((juce::uint8)158));
    // The border is inset by half a pixel so the 1-pixel stroke sits on pixel centres inside the
    // filled box.
    g.drawRoundedRectangle (box.getX() + 0.5f, box.getY() + 0.5f, box.getWidth() - 1.0f, box.getHeight() - 1.0f, 9.0f,
                            1.0f);
}

void SettingsPanel::visibilityChanged()
{
    if (!isVisible())
        disarmReset();
}

void SettingsPanel::resetClicked()
{
    // The first click only arms the button: the caption changes and nothing is reset.
    if (!resetConfirming)
    {
        resetConfirming = true;
        resetButton.setButtonText (confirmCaption);
        return;
    }
    // The button is disarmed before the handler runs, so the next reset again needs two clicks
    // whatever onReset does.
    disarmReset();
    if (onReset)
        onReset();
}

void SettingsPanel::disarmReset()
{
    resetConfirming = false;
    resetButton.setButtonText (resetCaption);
}
