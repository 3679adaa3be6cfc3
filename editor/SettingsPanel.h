#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The full-window overlay behind the settings cog: a dimmed window under a box with the
    title, how to use the plug-in, the version, the web link, a two-step reset and CLOSE.
    It keeps no settings: closing and resetting go to the editor through the handlers.
    Message thread. */
class SettingsPanel : public juce::Component
{
public:
    SettingsPanel();

    /** CLOSE was clicked; the editor hides the panel. */
    std::function<void()> onClose;
    /** The second, confirming click of the reset button. */
    std::function<void()> onReset;

    /** Where the link leads, and its caption. */
    static constexpr const char* websiteAddress = "https://www.example.com/tambrelo-live";
    static constexpr const char* websiteCaption = "OPEN WWW.EXAMPLE.COM/TAMBRELO-LIVE";

    void paint (juce::Graphics&) override;
    void resized() override;
    /** Hiding the panel disarms the reset: the reset deletes the kept MIDI, and a first
        click left from an earlier visit must not make one stray click a reset. */
    void visibilityChanged() override;

private:
    static void styleLabel (juce::Label& label, float fontHeight, juce::Colour colour);
    void resetClicked();
    void disarmReset();
    juce::Rectangle<int> boxBounds() const;

    juce::Label titleLabel;
    juce::Label aboutHeading;
    juce::Label aboutText;
    juce::Label versionLabel;
    juce::Label linksHeading;
    juce::Label maintenanceHeading;
    juce::HyperlinkButton websiteLink;
    juce::TextButton resetButton;
    juce::TextButton closeButton;
    bool resetConfirming = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPanel)
};
