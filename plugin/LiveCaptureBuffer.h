#pragma once

#include "PlayHeadObservation.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

/** The capture recorder: a stereo buffer of up to 300 seconds that the audio thread fills.

    Threads: prepare, arm, disarm and requestStop run on the message thread or a host
    thread under the processor's state lock; everything else that the audio thread and
    the message thread share is published through the atomics below. A reader trusts the
    frame count and the state only while startedCaptureId equals armedCaptureId.
*/
class LiveCaptureBuffer
{
public:
    static constexpr double captureLimitSeconds = 300.0;

    /** Sizes the buffer for 300 seconds at this rate; reallocates only when the size
        changes. Throws std::invalid_argument for an unusable rate, std::bad_alloc. */
    void prepare (double newSampleRate);

    /** Throws std::invalid_argument "Invalid capture limit/id/policy". */
    void arm (uint64_t captureId, int64_t frameLimit);

    void disarm() noexcept;

    /** Asks the armed capture to end (a stop request from the window or the host). */
    void requestStop() noexcept;

    /** Frames stored in the armed capture; 0 unless the audio thread has started it. */
    int64_t capturedFrames() const noexcept;

    int64_t capacityFrames() const noexcept { return buffer.getNumSamples(); }
    double getSampleRate() const noexcept { return sampleRate; }

    static bool isUsableSampleRate (double rate) noexcept;

    //==============================================================================
    juce::AudioBuffer<float> buffer;
    double sampleRate = 44100.0;

    std::atomic<uint64_t> armedCaptureId { 0 };
    std::atomic<uint64_t> startedCaptureId { 0 };
    std::atomic<uint64_t> stopRequestId { 0 };
    std::atomic<int64_t> captureLimit { 0 };
    std::atomic<int64_t> framesCaptured { 0 };
    std::atomic<int32_t> captureState { 0 };
    std::atomic<float> level { 0.0f };
    std::atomic<int32_t> callbackDepth { 0 };
    int32_t endPolicy = 1;
    std::atomic<uint32_t> lastCallbackMs { 0 };

    // Audio thread only.
    uint64_t writerCaptureId = 0;
    int64_t writePosition = 0;
    int64_t writeLimit = 0;
    int64_t silentFrames = 0;
    bool signalSeen = false;
    int32_t writerState = 0;

    // Capture header, audio thread only until the capture is complete.
    PlayHeadObservation startObservation;
    bool tempoChanged = false;
    bool meterChanged = false;
    bool timelineDiscontinuity = false;
    bool positionMissing = false;
    uint64_t captureId = 0;
    uint8_t captureEndPolicy = 1;
};
