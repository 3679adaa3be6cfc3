#pragma once

// Test-only access to the processor's recorder and status pump, for tests and
// benchmarks that arm a capture without the editor's scan command.

#include "plugin/processor/PluginProcessor.h"

struct ProcessorTestAccess
{
    static LiveCaptureBuffer& recorder (QuellmarksVornaskAudioProcessor& p) noexcept { return p.captureBuffer; }

    /** Arms a scan as the scan command does once its checks pass: a new worker
        generation becomes the request and the capture id. Returns the id. */
    static uint64_t armScan (QuellmarksVornaskAudioProcessor& p, int64_t frameLimit)
    {
        const juce::ScopedLock lock (p.stateLock);
        p.currentRequestId = p.worker.cancel();
        p.captureBuffer.arm (p.currentRequestId, frameLimit);
        return p.currentRequestId;
    }

    static void pollLiveCapture (QuellmarksVornaskAudioProcessor& p) { p.pollLiveCapture(); }
};
