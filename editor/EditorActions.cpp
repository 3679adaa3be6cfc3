// What the window's buttons, the drop target and the settings panel do.

#include "PluginEditor.h"

// The scan, regenerate, drag and save actions are still to come: until then their
// buttons are wired and do nothing.
void QuellmarksVornaskAudioProcessorEditor::editorScanClicked() {}
void QuellmarksVornaskAudioProcessorEditor::editorRegenerateClicked() {}
void QuellmarksVornaskAudioProcessorEditor::editorDragStarted() {}
void QuellmarksVornaskAudioProcessorEditor::editorSaveClicked() {}

void QuellmarksVornaskAudioProcessorEditor::editorSettingsClicked()
{
    settingsPanel.setVisible (true);
    settingsPanel.toFront (true);
}

void QuellmarksVornaskAudioProcessorEditor::editorSettingsClosed()
{
    settingsPanel.setVisible (false);
}
