#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The window's buttons. Each derives from juce::Component rather than the framework's
    buttons, draws flat in the accent colour and decides itself when a click counts; a
    click reaches the editor through onClick, which may be empty. Message thread. */

/** The scan / cancel / stop-capture button. It fires on the press, once per press, so
    that stopping a capture does not wait for the release. */
class ScanButton : public juce::Component
{
public:
    ScanButton() = default;

    /** An empty caption shows "SCAN AUDIO". */
    void setText (const juce::String& newText);
    const juce::String& getText() const noexcept { return text; }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    std::function<void()> onClick;

private:
    juce::String text{"SCAN AUDIO"};
    bool pressed = false;
    bool hovered = false;
    bool firedOnPress = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScanButton)
};

/** A text button drawn as a thin outlined box. It fires on a release inside, and only
    while enabled; any change of enablement drops a press in progress and the hover. */
class OutlineButton : public juce::Component
{
public:
    OutlineButton() = default;

    void setText (const juce::String& newText);
    const juce::String& getText() const noexcept { return text; }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void enablementChanged() override;
    void paint (juce::Graphics&) override;

    std::function<void()> onClick;

private:
    juce::String text;
    bool pressed = false;
    bool hovered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutlineButton)
};

/** An image button: the settings cog with normal, hover and pressed images, or a preset
    button with a normal image and an active one shown while selected or pressed. Fires
    on a release inside, whether or not it is enabled. */
class PresetIconButton : public juce::Component
{
public:
    PresetIconButton() = default;

    /** Three-image mode; clears the selection, the press and the hover. */
    void setImages (juce::Image normal, juce::Image hover, juce::Image down);
    /** Two-image mode; clears the selection, the press and the hover. */
    void setToggleImages (juce::Image normal, juce::Image active);

    /** The highlighted slot of a preset group; survives presses. */
    void setSelected (bool shouldBeSelected);
    bool isSelected() const noexcept { return selected; }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    std::function<void()> onClick;

private:
    juce::Image normalImage;
    juce::Image activeImage;
    juce::Image hoverImage;
    juce::Image downImage;
    bool selected = false;
    bool pressed = false;
    bool hovered = false;
    bool threeImageMode = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetIconButton)
};
