#pragma once

#include "CustomButtons.h"
#include "FlatPluginLookAndFeel.h"
#include "FlowStateView.h"
#include "MidiDragTarget.h"
#include "SettingsPanel.h"
#include "SonogramView.h"
#include "SpiderChartView.h"

#include "../plugin/processor/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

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

    /** The FILLS knob's property: true while its live fill-use response is on. */
    static inline const juce::Identifier fillsActiveProperty{"liveFillsActive"};

    explicit QuellmarksVornaskAudioProcessorEditor (QuellmarksVornaskAudioProcessor& processor);
    ~QuellmarksVornaskAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    // Every child carries its member's name as its component id ("styleBox",
    // "presetButtonA"); the knobs and their captions "spaceKnob", "spaceCaption" and so on.

    /** The help line's text for the component under the mouse, or the empty text. */
    juce::String getHoverHelpText();
    /** The same for a point in the editor's coordinates: bounds only, in a fixed order. */
    juce::String helpTextAt (juce::Point<int> position);

    static constexpr const char* hintText = "SCAN AUDIO, PLAY YOUR SONG, THEN DRAG OR SAVE MIDI.";

    /** The scan button's caption for a status. */
    static juce::String scanCaptionFor (int32_t statusCode);
    /** The scan button's help text for the status of the previous refresh. */
    static juce::String scanHelpTextFor (int32_t statusCode);

    /** Indices into the lamp images: amber, bright red, dark red. */
    enum StatusLamp
    {
        amberLamp = 0,
        brightRedLamp,
        darkRedLamp
    };
    /** Armed or generating alternates every three ticks, capturing is steady red, the rest amber. */
    static StatusLamp statusLampFor (int32_t statusCode, int32_t tickCount);

    /** The drum-feel and controls texts of the arrangement panel's last-generated rows;
        both empty without details. */
    struct LastGeneratedTexts
    {
        juce::String feel;
        juce::String controls;
    };
    static LastGeneratedTexts lastGeneratedTexts (const std::optional<LastGenerationInfo>& details);

    /** Where the save dialog starts: "Tambrelo Live.mid" in the user's Documents folder, or
        no file when there is none. */
    static juce::File proposedSaveFile();
    /** The file a name chosen in the save dialog is saved as: ".mid" in place of another
        last extension or added when there is none; ".mid" in any case stays. */
    static juce::File midiSaveTarget (const juce::File& chosen);
    /** Writes the MIDI bytes to the chosen file, replacing it; nothing for an empty
        choice (the dialog was cancelled) or no bytes. The outcome is not reported. */
    static void midiSaveChosen (const juce::File& chosen, const juce::MemoryBlock& midiBytes);

    /** The platform's file drag and save dialog: the framework's by default, replaced by
        tests. The dialog hook hands the chosen file (empty when cancelled) to `chosen` on
        the message thread. */
    struct PlatformActions
    {
        std::function<void (const juce::StringArray& files, bool canMoveFiles)> dragFiles;
        std::function<void (juce::FileChooser& chooser, int flags, std::function<void (const juce::File&)> chosen)>
            launchSaveDialog;
    };
    void setPlatformActions (PlatformActions actions);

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
    void startDropTargetBlink();
    void stepDropTargetBlink();
    void switchDropTargetBlinkOff();
    void logDisplayScale();

    // Button, drag and panel actions.
    void editorScanClicked();
    void cancelScan();
    void armScan();
    void clearSpectrogram();
    /** Forgets the MIDI file and stops the blink; a regeneration waits for its new file. */
    void startOverWithoutMidi (bool awaitRegeneration);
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
    PlatformActions platformActions;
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
