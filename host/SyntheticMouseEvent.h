#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tambrelo::host
{

/** A mouse event from the framework's main mouse source at a point of the target, for
    handing straight to its mouse handlers: the screenshot sheets show pressed and hovered
    states with these, and the window tests drive the components with them. */
inline juce::MouseEvent syntheticMouseEvent (juce::Component& target, juce::Point<float> position,
                                             juce::Point<float> downPosition, bool buttonDown, bool dragged)
{
    using Source = juce::MouseInputSource;
    return juce::MouseEvent (
        juce::Desktop::getInstance().getMainMouseSource(), position,
        buttonDown ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys(),
        Source::defaultPressure, Source::defaultOrientation, Source::defaultRotation, Source::defaultTiltX,
        Source::defaultTiltY, &target, &target, juce::Time(), downPosition, juce::Time(), 1, dragged);
}

} // namespace tambrelo::host
