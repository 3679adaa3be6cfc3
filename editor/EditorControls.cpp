// The window's knobs, style box and preset slots. The processor keeps every value; each
// change a user makes goes there at once, and what the window sets itself goes without a
// notification, so that only a knob the user moves switches its control's current
// response on.

#include "PluginEditor.h"

#include "EditorFonts.h"
#include "EditorText.h"
#include "EditorTheme.h"
#include "GuardedStep.h"

#include <cmath>

using DspControls = QuellmarksVornaskAudioProcessor::DspControls;

namespace
{
// Entry k of these tables names, captions and explains knobs[k], so their order must match the
// knob indices, which is also the order readDspControls writes into ControlValues.
constexpr const char* knobIds[] = {"spaceKnob", "riseKnob", "impactKnob", "fillStyleKnob", "timingKnob", "fillsKnob"};
constexpr const char* captionIds[] = {"spaceCaption",     "riseCaption",   "impactCaption",
                                      "fillStyleCaption", "timingCaption", "fillsCaption"};
constexpr const char* captionTexts[] = {"SPACE", "RISE", "IMPACT", "FILL STYLE", "TIMING", "FILLS"};
constexpr const char* tooltips[] = {
    "SPACE: Sparser leaves more room; Fuller keeps more groove. 0 is the default.",
    "RISE: Subtle to Active. Shapes fill opportunities near builds and transitions. FILLS Off wins.",
    "IMPACT: Soft to Hard. Changes hit strength and drop detection.",
    "FILL STYLE: Snare uses one snare; Kit spreads the same rhythm across the kit. 0 keeps the voicing. FILLS OFF "
    "wins.",
    "TIMING: Tight reduces offsets. Loose adds push and pull. 0 keeps timing. The planned rhythm and any swing stay "
    "intact.",
    "FILLS: Off removes fills; More uses more eligible fills. RISE shapes where fills can occur.",
};

// The sweep runs from 1.25π to 2.75π, 1.5π or 270 degrees, leaving a quarter-turn gap at the
// bottom.
constexpr double rotaryStart = juce::MathConstants<double>::pi * 1.25;
constexpr double rotaryEnd = juce::MathConstants<double>::pi * 2.75;
} // namespace

void QuellmarksVornaskAudioProcessorEditor::setupSlider (juce::Slider& knob, juce::Label& caption,
                                                         const juce::String& captionText, double defaultValue)
{
    caption.setText (captionText, juce::dontSendNotification);
    caption.setColour (juce::Label::textColourId, theme::accent);
    caption.setFont (interFont (10.8f));
    caption.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (caption);

    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // The knob keeps a pointer to the editor's lookAndFeel, so that object must outlive the knob
    // or be detached from it first.
    knob.setLookAndFeel (&lookAndFeel);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);

    // A range of 0 to 10 in steps of 0.1 gives 101 positions; text in both directions goes through
    // the shared conversion functions.
    knob.setRange (0.0, 10.0, 0.1);
    knob.textFromValueFunction = [] (double v) { return knobDisplayText (v); };
    knob.valueFromTextFunction = [] (const juce::String& t) { return knobValueFromText (t); };

    // Set without notification so no listener runs for the initial value; alt plus double-click
    // returns to this same default.
    knob.setValue (defaultValue, juce::dontSendNotification);
    knob.setDoubleClickReturnValue (true, defaultValue, juce::ModifierKeys::altModifier);

    // The true stops a drag at either end of the sweep instead of wrapping round.
    knob.setRotaryParameters ((float)rotaryStart, (float)rotaryEnd, true);

    knob.setColour (juce::Slider::rotarySliderFillColourId, theme::accent);
    knob.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0xff232d2c));
    knob.setColour (juce::Slider::thumbColourId, juce::Colour (0xfff5be48));
    knob.setColour (juce::Slider::textBoxTextColourId, theme::lightGrey);
    knob.setColour (juce::Slider::textBoxBackgroundColourId, theme::transparent);
    knob.setColour (juce::Slider::textBoxOutlineColourId, theme::transparent);

    addAndMakeVisible (knob);
}

void QuellmarksVornaskAudioProcessorEditor::setupKnobs()
{
    for (size_t k = 0; k < knobCount; ++k)
    {
        knobs[k].setComponentID (knobIds[k]);
        knobCaptions[k].setComponentID (captionIds[k]);
        // Every knob starts at 5, the middle of its 0 to 10 range.
        setupSlider (knobs[k], knobCaptions[k], captionTexts[k], 5.0);
    }

    setKnobCaptions (knobs[fillStyleKnob], "Snare", "Kit");
    setKnobCaptions (knobs[timingKnob], "Tight", "Loose");

    auto& fills = knobs[fillsKnob];
    // The property mirrors whether the processor's fill-use version is 1 now, while the text
    // function asks the processor again at each call.
    fills.getProperties().set (fillsActiveProperty, processor.getLiveFillUseVersion() == 1);
    fills.textFromValueFunction = [this] (double v)
    { return fillsTextFromValue (v, processor.getLiveFillUseVersion() == 1); };
    fills.valueFromTextFunction = [] (const juce::String& t) { return fillsValueFromText (t); };

    for (size_t k = 0; k < knobCount; ++k)
        knobs[k].setTooltip (tooltips[k]);
}

void QuellmarksVornaskAudioProcessorEditor::wireControlPersistence()
{
    // onValueChange runs only for changes that send a notification, so the window's own silent
    // updates never reach these handlers; each runs inside runGuarded under the tag knob or style.
    knobs[spaceKnob].onValueChange = [this] { runGuarded ("knob", [this] { spaceKnobChanged(); }); };
    knobs[riseKnob].onValueChange = [this] { runGuarded ("knob", [this] { riseKnobChanged(); }); };
    knobs[impactKnob].onValueChange = [this] { runGuarded ("knob", [this] { impactKnobChanged(); }); };
    knobs[fillStyleKnob].onValueChange = [this] { runGuarded ("knob", [this] { fillStyleKnobChanged(); }); };
    knobs[timingKnob].onValueChange = [this] { runGuarded ("knob", [this] { timingKnobChanged(); }); };
    knobs[fillsKnob].onValueChange = [this] { runGuarded ("knob", [this] { fillsKnobChanged(); }); };
    styleBox.onChange = [this] { runGuarded ("style", [this] { styleComboChanged(); }); };
}

void QuellmarksVornaskAudioProcessorEditor::spaceKnobChanged()
{
    // Each knob switches its own version on before the values are pushed: SPACE, RISE and IMPACT
    // pass 1, 2 and 4 to activateLiveResponseVersion, while FILL STYLE and TIMING pass 2 and 1 to
    // activateLiveControlVersion.
    processor.activateLiveResponseVersion (1);
    persistControls();
}

void QuellmarksVornaskAudioProcessorEditor::riseKnobChanged()
{
    processor.activateLiveResponseVersion (2);
    persistControls();
}

void QuellmarksVornaskAudioProcessorEditor::impactKnobChanged()
{
    processor.activateLiveResponseVersion (4);
    persistControls();
}

void QuellmarksVornaskAudioProcessorEditor::fillStyleKnobChanged()
{
    processor.activateLiveControlVersion (2);
    persistControls();
}

void QuellmarksVornaskAudioProcessorEditor::timingKnobChanged()
{
    processor.activateLiveControlVersion (1);
    persistControls();
}

void QuellmarksVornaskAudioProcessorEditor::fillsKnobChanged()
{
    processor.activateLiveFillUse();
    // The property and the repaint update the knob's own look within the same call that turns fill
    // use on.
    knobs[fillsKnob].getProperties().set (fillsActiveProperty, true);
    persistControls();
    knobs[fillsKnob].repaint();
}

void QuellmarksVornaskAudioProcessorEditor::styleComboChanged()
{
    pushComboStyleToProcessor();
}

DspControls QuellmarksVornaskAudioProcessorEditor::readDspControls() const
{
    // Values come straight from the knobs, so this reflects whatever they show, including values
    // set without notification.
    quellmarks::beta::ControlValues values{};
    for (size_t k = 0; k < knobCount; ++k)
        values[k] = (float)knobs[k].getValue();
    return DspControls::fromArray (values);
}

void QuellmarksVornaskAudioProcessorEditor::applyControlsToKnobs (const DspControls& controls)
{
    const auto values = controls.toArray();
    for (size_t k = 0; k < knobCount; ++k)
        knobs[k].setValue (values[k], juce::dontSendNotification);
    // The chart is updated by hand because the silent knob changes call nothing else.
    spiderChartView.setValues (controls);
}

void QuellmarksVornaskAudioProcessorEditor::persistControls()
{
    const auto controls = readDspControls();
    processor.setDspControls (controls);
    spiderChartView.setValues (controls);
}

void QuellmarksVornaskAudioProcessorEditor::selectStyleInCombo (const juce::String& styleName)
{
    // Silent, so styleComboChanged does not run and the processor's style is not pushed from here.
    styleBox.setSelectedId (styleIdForName (styleName), juce::dontSendNotification);
}

void QuellmarksVornaskAudioProcessorEditor::pushComboStyleToProcessor()
{
    processor.setSelectedStyle (styleNameForId (styleBox.getSelectedId()));
}

void QuellmarksVornaskAudioProcessorEditor::editorPresetRecallClicked (int slot)
{
    // The slot is clamped to 0 to 2, so 5 becomes 2 and -1 becomes 0; the highlight moves even
    // when the recall returns false.
    activePresetSlot = juce::jlimit (0, 2, slot);
    juce::String style;
    DspControls controls;
    // Only on a successful recall do the combo and knobs change, both without notifications.
    if (processor.recallControlPreset (activePresetSlot, style, controls))
    {
        selectStyleInCombo (style);
        applyControlsToKnobs (controls);
    }
    updatePresetHighlight();
}

void QuellmarksVornaskAudioProcessorEditor::editorPresetSaveClicked()
{
    const auto controls = readDspControls();
    const auto style = styleNameForId (styleBox.getSelectedId());
    // Saves into the slot last chosen for recall, clamped again to 0 to 2.
    const int slot = juce::jlimit (0, 2, activePresetSlot);
    processor.storeControlPreset (slot, style, controls);
    updatePresetHighlight();
}

void QuellmarksVornaskAudioProcessorEditor::updatePresetHighlight()
{
    activePresetSlot = juce::jlimit (0, 2, activePresetSlot);
    // setSelected repaints only a button whose mark changes.
    for (size_t i = 0; i < presetButtons.size(); ++i)
        presetButtons[i].setSelected ((int)i == activePresetSlot);
}

void QuellmarksVornaskAudioProcessorEditor::resetControlsToDefaults()
{
    // The knobs take the DspControls defaults silently, and the values read back go to the
    // processor in one call, with no version switched on.
    applyControlsToKnobs (DspControls{});
    processor.setDspControls (readDspControls());
}

void QuellmarksVornaskAudioProcessorEditor::editorSettingsReset()
{
    processor.resetLiveState();
    // The combo moves silently and the matching name is pushed directly, so combo and processor
    // agree without styleComboChanged running.
    styleBox.setSelectedId (rockPopId, juce::dontSendNotification);
    processor.setSelectedStyle ("rockpop");
    processor.setEnginePreview();
    resetControlsToDefaults();
}
