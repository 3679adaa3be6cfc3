/*
 * Input and drawing for the window's three button kinds. Each keeps its own pressed and hovered
 * flags, changes them only in its mouse handlers or setters, repaints after each change and reads
 * them back in paint. ScanButton calls onClick from mouseDown and marks that press so its release
 * adds nothing. OutlineButton and PresetIconButton call onClick from mouseUp, and only when the
 * press began on them and releasedInside confirms the release landed within their bounds. A
 * mouseExit during a press cancels it for all three.
 */
#include "CustomButtons.h"

#include "EditorFonts.h"
#include "EditorTheme.h"
#include "FlatPluginLookAndFeel.h"

namespace
{
// Fill for the hovered or pressed look: the accent at alpha 26 of 255, about a tenth opaque.
const juce::Colour highlight = theme::accent.withAlpha ((juce::uint8)26);

bool releasedInside (juce::Component& button, const juce::MouseEvent& e)
{
    // The event is converted into the button's own coordinates before the test against its local
    // bounds, so a release after dragging off the button gives false.
    return button.getLocalBounds().contains (e.getEventRelativeTo (&button).getPosition());
}
} // namespace

//==============================================================================
void ScanButton::setText (const juce::String& newText)
{
    // An empty caption falls back to the default one, so the button is never blank.
    text = newText.isEmpty() ? juce::String ("SCAN AUDIO") : newText;
    repaint();
}

void ScanButton::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void ScanButton::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    // Leaving during a press cancels it, so the later release finds pressed false and calls
    // nothing.
    if (pressed)
    {
        pressed = false;
        firedOnPress = false;
    }
    repaint();
}

void ScanButton::mouseDown (const juce::MouseEvent&)
{
    // A disabled button ignores the press entirely: no pressed look and no click.
    if (!isEnabled())
        return;
    pressed = true;
    firedOnPress = true;
    repaint();
    // The click goes out here, and firedOnPress tells mouseUp this press is already spent.
    if (onClick)
        onClick();
}

void ScanButton::mouseUp (const juce::MouseEvent& e)
{
    // Copies are taken first because the flags are cleared on every release, whatever the outcome.
    const bool wasPressed = pressed;
    const bool alreadyFired = firedOnPress;
    pressed = false;
    firedOnPress = false;
    repaint();
    // A registered press has fired at once, so a release never fires it a second time.
    if (wasPressed && !alreadyFired && isEnabled() && releasedInside (*this, e) && onClick)
        onClick();
}

void ScanButton::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    // The hover shows even while disabled: the scan button is never disabled by the window.
    drawFlatBox (g, w, h, pressed || hovered ? highlight : theme::transparent, theme::accent);
    // Half-pixel inset box, clamped to zero for a tiny button. For 100 by 24 it is 0.5, 0.5, 99,
    // 23, whose smallest integer container is 0, 0, 100, 24.
    const juce::Rectangle<float> r (0.5f, 0.5f, (float)juce::jmax (w - 1, 0), (float)juce::jmax (h - 1, 0));
    g.setColour (theme::accent);
    g.setFont (interFont (11.5f));
    // The last argument lets JUCE shorten text that does not fit, ending it with an ellipsis.
    g.drawText (text, r.getSmallestIntegerContainer(), juce::Justification::centred, true);
}

//==============================================================================
void OutlineButton::setText (const juce::String& newText)
{
    text = newText;
    // The pointing cursor is set only here, so it appears once the button has been given a
    // caption.
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    repaint();
}

void OutlineButton::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void OutlineButton::mouseExit (const juce::MouseEvent&)
{
    // Unlike ScanButton, exit clears pressed every time; a release after leaving never calls
    // onClick.
    pressed = false;
    hovered = false;
    repaint();
}

void OutlineButton::mouseDown (const juce::MouseEvent&)
{
    if (!isEnabled())
        return;
    pressed = true;
    repaint();
}

void OutlineButton::mouseUp (const juce::MouseEvent& e)
{
    const bool wasPressed = pressed;
    pressed = false;
    repaint();
    if (wasPressed && isEnabled() && releasedInside (*this, e) && onClick)
        onClick();
}

void OutlineButton::enablementChanged()
{
    // Clearing pressed stops a press begun before a disable from firing if the button is enabled
    // again before the release.
    pressed = false;
    hovered = false;
    repaint();
}

void OutlineButton::paint (juce::Graphics& g)
{
    const bool enabled = isEnabled();
    const int w = getWidth();
    const int h = getHeight();
    // The highlight shows only while enabled; disabled, the box uses accent alpha 46 and the text
    // alpha 61, so the caption stays slightly stronger than the border.
    drawFlatBox (g, w, h, (pressed || hovered) && enabled ? highlight : theme::transparent,
                 enabled ? theme::accent : theme::accent.withAlpha ((juce::uint8)46));
    g.setColour (enabled ? theme::accent : theme::accent.withAlpha ((juce::uint8)61));
    g.setFont (interFont (11.5f));
    // The text area is inset 6 px on each side: for a width of 100 it runs from x 6 with width 88.
    g.drawText (text, juce::Rectangle<int> (6, 0, juce::jmax (w - 12, 0), juce::jmax (h, 0)),
                juce::Justification::centred, true);
}

//==============================================================================
void PresetIconButton::setImages (juce::Image normal, juce::Image hover, juce::Image down)
{
    normalImage = std::move (normal);
    hoverImage = std::move (hover);
    downImage = std::move (down);
    // Clearing activeImage forgets a previous two-image setup; this mode never reads it in paint
    // anyway.
    activeImage = {};
    threeImageMode = true;
    selected = pressed = hovered = false;
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    repaint();
}

void PresetIconButton::setToggleImages (juce::Image normal, juce::Image active)
{
    normalImage = std::move (normal);
    activeImage = std::move (active);
    hoverImage = {};
    downImage = {};
    threeImageMode = false;
    selected = pressed = hovered = false;
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    repaint();
}

void PresetIconButton::setSelected (bool shouldBeSelected)
{
    // The early return skips the repaint when the mark does not change.
    if (shouldBeSelected == selected)
        return;
    selected = shouldBeSelected;
    repaint();
}

void PresetIconButton::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void PresetIconButton::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    pressed = false;
    repaint();
}

void PresetIconButton::mouseDown (const juce::MouseEvent&)
{
    pressed = true;
    repaint();
}

void PresetIconButton::mouseUp (const juce::MouseEvent& e)
{
    const bool wasPressed = pressed;
    pressed = false;
    repaint();
    if (wasPressed && releasedInside (*this, e) && onClick)
        onClick();
}

void PresetIconButton::paint (juce::Graphics& g)
{
    const juce::Image* image = &normalImage;
    // Three-image mode: pressed beats hover, and a missing image falls back to the normal one.
    // Two-image mode has no hover image; selected or pressed shows the active one.
    if (threeImageMode)
    {
        if (pressed && downImage.isValid())
            image = &downImage;
        else if (hovered && hoverImage.isValid())
            image = &hoverImage;
    }
    else if ((selected || pressed) && activeImage.isValid())
        image = &activeImage;

    const float w = (float)getWidth();
    const float h = (float)getHeight();
    if (image->isValid())
    {
        const float iw = (float)image->getWidth();
        const float ih = (float)image->getHeight();
        // Scale by the smaller ratio to keep the aspect, then centre. A 40 by 20 button with a 64
        // by 64 image gives s = min (0.625, 0.3125) = 0.3125, drawn 20 by 20 at x 10, y 0.
        const float s = juce::jmin (w / iw, h / ih);
        g.drawImage (*image, {w / 2.0f - iw * s / 2.0f, h / 2.0f - ih * s / 2.0f, iw * s, ih * s},
                     juce::RectanglePlacement::stretchToFit);
        return;
    }

    // With no valid image the button draws a one-pixel outline: full grey when selected or
    // pressed, alpha 115 otherwise.
    g.setColour (selected || pressed ? theme::lightGrey : theme::lightGrey.withAlpha ((juce::uint8)115));
    g.drawRect (getLocalBounds(), 1);
}
