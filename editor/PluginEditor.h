#pragma once

#include "CustomButtons.h"
#include "FlatPluginLookAndFeel.h"
#include "FlowStateView.h"
#include "MidiDragTarget.h"
#include "SettingsPanel.h"
#include "SpectrogramView.h"
#include "SpiderChartView.h"

#include "../plugin/processor/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

/** The plug-in's fixed 900 x 500 window. The framework owns and deletes it; the processor
    never calls it. It keeps no settings: style, controls, presets, flags, status and
    results live in the processor, read at construction and on every tick of its 41 ms
    timer. Message thread only. */
class QuellmarksVornaskAudioProcessorEditor : public juce::AudioProcessorEditor,
                                              public juce::Timer,
                                              public juce::DragAndDropContainer
{
public:
    static constexpr int windowWidth = 900;
    static constexpr int windowHeight = 500;

    /** The six knobs, in the order of the processor's controls. */
    enum Knob
    {
        spaceKnob = 0,
        riseKnob,
        impactKnob,
        fillStyleKnob,
        timingKnob,
        fillsKnob,
        knobCount
    };

    /** Style box ids. */
    static constexpr int rockPopId = 101;
    static constexpr int soulFunkId = 102;

    explicit QuellmarksVornaskAudioProcessorEditor (QuellmarksVornaskAudioProcessor& processor);
    ~QuellmarksVornaskAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    // Every child carries its member's name as its component id ("styleBox",
    // "presetButtonA"); the knobs and their captions "spaceKnob", "spaceCaption" and so on.

private:
    // Knobs, style box and presets.
    /** The six knobs and their captions, their end captions, text functions and tips. */
    void setupKnobs();
    QuellmarksVornaskAudioProcessor::DspControls readDspControls() const;
    void editorSettingsReset();
    void setupSlider (juce::Slider& knob, juce::Label& caption, const juce::String& captionText, double defaultValue);
    void wireControlPersistence();
    void applyControlsToKnobs (const QuellmarksVornaskAudioProcessor::DspControls& controls);
    void persistControls();
    void selectStyleInCombo (const juce::String& styleName);
    void pushComboStyleToProcessor();
    void editorPresetRecallClicked (int slot);
    void editorPresetSaveClicked();
    void updatePresetHighlight();
    void resetControlsToDefaults();

    void spaceKnobChanged();
    void riseKnobChanged();
    void impactKnobChanged();
    void fillStyleKnobChanged();
    void timingKnobChanged();
    void fillsKnobChanged();
    void styleComboChanged();

    // Status, blink and help line.
    void refreshStatus();
    void stepDropTargetBlink();
    void logDisplayScale();

    // Button, drag and panel actions.
    void editorScanClicked();
    void editorRegenerateClicked();
    void editorDragStarted();
    void editorSaveClicked();
    void editorSettingsClicked();
    void editorSettingsClosed();

    QuellmarksVornaskAudioProcessor& processor;
    juce::Image backgroundImage;
    juce::Image logoImage;
    // Amber, bright red, dark red.
    std::array<juce::Image, 3> statusLightImages;
    juce::ComboBox styleBox;
    ScanButton scanButton;
    PresetIconButton settingsButton;
    juce::ImageComponent statusLight;
    MidiDragTarget midiDragTarget;
    OutlineButton regenerateButton;
    OutlineButton saveButton;
    SettingsPanel settingsPanel;
    std::array<PresetIconButton, 3> presetButtons;
    PresetIconButton savePresetButton;
    juce::Label drumFeelLabel;
    juce::Label helpLabel;
    SpectrogramView spectrogramView;
    SpiderChartView spiderChartView;
    FlowStateView flowStateView;
    std::array<juce::Slider, knobCount> knobs;
    std::array<juce::Label, knobCount> knobCaptions;
    juce::File lastMidiFile;
    std::unique_ptr<juce::FileChooser> saveChooser;
    int32_t lastStatus = 0;
    int32_t tickCount = 0;
    int32_t activePresetSlot = 0;
    bool regenerationPending = false;
    bool notReadySeen = false;
    bool dropBlinkActive = false;
    int32_t dropBlinkToggles = 0;
    int32_t dropBlinkSubTicks = 0;
    bool lastReady = false;
    bool displayScaleLogged = false;
    // Destroyed before the components it styles: the destructor detaches it first.
    FlatPluginLookAndFeel lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuellmarksVornaskAudioProcessorEditor)
};
