// The recorder's message-thread side: sizing, arming and the started-id rule.

#include "plugin/LiveCaptureBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Checks LiveCaptureBuffer from the message thread. prepare sizes a two-channel buffer to 300
// seconds at the given rate and refuses unusable rates. arm checks an id and a frame limit against
// that capacity. capturedFrames trusts the frame counter only while the started id equals the
// armed one. The atomics are stored directly here, where the audio thread would write them.
TEST (LiveCaptureBuffer, PrepareSizesThreeHundredSeconds)
{
    LiveCaptureBuffer recorder;
    recorder.prepare (44100.0);
    EXPECT_EQ (recorder.buffer.getNumChannels(), 2);
    // 44,100 × 300 = 13,230,000 frames. Re-preparing at 1000 gives 300,000, so capacity follows
    // the latest rate and does not keep the larger one.
    EXPECT_EQ (recorder.capacityFrames(), 13'230'000);

    recorder.prepare (1000.0);
    EXPECT_EQ (recorder.capacityFrames(), 300'000);
}

TEST (LiveCaptureBuffer, PrepareRefusesUnusableRates)
{
    for (const auto rate : { 0.0, -1.0, 384000.5, 384001.0, 44100.5,
                             std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() })
    {
        SCOPED_TRACE (rate);
        LiveCaptureBuffer recorder;
        // A nonzero armed id shows that a refused prepare still disarms, as checked below.
        recorder.armedCaptureId.store (9);
        try
        {
            recorder.prepare (rate);
            FAIL() << "accepted";
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_STREQ (e.what(), "Unsupported capture sample rate");
        }
        EXPECT_EQ (recorder.armedCaptureId.load(), 0u);
    }
}

TEST (LiveCaptureBuffer, ArmRefusalsAndStartedIdRule)
{
    LiveCaptureBuffer recorder;
    recorder.prepare (1000.0);

    struct Case
    {
        uint64_t id;
        int64_t limit;
        bool accepted;
    };

    // Capacity is 300,000 here. Id 0 is refused, as is a limit of 0 or below, or one frame over
    // capacity. A limit of exactly capacity is accepted, and arming id 2 replaces id 1.
    for (const auto& c : { Case { 0, 100, false }, Case { 1, 0, false }, Case { 1, -5, false },
                           Case { 1, 300'001, false }, Case { 1, 300'000, true }, Case { 2, 1, true } })
    {
        SCOPED_TRACE (testing::Message() << c.id << " " << c.limit);
        if (c.accepted)
        {
            recorder.arm (c.id, c.limit);
            EXPECT_EQ (recorder.armedCaptureId.load(), c.id);
            EXPECT_EQ (recorder.captureLimit.load(), c.limit);
        }
        else
        {
            EXPECT_THROW (
                {
                    try
                    {
                        recorder.arm (c.id, c.limit);
                    }
                    catch (const std::invalid_argument& e)
                    {
                        EXPECT_STREQ (e.what(), "Invalid capture limit/id/policy");
                        throw;
                    }
                },
                std::invalid_argument);
        }
    }

    // Counters are trusted only once the audio thread has started the armed id.
    recorder.framesCaptured.store (42);
    EXPECT_EQ (recorder.capturedFrames(), 0);
    recorder.startedCaptureId.store (2);
    EXPECT_EQ (recorder.capturedFrames(), 42);
    recorder.disarm();
    EXPECT_EQ (recorder.capturedFrames(), 0);

    // requestStop copies the armed id, 3 here, into stopRequestId.
    recorder.arm (3, 10);
    recorder.requestStop();
    EXPECT_EQ (recorder.stopRequestId.load(), 3u);
}
