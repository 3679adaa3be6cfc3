#pragma once

#include <juce_graphics/juce_graphics.h>

/** The images compiled into the plug-in, by the role they play in the window. */
enum class EditorImage
{
    background,
    logo,
    lampAmber,
    lampBrightRed,
    lampDarkRed,
    knob,
    cog,
    cogHover,
    cogPressed,
    dropInactive,
    dropActive,
    dropPressed,
    presetA,
    presetAActive,
    presetB,
    presetBActive,
    presetC,
    presetCActive,
    savePreset,
    savePresetPressed
};

/** Decoded once per process through the framework's image cache, which keys it by the
    data's address; an invalid image when the data does not decode. Message thread. */
juce::Image loadEditorImage (EditorImage image);
