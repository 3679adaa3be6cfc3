#pragma once

// The tests' door into the processor's private state: the recorder, the pump, and the
// members a result would set, for tests and benchmarks that run without the editor.

#include "plugin/processor/PluginProcessor.h"

struct ProcessorTestAccess
{
    using Processor = QuellmarksVornaskAudioProcessor;

    static LiveCaptureBuffer& recorder (Processor& p) noexcept { return p.captureBuffer; }

    /** Arms a scan as the scan command does once its checks pass: a new worker
        generation becomes the request and the capture id. Returns the id. */
    static uint64_t armScan (Processor& p, int64_t frameLimit)
    {
        const juce::ScopedLock lock (p.stateLock);
        p.currentRequestId = p.worker.cancel();
        p.captureBuffer.arm (p.currentRequestId, frameLimit);
        return p.currentRequestId;
    }

    static void pollLiveCapture (Processor& p) { p.pollLiveCapture(); }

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
};
