// One thread plays the audio callback while another arms, stops, reads the counters,
// completes stopped captures as the status pump does and snapshots them. Run under
// ThreadSanitizer (label concurrency); the content checks catch a frame count that is
// published before its samples.

#include "plugin/LiveCaptureBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
constexpr double stressRate = 1000.0;
constexpr int captures = 300;
constexpr int64_t valueCycle = 1'000'003;

/** Deterministic choices for both threads, no clock. */
struct Lcg
{
    uint32_t state;
    uint32_t next (uint32_t bound) noexcept
    {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    }
};

/** Frame k of the stream carries k (cycled) on the left and twice that on the right,
    so a snapshot shows whether its frames were stored in order and in one piece. */
float valueOf (int64_t frame) noexcept
{
    return static_cast<float> (frame % valueCycle + 1);
}

void pushBlocks (LiveCaptureBuffer& recorder, const std::atomic<bool>& done)
{
    Lcg choice { 12345 };
    int64_t frame = 0;
    double ppq = 0.0;
    juce::AudioBuffer<float> block (2, 64);

    while (! done.load())
    {
        const auto frames = 1 + static_cast<int> (choice.next (64));
        block.setSize (2, frames, false, false, true);

        for (int i = 0; i < frames; ++i)
        {
            block.setSample (0, i, valueOf (frame + i));
            block.setSample (1, i, 2.0f * valueOf (frame + i));
        }

        PlayHeadObservation head;
        const auto kind = choice.next (40);
        head.hasPosition = kind != 0;
        head.isPlaying = kind > 1; // 1: the host stops
        head.bpm = 120.0;
        head.hasBpm = true;
        head.ppqPosition = ppq;
        head.hasPpqPosition = true;
        head.hasPpqPositionOfLastBarStart = true;
        head.numerator = 4;
        head.denominator = 4;
        head.hasTimeSignature = true;

        recorder.push (block, head);
        frame += frames;
        ppq += frames * 2.0 / stressRate;
    }
}

/** Whether frame value b may come after a, skipped blocks and the cycle allowed for. */
bool follows (float a, float b) noexcept
{
    return b > a || a - b > valueCycle / 2;
}

void checkSnapshot (const quellmarks::beta::CapturedAudio& captured, int64_t limit)
{
    const auto frames = captured.buffer.getNumSamples();
    ASSERT_GT (frames, 0);
    ASSERT_LE (frames, limit);

    const auto* left = captured.buffer.getReadPointer (0);
    const auto* right = captured.buffer.getReadPointer (1);

    for (int i = 0; i < frames; ++i)
    {
        ASSERT_EQ (right[i], 2.0f * left[i]) << "frame " << i;
        ASSERT_GE (left[i], 1.0f) << "frame " << i << " was never written";

        // Skipped blocks leave gaps, but the stream only moves forwards (or wraps).
        if (i > 0)
        {
            ASSERT_TRUE (follows (left[i - 1], left[i])) << "frame " << i;
        }
    }
}

enum class HandOver
{
    snapshot, // copied on the arming thread
    lend      // lent to a thread of its own, and the next capture armed at once
};

void stressArmStopRead (HandOver handOver)
{
    LiveCaptureBuffer recorder;
    recorder.prepare (stressRate);

    std::atomic<bool> done { false };
    std::thread audio (pushBlocks, std::ref (recorder), std::cref (done));

    Lcg choice { 777 };
    const int64_t limits[] { 1, 50, 333, 2000 };
    int snapshots = 0;
    struct JoinedAtExit
    {
        std::thread thread;
        ~JoinedAtExit()
        {
            if (thread.joinable())
                thread.join();
        }
    } copying;
    auto& copier = copying.thread;

    for (uint64_t id = 1; id <= captures; ++id)
    {
        const auto limit = limits[choice.next (4)];
        recorder.arm (id, limit);

        const auto stopAfter = choice.next (200);
        int64_t lastFrames = 0;
        bool complete = false;

        for (uint32_t spin = 0; ! complete && spin < 200'000; ++spin)
        {
            const auto frames = recorder.capturedFrames();
            ASSERT_GE (frames, lastFrames) << "capture " << id;
            ASSERT_LE (frames, limit);
            lastFrames = frames;

            // As the display spectrum does: frames below the count are readable while
            // the capture goes on, and belong to it.
            if (frames > 0)
            {
                const auto* left = recorder.buffer.getReadPointer (0);
                const auto* right = recorder.buffer.getReadPointer (1);
                const auto last = static_cast<size_t> (frames - 1);
                ASSERT_EQ (right[last], 2.0f * left[last]) << "capture " << id;
                ASSERT_TRUE (frames == 1 || follows (left[0], left[last])) << "capture " << id;
            }

            if (spin == stopAfter)
                recorder.requestStop();

            recorder.completeStoppedCapture();
            complete = recorder.startedCaptureId.load() == id && recorder.captureState.load() == 2;

            if (! complete)
                std::this_thread::yield();
        }

        if (! complete)
        {
            // Stopped but never started by the callback in time: try the next one.
            recorder.disarm();
            continue;
        }

        if (recorder.capturedFrames() > 0 && handOver == HandOver::lend)
        {
            // As the worker does while the window may arm again: the next arm waits for
            // the copy, so the audio thread never writes into frames being copied.
            if (copier.joinable())
                copier.join();

            copier = std::thread ([captured = recorder.lend(), id, limit, frames = recorder.capturedFrames()]() mutable {
                quellmarks::beta::takeLentFrames (captured, {});
                EXPECT_EQ (captured.captureId, id);
                EXPECT_EQ (captured.buffer.getNumSamples(), frames);
                checkSnapshot (captured, limit);
            });
            ++snapshots;
        }
        else if (recorder.capturedFrames() > 0)
        {
            const auto captured = recorder.snapshot();
            EXPECT_EQ (captured.captureId, id);
            EXPECT_EQ (captured.buffer.getNumSamples(), recorder.capturedFrames());
            checkSnapshot (captured, limit);
            ++snapshots;
        }

        if (choice.next (4) == 0)
            recorder.disarm();
    }

    if (copier.joinable())
        copier.join();

    done.store (true);
    audio.join();

    EXPECT_GT (snapshots, captures / 4);
    EXPECT_EQ (recorder.callbackDepth.load(), 0);
}
} // namespace

TEST (LiveCaptureBufferStress, AudioThreadAgainstArmStopReadAndSnapshot)
{
    stressArmStopRead (HandOver::snapshot);
}

TEST (LiveCaptureBufferStress, AudioThreadAgainstArmWhileAnotherThreadCopiesLentFrames)
{
    stressArmStopRead (HandOver::lend);
}
