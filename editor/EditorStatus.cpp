// The window's refresh from the processor's snapshot, the drop target's blink and the
// display-scale line.

#include "PluginEditor.h"

// Still to come: until then the window shows the processor's state only as far as its
// construction read it.
void QuellmarksVornaskAudioProcessorEditor::refreshStatus() {}
void QuellmarksVornaskAudioProcessorEditor::stepDropTargetBlink() {}
void QuellmarksVornaskAudioProcessorEditor::logDisplayScale() {}
