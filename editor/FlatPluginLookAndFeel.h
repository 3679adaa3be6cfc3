#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Draws the window's style box and knobs flat in the accent colour, and resolves the
    window's fonts to the embedded Inter faces. Message thread. */
class FlatPluginLookAndFeel : public juce::LookAndFeel_V4
{
public:
    FlatPluginLookAndFeel() = default;
    ~FlatPluginLookAndFeel() override;

    /** The knob face, stretched over each knob; without one the knob draws a grey disc. */
    void setKnobImage (juce::Image image);

    /** Makes the embedded Inter this look-and-feel's default sans-serif typeface, and this
        look-and-feel the process-wide default that the framework asks for every font's
        typeface, until it is destroyed. Without that, a font that changes style, or any
        default font, would take the system's faces by name. */
    void useEmbeddedInter();

    /** The point at the knob angle of a 0..10 value: 0 lower left, 5 straight up, 10
        lower right, over 270 degrees clockwise. */
    static juce::Point<float> knobPointForValue (juce::Point<float> centre, float value, float radius);

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    /** "Inter" and, once Inter is the default sans-serif typeface, the default fonts map to
        the embedded faces by weight; everything else goes to the framework. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

private:
    juce::Image knobImage;
    bool isFontLookup = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlatPluginLookAndFeel)
};

/** Sets the knob's end captions ("liveMinimumLabel", "liveMaximumLabel") that the knob
    drawing shows, repainting it when either changed. */
void setKnobCaptions (juce::Component& knob, const juce::String& minimumCaption, const juce::String& maximumCaption);

/** The flat box of the style box and the text buttons: (0.5, 0.5, w - 1, h - 1) filled, then
    outlined 0.55 pixels thick along its inside. */
void drawFlatBox (juce::Graphics& g, int width, int height, juce::Colour fill, juce::Colour outline);
