// The recorder's audio-thread step: when a capture starts and ends, what it stores and
// which context flags it raises. Driven through push at 1000 Hz to keep fixtures small.

#include "plugin/LiveCaptureBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
// The low rate makes a default 100-frame step last 0.1 s, so the six-second silence cases need
// only about sixty blocks.
constexpr double rate = 1000.0;
constexpr double bpm = 120.0;
constexpr uint64_t captureId = 7;

// At 1000 Hz and 120 BPM one frame is 0.002 quarter notes, so the timeline tolerance
// is two frames' worth: 0.004.
constexpr double quartersPerFrame = bpm / 60.0 / rate;

// Selects how observe fills the play head; only playing blocks move the position forwards in play.
enum class Host
{
    playing,
    stopped,
    none // the play head returns nothing
};

struct Step
{
    int frames = 100;
    float peak = 0.5f;
    Host host = Host::playing;
    std::function<void (PlayHeadObservation&)> tweak = {};
    bool stopFirst = false; // a stop request arrives before this block
    int channels = 2;
};

// The four context flags a case expects the recorder to have raised; all are false unless a case
// sets them.
struct Flags
{
    bool tempo = false;
    bool meter = false;
    bool timeline = false;
    bool position = false;
};

// Builds a consistent 4/4 observation at 120 BPM. A test that needs an inconsistent one edits the
// result afterwards through Step::tweak.
PlayHeadObservation observe (Host host, double ppq)
{
    PlayHeadObservation o;

    if (host == Host::none)
        return o;

    o.hasPosition = true;
    o.isPlaying = host == Host::playing;
    o.bpm = bpm;
    o.hasBpm = true;
    o.ppqPosition = ppq;
    o.hasPpqPosition = true;
    // Bar start in 4/4: for example ppq 17.3 gives floor(4.325) * 4 = 16.
    o.ppqPositionOfLastBarStart = std::floor (ppq / 4.0) * 4.0;
    o.hasPpqPositionOfLastBarStart = true;
    o.numerator = 4;
    o.denominator = 4;
    o.hasTimeSignature = true;
    return o;
}

// Channel 0 is filled with peak and every other channel with -peak / 2, so the block's largest
// magnitude is peak whenever it has a channel.
juce::AudioBuffer<float> blockOf (int channels, int frames, float peak)
{
    juce::AudioBuffer<float> block (channels, frames);

    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (block.getWritePointer (ch), ch == 0 ? peak : -peak / 2.0f, frames);

    return block;
}

/** Plays the steps into a recorder as a host would: the position moves on while playing. */
void play (LiveCaptureBuffer& recorder, const std::vector<Step>& steps)
{
    // Starting at 16.0, a bar line, lets the loop-back case jump back to exactly 16.0. That is 0.2
    // quarters behind the expected 16.2, far outside the tolerance.
    double ppq = 16.0;

    for (const auto& step : steps)
    {
        // Requesting the stop before pushing lets a case check that the block following the
        // request is not stored.
        if (step.stopFirst)
            recorder.requestStop();

        auto head = observe (step.host, ppq);

        if (step.tweak)
            step.tweak (head);

        recorder.push (blockOf (step.channels, step.frames, step.peak), head);

        // A stopped or absent host freezes the position, so a later playing block continues from
        // where playing left off. Each 100-frame block moves it by 0.2 quarters.
        if (step.host == Host::playing)
            ppq += step.frames * quartersPerFrame;
    }
}

std::vector<Step> repeat (int count, const Step& step)
{
    return std::vector<Step> (static_cast<size_t> (count), step);
}

std::vector<Step> concat (std::initializer_list<std::vector<Step>> parts)
{
    std::vector<Step> all;

    for (const auto& part : parts)
        all.insert (all.end(), part.begin(), part.end());

    return all;
}

/** Three playing blocks, the middle one changed by tweak. */
std::vector<Step> withMiddle (std::function<void (PlayHeadObservation&)> tweak)
{
    // With only the middle block altered, the first block sets the reference the change is
    // measured against, and the third shows the flag stays raised.
    return { Step {}, Step { .tweak = std::move (tweak) }, Step {} };
}

/** Three playing blocks, the first one changed by tweak. */
std::vector<Step> withFirst (std::function<void (PlayHeadObservation&)> tweak)
{
    // Altering the first block tests what the recorder does when a field is missing at the start
    // rather than lost later.
    return { Step { .tweak = std::move (tweak) }, Step {}, Step {} };
}

// The smallest float above each threshold, so the paired cases pin the comparison as strictly
// greater-than.
const float justAboveStart = std::nextafter (LiveCaptureBuffer::startPeak, 1.0f);
const float justAboveSilence = std::nextafter (LiveCaptureBuffer::terminalSilencePeak, 1.0f);
const Step silentPlaying { .peak = 0.0f };

struct Case
{
    const char* name;
    std::vector<Step> steps;
    int64_t frames;
    int32_t state;
    Flags flags = {};
    // Large enough that no case reaches it unless it sets its own, as the 250-frame limit case
    // does.
    int64_t limit = 300'000;
};

// Expected counts follow from the step sizes. With 70 silent blocks, one signal block and 61
// silent blocks, 13,100 frames are stored: the leading silence counts as frames, 60 silent blocks
// follow the signal, and the 61st ends the capture without being added. With 59 silent blocks all
// 13,000 frames are stored and recording goes on.
const std::vector<Case>& cases()
{
    using S = LiveCaptureBuffer::State;

    static const std::vector<Case> all {
        { "a stopped host records nothing however loud", repeat (3, { .peak = 1.0f, .host = Host::stopped }), 0,
          S::waiting },
        { "play starts it, the block that reports the stop is not stored",
          concat ({ { { .host = Host::stopped } }, repeat (3, {}), { { .host = Host::stopped } } }), 300, S::complete },
        { "without position a peak of exactly 0.0005 does not start it",
          repeat (3, { .peak = LiveCaptureBuffer::startPeak, .host = Host::none }), 0, S::waiting },
        { "without position a peak just above 0.0005 starts it and no host stop ends it",
          concat ({ { { .peak = LiveCaptureBuffer::startPeak, .host = Host::none } },
                    repeat (3, { .peak = justAboveStart, .host = Host::none }) }),
          300, S::recording, { .position = true } },
        { "a stop request ends it without storing the block",
          concat ({ repeat (2, {}), { { .stopFirst = true } } }), 200, S::complete },
        { "a stop request while waiting completes an empty capture",
          { { .host = Host::stopped }, { .host = Host::stopped, .stopFirst = true } }, 0, S::complete },
        { "the limit gives exactly the limit", repeat (4, {}), 250, S::complete, {}, 250 },
        { "leading silence does not count towards the silence end",
          concat ({ repeat (70, silentPlaying), { Step {} }, repeat (59, silentPlaying) }), 13'000, S::recording },
        { "six seconds of silence after the first signal end it",
          concat ({ repeat (70, silentPlaying), { Step {} }, repeat (61, silentPlaying) }), 13'100, S::complete },
        { "a peak of exactly 0.000001 is silence",
          concat ({ { Step {} }, repeat (61, { .peak = LiveCaptureBuffer::terminalSilencePeak }) }), 6'100,
          S::complete },
        { "a peak just above 0.000001 is signal", concat ({ { Step {} }, repeat (61, { .peak = justAboveSilence }) }),
          6'200, S::recording },
        { "a mono block is stored", { { .channels = 1 } }, 100, S::recording },
        { "a block without channels stores nothing", { { .channels = 0 } }, 0, S::recording },

        { "tempo 0.0004 BPM away sets no flag", withMiddle ([] (auto& o) { o.bpm += 0.0004; }), 300, S::recording },
        { "tempo 0.0006 BPM faster", withMiddle ([] (auto& o) { o.bpm += 0.0006; }), 300, S::recording,
          { .tempo = true } },
        { "tempo 0.0006 BPM slower", withMiddle ([] (auto& o) { o.bpm -= 0.0006; }), 300, S::recording,
          { .tempo = true } },
        { "tempo missing later", withMiddle ([] (auto& o) { o.hasBpm = false; }), 300, S::recording,
          { .tempo = true } },
        { "tempo given only after the start sets nothing", withFirst ([] (auto& o) { o.hasBpm = false; }), 300,
          S::recording },
        { "numerator changes", withMiddle ([] (auto& o) { o.numerator = 3; }), 300, S::recording, { .meter = true } },
        { "denominator changes", withMiddle ([] (auto& o) { o.denominator = 8; }), 300, S::recording,
          { .meter = true } },
        { "time signature missing later", withMiddle ([] (auto& o) { o.hasTimeSignature = false; }), 300,
          S::recording, { .meter = true } },
        { "time signature given only after the start", withFirst ([] (auto& o) { o.hasTimeSignature = false; }), 300,
          S::recording, { .meter = true } },
        { "ppq missing later", withMiddle ([] (auto& o) { o.hasPpqPosition = false; }), 300, S::recording,
          { .position = true } },
        { "bar start missing later", withMiddle ([] (auto& o) { o.hasPpqPositionOfLastBarStart = false; }), 300,
          S::recording, { .position = true } },
        { "position 0.0039 quarters off is within tolerance", withMiddle ([] (auto& o) { o.ppqPosition += 0.0039; }),
          300, S::recording },
        { "position 0.0041 quarters ahead", withMiddle ([] (auto& o) { o.ppqPosition += 0.0041; }), 300,
          S::recording, { .timeline = true } },
        { "position 0.0041 quarters behind", withMiddle ([] (auto& o) { o.ppqPosition -= 0.0041; }), 300,
          S::recording, { .timeline = true } },
        { "a loop back to the bar start", withMiddle ([] (auto& o) { o.ppqPosition = 16.0; }), 300, S::recording,
          { .timeline = true } },
        { "side chain switched on mid-capture", withMiddle ([] (auto& o) { o.sideChainUsed = 1; }), 300,
          S::recording, { .timeline = true } },
    };

    return all;
}
} // namespace

TEST (LiveCaptureBufferPush, StartStopLimitSilenceAndContextFlags)
{
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.name);
        LiveCaptureBuffer recorder;
        recorder.prepare (rate);
        // Every case gets a fresh recorder, so no flag or count carries over from a previous case.
        recorder.arm (captureId, c.limit);

        play (recorder, c.steps);

        // The started id is expected to match the armed id in every case, including those still
        // waiting for a start.
        EXPECT_EQ (recorder.startedCaptureId.load(), captureId);
        EXPECT_EQ (recorder.capturedFrames(), c.frames);
        EXPECT_EQ (recorder.captureState.load(), c.state);
        EXPECT_EQ (recorder.tempoChanged, c.flags.tempo);
        EXPECT_EQ (recorder.meterChanged, c.flags.meter);
        EXPECT_EQ (recorder.timelineDiscontinuity, c.flags.timeline);
        EXPECT_EQ (recorder.positionMissing, c.flags.position);
        // Every push is expected to leave the callback depth as it found it, at zero.
        EXPECT_EQ (recorder.callbackDepth.load(), 0);

        // Once complete, nothing more is stored.
        if (c.state == LiveCaptureBuffer::complete)
        {
            // Two more loud playing blocks must not add frames to a completed capture.
            play (recorder, repeat (2, {}));
            EXPECT_EQ (recorder.capturedFrames(), c.frames);
        }
    }
}

TEST (LiveCaptureBufferPush, SnapshotCopiesExactlyWhatWasStored)
{
    LiveCaptureBuffer recorder;
    recorder.prepare (rate);

    // A first capture leaves its audio in the buffer.
    recorder.arm (1, 1000);
    play (recorder, { { .frames = 300, .peak = 0.9f } });
    ASSERT_EQ (recorder.capturedFrames(), 300);

    // Re-arming while the first capture's 300 frames remain must reset the reported count at once.
    recorder.arm (2, 1000);
    EXPECT_EQ (recorder.capturedFrames(), 0) << "counters of the old capture are not trusted";

    // sideChainUsed is already 1 at the start and is copied into every later block, so no timeline
    // flag is raised, unlike the case that switches it on mid-capture.
    auto first = observe (Host::playing, 8.0);
    first.sideChainUsed = 1;
    juce::AudioBuffer<float> stereo (2, 3);
    stereo.setSample (0, 0, 0.25f);
    stereo.setSample (0, 1, -1.0f);
    stereo.setSample (0, 2, 0.5f);
    stereo.setSample (1, 0, 0.125f);
    stereo.setSample (1, 1, 0.75f);
    stereo.setSample (1, 2, -0.0625f);
    recorder.push (stereo, first);
    // The stereo block's largest magnitude is the -1.0 sample.
    EXPECT_EQ (recorder.level.load(), 1.0f);

    juce::AudioBuffer<float> mono (1, 2);
    mono.setSample (0, 0, 0.3f);
    mono.setSample (0, 1, -0.2f);
    auto second = first;
    second.ppqPosition += 3 * quartersPerFrame;
    recorder.push (mono, second);
    // After the mono block, whose peak is 0.3, the level reads 0.82. It is therefore not simply
    // the latest block's peak.
    EXPECT_FLOAT_EQ (recorder.level.load(), 0.82f);

    juce::AudioBuffer<float> cleared (2, 2);
    cleared.setSample (0, 0, 0.7f);
    // The expected frames 5 and 6 are 0.0, not the 0.7 written before clear().
    cleared.clear();
    second.ppqPosition += 2 * quartersPerFrame;
    recorder.push (cleared, second);

    EXPECT_THROW (recorder.snapshot(), std::invalid_argument) << "still recording";

    // The stereo block pushed after the stop request is not stored, so the total stays 3 + 2 + 2 =
    // 7 frames.
    recorder.requestStop();
    recorder.push (stereo, second);

    const auto captured = recorder.snapshot();
    ASSERT_EQ (captured.buffer.getNumChannels(), 2);
    // The mono block's samples appear on both channels, as frames 3 and 4 of the expected table
    // show.
    ASSERT_EQ (captured.buffer.getNumSamples(), 7);

    const float expected[2][7] {
        { 0.25f, -1.0f, 0.5f, 0.3f, -0.2f, 0.0f, 0.0f },
        { 0.125f, 0.75f, -0.0625f, 0.3f, -0.2f, 0.0f, 0.0f },
    };

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ (captured.buffer.getSample (ch, i), expected[ch][i]) << ch << " " << i;

    EXPECT_EQ (captured.sampleRate, rate);
    EXPECT_EQ (captured.captureId, 2u);
    EXPECT_EQ (captured.captureEndPolicy, 1);
    EXPECT_EQ (captured.startObservation.sideChainUsed, 1);
    EXPECT_EQ (captured.startObservation.ppqPosition, 8.0);
    EXPECT_EQ (captured.startObservation.ppqPositionOfLastBarStart, 8.0);
    EXPECT_EQ (captured.startObservation.bpm, bpm);
    EXPECT_EQ (captured.startObservation.numerator, 4);
    EXPECT_FALSE (captured.tempoChanged || captured.meterChanged || captured.timelineDiscontinuity
                  || captured.positionMissing);
}

TEST (LiveCaptureBufferPush, SnapshotRefusesWhatIsNotACompleteCapture)
{
    // Returns false if snapshot succeeds. An exception of any type other than invalid_argument
    // leaves the lambda and fails the test.
    const auto refuses = [] (const LiveCaptureBuffer& recorder)
    {
        try
        {
            (void) recorder.snapshot();
            return false;
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_STREQ (e.what(), "Capture is not complete");
            return true;
        }
    };

    LiveCaptureBuffer recorder;
    recorder.prepare (rate);
    EXPECT_TRUE (refuses (recorder)) << "nothing armed";

    recorder.arm (1, 1000);
    EXPECT_TRUE (refuses (recorder)) << "armed, no callback yet";

    // Stopping while the host never played completes a capture with zero frames, which snapshot
    // still refuses.
    play (recorder, { { .host = Host::stopped }, { .host = Host::stopped, .stopFirst = true } });
    ASSERT_EQ (recorder.captureState.load(), LiveCaptureBuffer::complete);
    EXPECT_TRUE (refuses (recorder)) << "complete without frames";

    recorder.arm (2, 1000);
    play (recorder, { Step {}, { .stopFirst = true } });
    EXPECT_FALSE (refuses (recorder));
    // Disarming after a good capture makes snapshot refuse it again.
    recorder.disarm();
    EXPECT_TRUE (refuses (recorder)) << "disarmed";
}

TEST (LiveCaptureBufferPush, PumpCompletesAStoppedCaptureOnlyWithNoCallbackInside)
{
    LiveCaptureBuffer recorder;
    recorder.prepare (rate);
    recorder.arm (3, 1000);
    play (recorder, repeat (2, {}));

    EXPECT_FALSE (recorder.completeStoppedCapture()) << "no stop requested";

    recorder.requestStop();
    // Simulates an audio callback in progress; while the depth is nonzero the pump must leave the
    // capture alone.
    recorder.callbackDepth.fetch_add (1); // a callback is inside
    EXPECT_FALSE (recorder.completeStoppedCapture());
    recorder.callbackDepth.fetch_sub (1);

    // Only now, with a stop requested and no callback inside, does the pump complete the capture.
    // It holds the two 200 frames stored before.
    EXPECT_TRUE (recorder.completeStoppedCapture());
    EXPECT_EQ (recorder.snapshot().buffer.getNumSamples(), 200);

    // The host calls back again: the capture stays as it was.
    play (recorder, repeat (2, {}));
    EXPECT_EQ (recorder.capturedFrames(), 200);
    EXPECT_EQ (recorder.writerState, LiveCaptureBuffer::complete);

    // A new id starts again from nothing, header included.
    recorder.arm (4, 1000);
    // Capture 4 raises the tempo flag. Arming 5 while it is still recording must clear the flag,
    // the count and the id before the next block.
    play (recorder, withMiddle ([] (auto& o) { o.bpm += 1.0; }));
    recorder.arm (5, 1000);
    play (recorder, repeat (1, {}));
    EXPECT_EQ (recorder.startedCaptureId.load(), 5u);
    EXPECT_EQ (recorder.capturedFrames(), 100);
    EXPECT_FALSE (recorder.tempoChanged);
    EXPECT_EQ (recorder.captureId, 5u);
}
