// What the window's buttons, the drop target and the settings panel do. Each handler runs
// on the message thread and ends, where it changes state, with the status refresh.

#include "PluginEditor.h"

#include "EditorText.h"
#include "GuardedStep.h"

#include <memory>

void QuellmarksVornaskAudioProcessorEditor::setPlatformActions (PlatformActions actions)
{
    if (!actions.dragFiles)
        actions.dragFiles = [] (const juce::StringArray& files, bool canMoveFiles)
        { juce::DragAndDropContainer::performExternalDragDropOfFiles (files, canMoveFiles, nullptr, nullptr); };
    if (!actions.launchSaveDialog)
        actions.launchSaveDialog =
            [] (juce::FileChooser& chooser, int flags, std::function<void (const juce::File&)> chosen)
        {
            chooser.launchAsync (flags, [chosen = std::move (chosen)] (const juce::FileChooser& c)
                                 { chosen (c.getResult()); });
        };
    platformActions = std::move (actions);
}

void QuellmarksVornaskAudioProcessorEditor::editorScanClicked()
{
    switch (processor.getUiSnapshot().statusCode)
    {
        case 1:
        case 5:
            cancelScan();
            break;
        case 2:
            // The audio thread ends the capture and the pump hands it on; the next tick
            // shows it.
            processor.requestCaptureStop();
            break;
        default:
            armScan();
            break;
    }
}

void QuellmarksVornaskAudioProcessorEditor::cancelScan()
{
    processor.resetLiveState();
    clearSpectrogram();
    refreshStatus();
}

void QuellmarksVornaskAudioProcessorEditor::armScan()
{
    startOverWithoutMidi (false);
    processor.setEnginePreview();
    processor.armCapture (styleNameForId (styleBox.getSelectedId()), readDspControls());
    // A scan starts from an empty picture whether or not it was armed.
    clearSpectrogram();
    refreshStatus();
}

void QuellmarksVornaskAudioProcessorEditor::clearSpectrogram()
{
    spectrogramView.setSpectrumData ({});
    spectrogramView.setArrangementSummary (ArrangementSummary(), false);
}

void QuellmarksVornaskAudioProcessorEditor::startOverWithoutMidi (bool awaitRegeneration)
{
    regenerationPending = awaitRegeneration;
    notReadySeen = false;
    dropBlinkActive = false;
    lastMidiFile = juce::File();
    midiDragTarget.setFile (lastMidiFile);
    switchDropTargetBlinkOff();
}

void QuellmarksVornaskAudioProcessorEditor::editorRegenerateClicked()
{
    startOverWithoutMidi (true);
    processor.setSelectedStyle (styleNameForId (styleBox.getSelectedId()));
    processor.setDspControls (readDspControls());
    processor.setEnginePreview();
    processor.regenerateFromLastScan();
    refreshStatus();
}

void QuellmarksVornaskAudioProcessorEditor::editorDragStarted()
{
    // The host gets a copy it may keep; the result's own file is never handed out.
    juce::File copy;
    if (!processor.prepareMidiDragCopy (copy))
        return;
    platformActions.dragFiles (juce::StringArray (copy.getFullPathName()), false);
}

void QuellmarksVornaskAudioProcessorEditor::editorSaveClicked()
{
    juce::File copy;
    if (!processor.prepareMidiDragCopy (copy))
        return;

    // The bytes, not the copy's path: a drag, a scan or a reset while the dialog is open
    // deletes the copy.
    auto bytes = std::make_shared<juce::MemoryBlock>();
    if (!copy.loadFileAsData (*bytes) || bytes->isEmpty())
        return;

    saveChooser.reset();
    saveChooser = std::make_unique<juce::FileChooser> ("Save MIDI", proposedSaveFile(), "*.mid");
    const int flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                      juce::FileBrowserComponent::warnAboutOverwriting;
    platformActions.launchSaveDialog (*saveChooser, flags,
                                      [bytes] (const juce::File& chosen)
                                      { runGuarded ("save", [&] { midiSaveChosen (chosen, *bytes); }); });
}

juce::File QuellmarksVornaskAudioProcessorEditor::proposedSaveFile()
{
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    if (documents == juce::File())
        return {};
    return documents.getChildFile ("Tambrelo Live.mid");
}

juce::File QuellmarksVornaskAudioProcessorEditor::midiSaveTarget (const juce::File& chosen)
{
    // The framework compares extensions without case.
    return chosen.hasFileExtension (".mid") ? chosen : chosen.withFileExtension (".mid");
}

void QuellmarksVornaskAudioProcessorEditor::midiSaveChosen (const juce::File& chosen,
                                                            const juce::MemoryBlock& midiBytes)
{
    // Replacing with no bytes would delete the file.
    if (chosen == juce::File() || midiBytes.isEmpty())
        return;
    // The user confirmed an overwrite in the dialog.
    midiSaveTarget (chosen).replaceWithData (midiBytes.getData(), midiBytes.getSize());
}

void QuellmarksVornaskAudioProcessorEditor::editorSettingsClicked()
{
    settingsPanel.setVisible (true);
    settingsPanel.toFront (true);
}

void QuellmarksVornaskAudioProcessorEditor::editorSettingsClosed()
{
    settingsPanel.setVisible (false);
}
