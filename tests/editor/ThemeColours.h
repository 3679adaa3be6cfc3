#pragma once

#include <juce_graphics/juce_graphics.h>

/** The window's colours written out here rather than taken from the editor's theme, so that
    a changed theme shows in the tests. */
namespace theme_colours
{
inline const juce::Colour background (0xff000000);
inline const juce::Colour accent (0xff06bec2);
inline const juce::Colour deepTeal (0xff32807f);
inline const juce::Colour lightGrey (0xffe8e8e8);
inline const juce::Colour grey (0xff888888);
} // namespace theme_colours
