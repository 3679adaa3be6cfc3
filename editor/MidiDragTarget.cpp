/*
 * Holds one MIDI file and a blink state, and derives readiness from both, asking the file system
 * on every check. Cursor, paint and the mouse handlers all follow isReady. A ready press followed
 * by a drag of at least dragThreshold pixels calls onDragStart once.
 */
#include "MidiDragTarget.h"

#include "EditorTheme.h"

void MidiDragTarget::setFile (const juce::File& newFile)
{
    file = newFile;
    updateCursor();
    repaint();
}

void MidiDragTarget::setBlink (bool mode, bool phase)
{
    // The window switches the blink off at every refresh without a file.
    const bool changed = mode != blinkMode || phase != blinkPhase;
    blinkMode = mode;
    blinkPhase = phase;
    // The cursor is re-derived even when nothing changed here, which picks up a file that appeared
    // or vanished since the last call.
    updateCursor();
    if (changed)
        repaint();
}

void MidiDragTarget::setImages (juce::Image inactive, juce::Image active, juce::Image pressedDown)
{
    inactiveImage = std::move (inactive);
    activeImage = std::move (active);
    pressedImage = std::move (pressedDown);
    repaint();
}

bool MidiDragTarget::hasFile() const
{
    return file.existsAsFile();
}

bool MidiDragTarget::isReady() const
{
    // On the off phase of a blink the target refuses presses and drags even though the file
    // exists.
    return hasFile() && (!blinkMode || blinkPhase);
}

// Only here: a file that goes away later keeps the cursor until the next call.
void MidiDragTarget::updateCursor()
{
    setMouseCursor (isReady() ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void MidiDragTarget::mouseEnter (const juce::MouseEvent&) {}

void MidiDragTarget::mouseExit (const juce::MouseEvent&)
{
    // Leaving while the button is held drops the pressed image.
    pressed = false;
    repaint();
}

void MidiDragTarget::mouseDown (const juce::MouseEvent&)
{
    if (!isReady())
        return;
    // Cleared at each ready press so that the next gesture can fire onDragStart again.
    dragStarted = false;
    pressed = true;
    repaint();
}

void MidiDragTarget::mouseDrag (const juce::MouseEvent& e)
{
    if (!isReady() || dragStarted || e.getDistanceFromDragStart() < dragThreshold)
        return;
    dragStarted = true;
    if (onDragStart)
        onDragStart();
}

void MidiDragTarget::mouseUp (const juce::MouseEvent&)
{
    // Cleared on every release, ready or not.
    pressed = false;
    repaint();
}

void MidiDragTarget::paint (juce::Graphics& g)
{
    const bool ready = isReady();
    // Falls back to the active image when no valid pressed image was given, and to text below when
    // the chosen image itself is invalid.
    const juce::Image& image = ready && pressed && pressedImage.isValid() ? pressedImage
                               : ready                                    ? activeImage
                                                                          : inactiveImage;
    if (image.isValid())
    {
        g.drawImage (image, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
        return;
    }
    g.setColour (ready ? theme::accent : theme::grey);
    g.drawText ("Drag MIDI to DAW", getLocalBounds(), juce::Justification::centred, true);
}
