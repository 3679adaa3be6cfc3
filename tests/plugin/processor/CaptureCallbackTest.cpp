// The audio callback in the real processor: which input it records, what it tells the
// processor about the host, offline renders, and the spectrum the status pump feeds.

#include "HostStandIn.h"
#include "plugin/processor/PluginProcessor.h"
#include "support/ProcessorTestAccess.h"

#include <gtest/gtest.h>

namespace
{
using tambrelo::host::HostStandIn;
using Processor = QuellmarksVornaskAudioProcessor;

constexpr double rate = 1000.0;
constexpr int blockFrames = 100;

Processor& processorOf (HostStandIn& host)
{
    return dynamic_cast<Processor&> (host.processor());
}

// Channel ch is filled with the ch-th value for all blockFrames frames, so constantBlock (2, {
// 0.5f, -0.25f }) gives a left channel of 0.5 and a right of -0.25; values needs at least as many
// entries as channels, since the iterator is advanced without a check.
juce::AudioBuffer<float> constantBlock (int channels, std::initializer_list<float> values)
{
    juce::AudioBuffer<float> block (channels, blockFrames);
    auto value = values.begin();

    for (int ch = 0; ch < channels; ++ch, ++value)
        juce::FloatVectorOperations::fill (block.getWritePointer (ch), *value, blockFrames);

    return block;
}

// Replaces the layout of input bus 1, the side chain, and returns whether the processor accepted
// it; the tests call it before prepare.
bool setSideChain (HostStandIn& host, const juce::AudioChannelSet& set)
{
    auto layout = host.processor().getBusesLayout();
    layout.inputBuses.getReference (1) = set;
    return host.processor().setBusesLayout (layout);
}
} // namespace

// A stopped transport must pass audio through and record nothing, while a playing one records the
// same frames it passes through.
TEST (CaptureCallback, RecordsThePlayingMainInputAndPassesItThrough)
{
    HostStandIn host (HostStandIn::createPlugin());
    host.prepare (rate, 4096);
    auto& p = processorOf (host);
    auto& recorder = ProcessorTestAccess::recorder (p);
    // Arms a scan so that the callback records as soon as the transport plays.
    ProcessorTestAccess::armScan (p, 300'000);

    const auto signal = tambrelo::host::makeTestSignal (2, 1000, rate, 3);

    host.transport().playing = false;
    const auto stopped = tambrelo::host::runPassThrough (host, signal, { 128 });
    EXPECT_EQ (stopped.mismatches, 0);
    EXPECT_EQ (recorder.capturedFrames(), 0);

    host.transport().playing = true;
    // Whatever pieces these sizes cut the signal into, the recorder must end with exactly the 1000
    // frames of the signal.
    const auto playing = tambrelo::host::runPassThrough (host, signal, { 128, 1, 0, 371 });
    EXPECT_EQ (playing.mismatches, 0);
    ASSERT_EQ (recorder.capturedFrames(), 1000);

    // The context comes from the play head seen during the playing blocks.
    const auto context = p.getHostMusicalContext();
    EXPECT_TRUE (context.hasTempo);
    EXPECT_EQ (context.tempo, 120.0);
    EXPECT_TRUE (context.hasTimeSignature);
    EXPECT_EQ (context.numerator, 4);
    EXPECT_EQ (context.denominator, 4);

    // A host that stops reporting tempo and metre: the processor forgets them.
    host.transport().bpm.reset();
    host.transport().timeSignature.reset();
    auto block = constantBlock (2, { 0.1f, 0.1f });
    host.process (block);
    EXPECT_FALSE (p.getHostMusicalContext().hasTempo);
    EXPECT_FALSE (p.getHostMusicalContext().hasTimeSignature);

    // The stopped block ends the capture and adds nothing, so the capture holds the 1000 signal
    // frames plus the one 100-frame constant block: 1100.
    host.transport().playing = false;
    host.process (block);
    const auto captured = recorder.snapshot();
    ASSERT_EQ (captured.buffer.getNumSamples(), 1100);
    // The start observation keeps the 120 BPM seen when recording began, while the flags note that
    // tempo and metre went away mid-capture.
    EXPECT_EQ (captured.startObservation.sideChainUsed, 0);
    EXPECT_EQ (captured.startObservation.bpm, 120.0);
    EXPECT_TRUE (captured.tempoChanged);
    EXPECT_TRUE (captured.meterChanged);
    EXPECT_FALSE (captured.timelineDiscontinuity);

    // Only the first 1000 frames are compared, since the last 100 are the constant block.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (captured.buffer.getSample (ch, i), signal.getSample (ch, i)) << ch << " " << i;
}

TEST (CaptureCallback, SideChainWhenEnabledElseMainInput)
{
    struct Case
    {
        const char* name;
        juce::AudioChannelSet sideChain;
        int sideChainUsed;
        float left, right; // recorded channels
    };

    // The disabled side chain falls back to the main input (0.5, -0.25), a stereo one is recorded
    // as it is, and a mono one copies its single 0.125 channel into both.
    const Case cases[] {
        { "side chain disabled", juce::AudioChannelSet::disabled(), 0, 0.5f, -0.25f },
        { "stereo side chain", juce::AudioChannelSet::stereo(), 1, 0.125f, 0.0625f },
        { "mono side chain fills both channels", juce::AudioChannelSet::mono(), 1, 0.125f, 0.125f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HostStandIn host (HostStandIn::createPlugin());
        ASSERT_TRUE (setSideChain (host, c.sideChain));
        host.prepare (rate, blockFrames);
        host.transport().playing = true;
        auto& p = processorOf (host);
        auto& recorder = ProcessorTestAccess::recorder (p);
        ProcessorTestAccess::armScan (p, 300'000);

        auto main = constantBlock (2, { 0.5f, -0.25f });
        const auto side = constantBlock (2, { 0.125f, 0.0625f });
        host.process (main, &side);
        // Whichever input is recorded, the output stays the main input.
        EXPECT_EQ (main.getSample (0, 0), 0.5f) << "the output is the main input";

        // After the stop request the next block is not recorded, which is why the capture holds
        // exactly one block.
        recorder.requestStop();
        host.process (main, &side);

        const auto captured = recorder.snapshot();
        ASSERT_EQ (captured.buffer.getNumSamples(), blockFrames);
        EXPECT_EQ (captured.startObservation.sideChainUsed, c.sideChainUsed);
        EXPECT_EQ (captured.buffer.getSample (0, blockFrames - 1), c.left);
        EXPECT_EQ (captured.buffer.getSample (1, blockFrames - 1), c.right);
    }
}

TEST (CaptureCallback, OfflineRenderStoresAndPublishesNothing)
{
    HostStandIn host (HostStandIn::createPlugin());
    host.prepare (rate, blockFrames);
    host.setOffline (true);
    host.transport().playing = true;
    auto& p = processorOf (host);
    auto& recorder = ProcessorTestAccess::recorder (p);
    ProcessorTestAccess::armScan (p, 300'000);

    auto block = constantBlock (2, { 0.9f, 0.9f });

    // Five offline blocks give the callback every chance to start a capture, measure a level or
    // read the host.
    for (int i = 0; i < 5; ++i)
        host.process (block);

    EXPECT_EQ (recorder.startedCaptureId.load(), 0u) << "the callback never started the capture";
    EXPECT_EQ (recorder.framesCaptured.load(), 0);
    EXPECT_EQ (recorder.lastCallbackMs.load(), 0u);
    EXPECT_EQ (recorder.level.load(), 0.0f);
    EXPECT_FALSE (p.getHostMusicalContext().hasTempo);

    // Back in real time, a single block is recorded, so the offline blocks left the armed scan
    // intact.
    host.setOffline (false);
    host.process (block);
    EXPECT_EQ (recorder.capturedFrames(), blockFrames);
}

TEST (CaptureCallback, StatusPumpFeedsTheSpectrumAndResetClearsIt)
{
    HostStandIn host (HostStandIn::createPlugin());
    host.prepare (rate, 4096);
    host.transport().playing = true;
    auto& p = processorOf (host);

    // Armed without a request (no scan): the pump feeds nothing.
    ProcessorTestAccess::recorder (p).arm (99, 300'000);
    auto loud = tambrelo::host::makeTestSignal (2, 4096, rate, 5);
    host.process (loud);
    ProcessorTestAccess::pollLiveCapture (p);
    EXPECT_EQ (p.getSpectrumSnapshot().columns, 0);

    ProcessorTestAccess::armScan (p, 300'000);
    host.process (loud);
    ProcessorTestAccess::pollLiveCapture (p);
    const auto snapshot = p.getSpectrumSnapshot();
    // Two columns of 72 bands, stored flat as 2 × 72 = 144 values.
    EXPECT_EQ (snapshot.columns, 2);
    EXPECT_EQ (snapshot.bands, 72);
    EXPECT_EQ (snapshot.values.size(), 2u * 72u);

    // A second poll with no new audio must not analyse the same frames again.
    ProcessorTestAccess::pollLiveCapture (p);
    EXPECT_EQ (p.getSpectrumSnapshot().columns, 2) << "each frame is analysed once";

    p.resetLiveState();
    EXPECT_EQ (p.getSpectrumSnapshot().columns, 0);

    // A new scan reads its capture from the start again.
    ProcessorTestAccess::armScan (p, 300'000);
    auto shortBlock = tambrelo::host::makeTestSignal (2, 2048, rate, 6);
    host.process (shortBlock);
    ProcessorTestAccess::pollLiveCapture (p);
    // Only the 2048 frames of the new block count, so one column rather than the two from before
    // plus more.
    EXPECT_EQ (p.getSpectrumSnapshot().columns, 1);
}
