#pragma once

#include <juce_graphics/juce_graphics.h>

/** The window's colours, shared by every component. */
namespace theme
{
inline const juce::Colour accent{0xff06bec2};
inline const juce::Colour deepTeal{0xff32807f};
inline const juce::Colour lightGrey{0xffe8e8e8};
inline const juce::Colour grey{0xff888888};
inline const juce::Colour transparent{0x00000000};
/** The window's help line while the mouse is over nothing that explains itself. */
inline const juce::String hintText{"SCAN AUDIO, PLAY YOUR SONG, THEN DRAG OR SAVE MIDI."};
} // namespace theme
