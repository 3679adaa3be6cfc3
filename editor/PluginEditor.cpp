/*
 * Builds the plug-in window. It loads the images, attaches the look-and-feel, gives each child its
 * component id, callbacks and starting state, and then places the children at fixed pixel
 * positions. Every click, drag and panel callback is wrapped in runGuarded, so an exception
 * becomes a log line instead of reaching the host. The constructor copies style, knob values and
 * preset slot from the processor before it wires persistence, then starts the 41 ms timer and
 * refreshes once straight away. The destructor undoes the look-and-feel attachments before the
 * members go.
 */
#include "PluginEditor.h"

#include "EditorFonts.h"
#include "EditorImages.h"
#include "EditorTheme.h"
#include "GuardedStep.h"

namespace
{
// Filled when the background image failed to load; paint then draws no titles or logo.
const juce::Colour windowFallback{0xff060b0c};

// The left edges of the knobs in Knob order, shared by each knob and its caption.
constexpr int knobLefts[] = {42, 144, 242, 341, 442, 540};
// The left edges of presets A, B and C, 19 pixels apart.
constexpr int presetLefts[] = {585, 604, 623};
} // namespace

QuellmarksVornaskAudioProcessorEditor::QuellmarksVornaskAudioProcessorEditor (QuellmarksVornaskAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    backgroundImage = loadEditorImage (EditorImage::background);
    statusLightImages = {loadEditorImage (EditorImage::lampAmber), loadEditorImage (EditorImage::lampBrightRed),
                         loadEditorImage (EditorImage::lampDarkRed)};
    lookAndFeel.setKnobImage (loadEditorImage (EditorImage::knob));
    logoImage = loadEditorImage (EditorImage::logo);

    // Runs before any child below is given a font.
    lookAndFeel.useEmbeddedInter();
    setLookAndFeel (&lookAndFeel);

    drumFeelLabel.setComponentID ("drumFeelLabel");
    drumFeelLabel.setText ("DRUM FEEL", juce::dontSendNotification);
    drumFeelLabel.setColour (juce::Label::textColourId, theme::accent);
    drumFeelLabel.setFont (interFont (11.0f));
    drumFeelLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (drumFeelLabel);

    styleBox.setComponentID ("styleBox");
    styleBox.setTextWhenNothingSelected ("Choose a style");
    styleBox.addItem ("Rock/Pop", rockPopId);
    styleBox.addItem ("Soul/Funk", soulFunkId);
    // A starting choice only; the processor's stored style replaces it a few steps later.
    styleBox.setSelectedId (rockPopId, juce::dontSendNotification);
    styleBox.setColour (juce::ComboBox::backgroundColourId, theme::transparent);
    styleBox.setColour (juce::ComboBox::textColourId, theme::accent);
    styleBox.setColour (juce::ComboBox::outlineColourId, theme::accent);
    styleBox.setColour (juce::ComboBox::arrowColourId, theme::accent);
    addAndMakeVisible (styleBox);

    scanButton.setComponentID ("scanButton");
    scanButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // The name passed to runGuarded appears in the log line, for example "Window scan failed: "
    // followed by the reason.
    scanButton.onClick = [this] { runGuarded ("scan", [this] { editorScanClicked(); }); };
    addAndMakeVisible (scanButton);

    settingsButton.setComponentID ("settingsButton");
    settingsButton.setImages (loadEditorImage (EditorImage::cog), loadEditorImage (EditorImage::cogHover),
                              loadEditorImage (EditorImage::cogPressed));
    settingsButton.onClick = [this] { runGuarded ("settings", [this] { editorSettingsClicked(); }); };
    addAndMakeVisible (settingsButton);

    statusLight.setComponentID ("statusLight");
    // Index 0 is the amber lamp.
    statusLight.setImage (statusLightImages[0]);
    // The lamp, like the three views below, takes no mouse clicks, so they go to the editor
    // underneath.
    statusLight.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (statusLight);

    midiDragTarget.setComponentID ("midiDragTarget");
    midiDragTarget.setImages (loadEditorImage (EditorImage::dropInactive), loadEditorImage (EditorImage::dropActive),
                              loadEditorImage (EditorImage::dropPressed));
    midiDragTarget.onDragStart = [this] { runGuarded ("drag", [this] { editorDragStarted(); }); };
    addAndMakeVisible (midiDragTarget);

    regenerateButton.setComponentID ("regenerateButton");
    regenerateButton.setText ("REGENERATE MIDI");
    regenerateButton.setEnabled (false);
    regenerateButton.onClick = [this] { runGuarded ("regenerate", [this] { editorRegenerateClicked(); }); };
    addAndMakeVisible (regenerateButton);

    saveButton.setComponentID ("saveButton");
    saveButton.setText ("SAVE MIDI...");
    saveButton.setEnabled (false);
    saveButton.onClick = [this] { runGuarded ("save", [this] { editorSaveClicked(); }); };
    addAndMakeVisible (saveButton);

    const std::pair<EditorImage, EditorImage> presetImages[] = {{EditorImage::presetA, EditorImage::presetAActive},
                                                                {EditorImage::presetB, EditorImage::presetBActive},
                                                                {EditorImage::presetC, EditorImage::presetCActive}};
    // Each button's id ends in 'A' + slot, giving presetButtonA to presetButtonC; the lambda
    // captures slot by value, so each button recalls its own slot.
    for (int slot = 0; slot < 3; ++slot)
    {
        auto& button = presetButtons[(size_t)slot];
        button.setComponentID (juce::String ("presetButton") + juce::String::charToString ('A' + slot));
        button.setToggleImages (loadEditorImage (presetImages[slot].first),
                                loadEditorImage (presetImages[slot].second));
        button.onClick = [this, slot] { runGuarded ("preset", [this, slot] { editorPresetRecallClicked (slot); }); };
        addAndMakeVisible (button);
    }
    savePresetButton.setComponentID ("savePresetButton");
    savePresetButton.setToggleImages (loadEditorImage (EditorImage::savePreset),
                                      loadEditorImage (EditorImage::savePresetPressed));
    savePresetButton.onClick = [this] { runGuarded ("preset save", [this] { editorPresetSaveClicked(); }); };
    addAndMakeVisible (savePresetButton);

    setupKnobs();

    selectStyleInCombo (processor.getSelectedStyle());
    applyControlsToKnobs (processor.getDspControls());
    activePresetSlot = processor.getActiveControlPresetSlot();
    updatePresetHighlight();
    // Only now: the values above came from the processor and go nowhere.
    wireControlPersistence();

    helpLabel.setComponentID ("helpLabel");
    helpLabel.setColour (juce::Label::textColourId, theme::accent);
    helpLabel.setFont (interFont (11.0f));
    helpLabel.setJustificationType (juce::Justification::centredLeft);
    // A scale of 1.0 keeps long help text at full width instead of squeezing it narrower.
    helpLabel.setMinimumHorizontalScale (1.0f);
    addAndMakeVisible (helpLabel);

    spectrogramView.setComponentID ("spectrogramView");
    spiderChartView.setComponentID ("spiderChartView");
    flowStateView.setComponentID ("flowStateView");
    // The casts give the initializer list one common element type.
    for (juce::Component* view :
         {(juce::Component*)&spectrogramView, (juce::Component*)&spiderChartView, (juce::Component*)&flowStateView})
    {
        view->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (view);
    }

    settingsPanel.setComponentID ("settingsPanel");
    settingsPanel.onClose = [this] { runGuarded ("settings", [this] { editorSettingsClosed(); }); };
    settingsPanel.onReset = [this] { runGuarded ("settings reset", [this] { editorSettingsReset(); }); };
    // Added hidden; resized stretches it over the whole window.
    addChildComponent (settingsPanel);

    // Paint always covers every pixel, with either the fallback fill or the stretched background,
    // so nothing behind the editor needs drawing.
    setOpaque (true);
    setResizable (false, false);
    setSize (windowWidth, windowHeight);

    setPlatformActions ({});
    logDisplayScale();
    // 41 ms gives about 24 ticks a second.
    startTimer (41);
    // The first frame already shows where the processor stands.
    runGuarded ("refresh", [this] { refreshStatus(); });
}

QuellmarksVornaskAudioProcessorEditor::~QuellmarksVornaskAudioProcessorEditor()
{
    // The timer stops first so that no tick runs while the window is being taken apart.
    stopTimer();
    // lookAndFeel is the last member and so the first destroyed; every component that points at it
    // is detached here beforehand.
    for (auto& knob : knobs)
        knob.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
    lookAndFeel.setKnobImage ({});
    saveChooser.reset();
    // The children and then the images go with the members.
}

void QuellmarksVornaskAudioProcessorEditor::paint (juce::Graphics& g)
{
    if (!backgroundImage.isValid())
    {
        g.fillAll (windowFallback);
        return;
    }
    // The background is stretched to the full 900 x 500 window.
    g.drawImage (backgroundImage, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);

    g.setColour (theme::accent);
    g.setFont (interFont (26.0f));
    g.drawText ("TAMBRELO", 15, 14, 390, 36, juce::Justification::centredLeft, true);

    if (logoImage.isValid())
        g.drawImage (logoImage, juce::Rectangle<float> (397.0f, 11.0f, 46.0f, 52.0f),
                     juce::RectanglePlacement::centred);

    g.setFont (interFont (11.0f));
    g.drawText ("SONG-AWARE DRUM MIDI", 15, 49, 270, 20, juce::Justification::centredLeft, true);
    g.drawText ("SPECTROGRAM FLOW / ARRANGEMENT INTELLIGENCE", 15, 96, 440, 22, juce::Justification::centredLeft, true);
    g.drawText ("DRUM BEHAVIOR", 15, 296, 200, 22, juce::Justification::centredLeft, true);
}

void QuellmarksVornaskAudioProcessorEditor::resized()
{
    const int w = getWidth();
    // Right-hand controls are placed from the width; in the 900-pixel window the style box's left
    // edge is 900 - 127 = 773.
    drumFeelLabel.setBounds (w - 208, 116, 82, 24);
    styleBox.setBounds (w - 127, 112, 104, 32);
    scanButton.setBounds (515, 33, 104, 30);
    settingsButton.setBounds (w - 28, 15, 18, 17);
    statusLight.setBounds (486, 45, 7, 7);
    midiDragTarget.setBounds (w - 209, 196, 62, 62);
    regenerateButton.setBounds (w - 127, 212, 104, 31);
    saveButton.setBounds (w - 127, 248, 104, 24);
    for (size_t slot = 0; slot < 3; ++slot)
        presetButtons[slot].setBounds (presetLefts[slot], 439, 13, 13);
    savePresetButton.setBounds (644, 439, 13, 13);
    spectrogramView.setBounds (12, 121, 446, 156);
    spiderChartView.setBounds (494, 111, 146, 146);
    flowStateView.setBounds (w - 228, 289, 216, 166);
    // Each caption sits at y 314 and its knob directly below at y 338, with the same left edge.
    for (size_t k = 0; k < knobCount; ++k)
    {
        knobCaptions[k].setBounds (knobLefts[k], 314, 88, 16);
        knobs[k].setBounds (knobLefts[k], 338, 88, 98);
    }
    helpLabel.setBounds (15, 466, 870, 24);
    settingsPanel.setBounds (0, 0, w, getHeight());

    logDisplayScale();
}
