/*
 * Draws the plug-in's flat combo boxes and image knobs, and makes the embedded Inter faces the
 * fonts the windows resolve. useEmbeddedInter pushes the look-and-feel onto a process-wide stack
 * and makes it the default. getTypefaceForFont then swaps in the regular or bold Inter face, and
 * the destructor pops the entry and hands the default back to the previous one. Knob end captions
 * travel as component properties: setKnobCaptions writes them, and drawRotarySlider reads them
 * back with "-10" and "10" as fallbacks.
 */
#include "FlatPluginLookAndFeel.h"

#include "EditorFonts.h"
#include "EditorText.h"
#include "EditorTheme.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// Property keys written by setKnobCaptions and read back in drawRotarySlider through propertyText.
const juce::Identifier minimumLabelProperty{"liveMinimumLabel"};
const juce::Identifier maximumLabelProperty{"liveMaximumLabel"};

/** Look-and-feels that made themselves the font lookup, the latest last. When one goes, the
    one before it takes over, so a second window closing leaves the first one's fonts. */
std::vector<FlatPluginLookAndFeel*>& fontLookups()
{
    static std::vector<FlatPluginLookAndFeel*> lookups;
    return lookups;
}

juce::String propertyText (const juce::Component& component, const juce::Identifier& name, const char* fallback)
{
    // Returns the stored var as text when the property exists, else the fallback, so an unset
    // caption draws the default end label.
    if (const auto* value = component.getProperties().getVarPointer (name))
        return value->toString();
    return fallback;
}
} // namespace

FlatPluginLookAndFeel::~FlatPluginLookAndFeel()
{
    knobImage = {};
    if (!isFontLookup)
        return;
    auto& lookups = fontLookups();
    // Removes this entry wherever it sits in the stack, not only from the top, so windows may
    // close in any order.
    lookups.erase (std::remove (lookups.begin(), lookups.end(), this), lookups.end());
    // Only the current default is replaced. The newest remaining entry takes over, or the
    // framework's own default when none is left.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == this)
        juce::LookAndFeel::setDefaultLookAndFeel (lookups.empty() ? nullptr : lookups.back());
    // Faces cached while this object answered font lookups would otherwise outlive it.
    juce::Typeface::clearTypefaceCache();
}

void FlatPluginLookAndFeel::setKnobImage (juce::Image image)
{
    knobImage = std::move (image);
}

void FlatPluginLookAndFeel::useEmbeddedInter()
{
    // When the embedded face fails to load, the default sans-serif typeface stays as it was, but
    // the object still becomes the default look-and-feel.
    if (auto face = loadInterTypeface())
        setDefaultSansSerifTypeface (face);
    // A second call pushes nothing, so the object keeps its original place in the stack.
    if (!isFontLookup)
    {
        fontLookups().push_back (this);
        isFontLookup = true;
    }
    juce::LookAndFeel::setDefaultLookAndFeel (this);
    // Faces cached before now were found by another look-and-feel.
    juce::Typeface::clearTypefaceCache();
}

juce::Typeface::Ptr FlatPluginLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    const auto regular = loadInterTypeface();
    const auto bold = loadInterBoldTypeface();
    const auto embedded = font.isBold() ? bold : regular;
    const auto name = font.getTypefaceName();

    // A font that names the regular embedded face gets the regular or bold face by its bold flag
    // alone, without asking the base class. Both checks need the regular face, because its name is
    // the key.
    if (embedded != nullptr && regular != nullptr && name == regular->getName())
        return embedded;

    // Otherwise the base class resolves the font. For the default sans-serif name that yields the
    // regular face set by useEmbeddedInter, which is swapped for bold when the font is bold.
    auto face = juce::LookAndFeel_V4::getTypefaceForFont (font);
    if (embedded != nullptr && name == juce::Font::getDefaultSansSerifFontName() && face == regular)
        return embedded;
    return face;
}

juce::Point<float> FlatPluginLookAndFeel::knobPointForValue (juce::Point<float> centre, float value, float radius)
{
    // Values 0..10 map to -135..+135 degrees from straight up, clockwise on screen. Value 5 gives
    // 0 degrees, the point directly above the centre; value 10 gives 135 degrees, down and to the
    // right. Values outside 0..10 clamp to the ends.
    const float degrees = juce::jlimit (0.0f, 1.0f, value / 10.0f) * 270.0f - 135.0f;
    const float a = juce::degreesToRadians (degrees);
    return {centre.x + std::sin (a) * radius, centre.y - std::cos (a) * radius};
}

void FlatPluginLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int, int, int,
                                          int, juce::ComboBox&)
{
    // A pressed box fills with the accent colour at alpha 31 of 255.
    drawFlatBox (g, width, height, isButtonDown ? theme::accent.withAlpha ((juce::uint8)31) : theme::transparent,
                 theme::accent);
    g.setColour (theme::accent);

    const float w = (float)width;
    const float mid = (float)height * 0.5f;
    juce::Path arrow;
    // A chevron 12 pixels wide and 3 tall, its right end 12 pixels in from the right edge.
    arrow.startNewSubPath (w - 24.0f, mid - 3.0f);
    arrow.lineTo (w - 18.0f, mid);
    arrow.lineTo (w - 12.0f, mid - 3.0f);
    g.strokePath (arrow, juce::PathStrokeType (1.35f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

juce::Font FlatPluginLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return interFont (11.5f);
}

void FlatPluginLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label starts 8 pixels in and stops 22 pixels short of the right edge, near the chevron.
    // jmax keeps its size non-negative in a tiny box.
    label.setBounds (8, 1, juce::jmax (box.getWidth() - 30, 0), juce::jmax (box.getHeight() - 2, 0));
    label.setFont (getComboBoxFont (box));
    label.setJustificationType (juce::Justification::centredLeft);
    label.setColour (juce::Label::textColourId, theme::accent);
}

void FlatPluginLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float, float,
                                              float, juce::Slider& slider)
{
    // The slider's own position and angles are not used: the drawing always spans 270
    // degrees of the 0..10 value and keeps the bottom 18 pixels for the texts.
    const double value = juce::jlimit (0.0, 10.0, slider.getValue());
    const int available = juce::jmax (height - 18, 0);
    // Example: width 80 and height 100 leave 82 pixels above the texts. The knob is then round(80
    // * 0.88) = 70 pixels, centred 5 pixels in from each side.
    const int size = juce::roundToInt ((float)juce::jmin (available, width) * 0.88f);
    const auto knob = juce::Rectangle<float> ((float)x + (float)(width - size) * 0.5f,
                                              (float)y + (float)(available - size) * 0.5f, (float)size, (float)size)
                          .getSmallestIntegerContainer();
    const auto centre = knob.toFloat().getCentre();
    const float s = (float)size;

    if (knobImage.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (knobImage, knob.toFloat(), juce::RectanglePlacement::stretchToFit);
    }
    else
    {
        g.setColour (theme::grey);
        g.fillEllipse (knob.toFloat().reduced (1.0f));
    }

    g.setColour (theme::accent);
    for (int i = 0; i < 10; ++i)
    {
        // The factor spreads 10 ticks over the whole range, about 1.11 apart: i = 0 gives 0 and i
        // = 9 gives 10, the tiny excess being clamped.
        const float tick = juce::jmin ((float)i * 1.1111112f / 10.0f, 1.0f) * 10.0f;
        // Ticks run from 0.52 to 0.63 of the knob size out from the centre, just outside the
        // knob's edge at 0.5.
        g.drawLine ({knobPointForValue (centre, tick, 0.52f * s), knobPointForValue (centre, tick, 0.63f * s)}, 1.0f);
    }

    g.setColour (theme::deepTeal);
    g.drawLine (
        {knobPointForValue (centre, (float)value, 0.1f * s), knobPointForValue (centre, (float)value, 0.3f * s)}, 1.5f);

    g.setColour (theme::lightGrey.withAlpha ((juce::uint8)230));
    g.setFont (interTypeface (9.8f));
    // The text row is at most 15 pixels tall at the bottom. It is split into a third for the
    // minimum caption, half the rest for the value, and the remainder for the maximum caption.
    const float rowHeight = (float)juce::jmin (height, 15);
    const float top = (float)(y + height) - rowHeight;
    const float w1 = (float)width / 3.0f;
    const float w2 = ((float)width - w1) / 2.0f;
    const float left = (float)x;
    const auto box = [&] (float bx, float bw)
    { return juce::Rectangle<float> (bx, top, bw, rowHeight).getSmallestIntegerContainer(); };

    g.drawText (propertyText (slider, minimumLabelProperty, "-10"), box (left, w1), juce::Justification::centred, true);
    g.drawText (knobDisplayText (value), box (left + w1, w2), juce::Justification::centred, true);
    g.drawText (propertyText (slider, maximumLabelProperty, "10"), box (left + w1 + w2, (float)width - w1 - w2),
                juce::Justification::centred, true);
}

void setKnobCaptions (juce::Component& knob, const juce::String& minimumCaption, const juce::String& maximumCaption)
{
    auto& properties = knob.getProperties();
    // NamedValueSet::set reports whether the value changed, so calling this on every status
    // refresh repaints the knob only when a caption actually changes.
    const bool minimumChanged = properties.set (minimumLabelProperty, minimumCaption);
    const bool maximumChanged = properties.set (maximumLabelProperty, maximumCaption);
    if (minimumChanged || maximumChanged)
        knob.repaint();
}

void drawFlatBox (juce::Graphics& g, int width, int height, juce::Colour fill, juce::Colour outline)
{
    // The half-pixel inset puts the thin outline on pixel centres, and width - 1 keeps it inside
    // the component; jmax avoids negative sizes.
    const juce::Rectangle<float> r (0.5f, 0.5f, (float)juce::jmax (width - 1, 0), (float)juce::jmax (height - 1, 0));
    g.setColour (fill);
    g.fillRect (r);
    g.setColour (outline);
    g.drawRect (r, 0.55f);
}
