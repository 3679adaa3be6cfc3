#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** A component painted into an opaque image over a solid background, as a window shows it. */
inline juce::Image paintedImage (juce::Component& component, juce::Colour background = juce::Colours::black)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (component.getWidth(), 1), juce::jmax (component.getHeight(), 1),
                       true);
    juce::Graphics g (image);
    g.fillAll (background);
    component.paintEntireComponent (g, false);
    return image;
}

/** Colour channels within a tolerance, for pixels that blending or resampling may shift. */
inline ::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected, int tolerance)
{
    const int d = juce::jmax (
        std::abs (actual.getRed() - expected.getRed()), std::abs (actual.getGreen() - expected.getGreen()),
        std::abs (actual.getBlue() - expected.getBlue()), std::abs (actual.getAlpha() - expected.getAlpha()));
    if (d <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "colour " << actual.toDisplayString (true) << ", expected "
                                         << expected.toDisplayString (true) << " within " << tolerance;
}

/** A colour at alpha a over an opaque background, as an 8-bit renderer blends it. */
inline juce::Colour over (juce::Colour background, juce::Colour colour, int alpha)
{
    return background.interpolatedWith (colour.withAlpha (1.0f), (float)alpha / 255.0f);
}

/** An image of one colour. */
inline juce::Image solidImage (juce::Colour colour, int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, false);
    image.clear (image.getBounds(), colour);
    return image;
}
