#pragma once

// The tests' door into the processor's private state.

#include "plugin/processor/PluginProcessor.h"

struct ProcessorTestAccess
{
    using Processor = QuellmarksVornaskAudioProcessor;

    static void setMidiFile (Processor& p, const juce::File& file)
    {
        const juce::ScopedLock lock (p.stateLock);
        p.midiFile = file;
    }

    static juce::File dragCopyFile (Processor& p)
    {
        const juce::ScopedLock lock (p.stateLock);
        return p.dragCopyFile;
    }

    static LiveCaptureBuffer& recorder (Processor& p) { return p.captureBuffer; }
};
