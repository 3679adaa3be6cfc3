#pragma once

#include "CapturedAudio.h"
#include "LentFrames.h"
#include "PlayHeadObservation.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

/** The capture recorder: a stereo buffer of up to 300 seconds that the audio thread fills.

    Threads: prepare, arm, disarm and requestStop run on the message thread or a host
    thread under the processor's state lock; push and markComplete run on the audio
    thread; everything the two sides share is published through the atomics below. A
    reader trusts the frame count and the state only while startedCaptureId equals
    armedCaptureId.
*/
class LiveCaptureBuffer
{
public:
    static constexpr double captureLimitSeconds = 300.0;
    static constexpr double silenceEndSeconds = 6.0;
    static constexpr float startPeak = 0.0005f;
    static constexpr float terminalSilencePeak = 0.000001f;
    static constexpr float levelDecay = 0.82f;
    static constexpr double tempoTolerance = 0.0005;
    static constexpr double minimumTimelineTolerance = 0.00001;

    enum State : int32_t
    {
        waiting = 0,
        recording = 1,
        complete = 2
    };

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

    /** Audio thread only. Never blocks or allocates; stops at the capture limit. */
    void push (const juce::AudioBuffer<float>& block, const PlayHeadObservation& head) noexcept;

    /** Audio thread only: the message thread never writes the writer's own state. */
    void markComplete() noexcept;

    /** Status pump, message thread: completes an armed capture whose stop has been
        requested once no audio callback is inside push. Every callback that enters
        later sees the stop request and stores nothing, so the buffer and header may be
        read as soon as this returns true. */
    bool completeStoppedCapture() noexcept;

    /** Message thread, after completion: the capture header, with exactly the captured
        frames lent from this buffer rather than copied, for the worker to copy. Until
        every loan is closed, arm, prepare and the destructor wait, so nothing writes into
        lent frames or frees them. Throws std::invalid_argument "Capture is not complete". */
    quellmarks::beta::CapturedAudio lend() const;

    /** The same with the frames copied here and now. */
    quellmarks::beta::CapturedAudio snapshot() const;

    LiveCaptureBuffer() = default;
    ~LiveCaptureBuffer();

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
    std::atomic<int32_t> captureState { waiting };
    std::atomic<float> level { 0.0f };
    std::atomic<int32_t> callbackDepth { 0 };
    // Atomic although the audio thread reads it only once per capture: a re-arm may
    // store it while that read is under way.
    std::atomic<int32_t> endPolicy { 1 };
    std::atomic<uint32_t> lastCallbackMs { 0 };

    // Audio thread only.
    uint64_t writerCaptureId = 0;
    int64_t writePosition = 0;
    int64_t writeLimit = 0;
    int64_t silentFrames = 0;
    bool signalSeen = false;
    int32_t writerState = waiting;

    // Capture header, audio thread only until the capture is complete.
    PlayHeadObservation startObservation;
    bool tempoChanged = false;
    bool meterChanged = false;
    bool timelineDiscontinuity = false;
    bool positionMissing = false;
    uint64_t captureId = 0;
    uint8_t captureEndPolicy = 1;

private:
    void startWriter (uint64_t id) noexcept;
    void checkContext (const PlayHeadObservation& head) noexcept;
    int64_t store (const juce::AudioBuffer<float>& block) noexcept;

    // The buffer's channels as sized by prepare. The audio thread writes through these
    // so that it never touches the AudioBuffer object, which readers may inspect.
    std::array<float*, 2> channelData {};

    std::shared_ptr<quellmarks::beta::FrameLoans> loans = std::make_shared<quellmarks::beta::FrameLoans>();
};
