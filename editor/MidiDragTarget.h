#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The square the user drags the generated MIDI file from. It knows one file, shows
    whether it is ready and reports the start of a drag gesture through onDragStart; the
    editor's handler makes the drag copy and starts the file drag. Message thread; every
    mouse event and paint asks the file system about the file afresh. */
class MidiDragTarget : public juce::Component
{
public:
    MidiDragTarget() = default;

    void setFile (const juce::File& newFile);
    /** In blink mode readiness follows the phase, so the target flashes after a
        regeneration. */
    void setBlink (bool mode, bool phase);
    void setImages (juce::Image inactive, juce::Image active, juce::Image pressedDown);

    /** The file exists (not a directory) and, while blinking, the phase is on. */
    bool isReady() const;
    /** The file exists and is not a directory, whatever the blink. */
    bool hasFile() const;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Once per press, at the first drag event 5 pixels (rounded) from the press point. */
    std::function<void()> onDragStart;

    static constexpr int dragThreshold = 5;

private:
    void updateCursor();

    juce::File file;
    juce::Image inactiveImage;
    juce::Image activeImage;
    juce::Image pressedImage;
    bool dragStarted = false;
    bool pressed = false;
    bool blinkMode = false;
    bool blinkPhase = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiDragTarget)
};
