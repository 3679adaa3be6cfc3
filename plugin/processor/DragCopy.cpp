/*
 * Routes diagnostic lines to the shared log file and manages the temporary folder that holds drag
 * copies and capture output paths. prepareMidiDragCopy works under stateLock. It copies the
 * current MIDI file into a fresh time-stamped file in that folder and deletes the previous drag
 * copy first, so only the latest copy remains. makeCaptureTempPath only builds a name there.
 */
#include "PluginProcessor.h"

#include "../DiagnosticLog.h"

void QuellmarksVornaskAudioProcessor::appendLogLine (const juce::String& message)
{
    quellmarks::beta::appendDiagnosticLine (getLogFile(), message);
}

juce::File QuellmarksVornaskAudioProcessor::getLogFile()
{
    return quellmarks::beta::diagnosticLogFile();
}

juce::File QuellmarksVornaskAudioProcessor::getDragFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("QuellmarksVornask");
}

juce::File QuellmarksVornaskAudioProcessor::makeCaptureTempPath (const juce::String& extension)
{
    const auto folder = getDragFolder();
    folder.createDirectory();

    // "mid" and ".mid" both give the suffix ".mid".
    const auto suffix = extension.startsWithChar ('.') ? extension : "." + extension;
    // The stamp has one-second resolution, so two calls within the same second return the same
    // path.
    return folder.getChildFile ("quellmarks_capture_" + juce::Time::getCurrentTime().formatted ("%Y%m%d_%H%M%S")
                                + suffix);
}

bool QuellmarksVornaskAudioProcessor::prepareMidiDragCopy (juce::File& copy)
{
    const juce::ScopedLock lock (stateLock);

    if (! midiFile.existsAsFile() || midiFile.getSize() < 1)
    {
        appendLogLine ("MIDI drag blocked: source MIDI file is missing or empty.");
        return false;
    }

    if (dragCopyFile.existsAsFile())
        dragCopyFile.deleteFile();

    const auto folder = getDragFolder();
    folder.createDirectory();

    // The name has a millisecond stamp. The deleteFile below removes any leftover file of that
    // name so that copyFileTo starts fresh.
    dragCopyFile = folder.getChildFile ("quellmarks_drag_" + juce::String (juce::Time::currentTimeMillis()) + ".mid");
    dragCopyFile.deleteFile();

    if (midiFile.copyFileTo (dragCopyFile) && dragCopyFile.existsAsFile() && dragCopyFile.getSize() > 0)
    {
        copy = dragCopyFile;
        appendLogLine ("MIDI drag prepared: file=" + dragCopyFile.getFileName()
                       + ", bytes=" + juce::String (dragCopyFile.getSize()));
        return true;
    }

    appendLogLine ("MIDI drag blocked: could not create drag copy.");
    // On failure dragCopyFile is cleared and the caller's argument is not written.
    dragCopyFile = juce::File();
    return false;
}
