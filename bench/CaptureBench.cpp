// The audio callback while it captures, stereo 512-frame blocks at 48 kHz, next to a
// plain copy of the same frames into the capture buffer. The two run interleaved in many
// short rounds of 64 blocks each, after a first pass over the whole buffer so that no round
// pays for first touches of memory; every fifth of the rounds gets a new processor, and so
// new memory, and the program runs three times as processes of its own, since where the
// memory lands decides part of the cost. Prints capture-callback-ratio, the median over
// the rounds of the callback's time over the copy's, and how it varies across the fifths.
//
// The hand-over of a full 300-second 48 kHz stereo capture: the status pump's tick that
// hands it to the worker, and SCAN AUDIO pressed again at once. Prints handover-300s-ms,
// the longest the message thread was blocked in either, with handover-tick-ms and
// handover-rearm-ms.

#include "BenchFigures.h"
#include "HostStandIn.h"
#include "plugin/processor/PluginProcessor.h"
#include "tests/support/ProcessorTestAccess.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockFrames = 512;
constexpr int blocksPerRound = 64;
constexpr int rounds = 100000;
constexpr int groups = 5;
constexpr double quartersPerBlock = blockFrames / rate * 2.0; // 120 BPM

/** The processor recording every block it is given, restarting the capture when it is full. */
class CapturingPlugin
{
public:
    CapturingPlugin() : plugin (tambrelo::host::HostStandIn::createPlugin())
    {
        processor = &dynamic_cast<QuellmarksVornaskAudioProcessor&> (*plugin);
        head.transport.playing = true;
        plugin->setPlayHead (&head);
        plugin->setRateAndBufferSizeDetails (rate, blockFrames);
        plugin->prepareToPlay (rate, blockFrames);
        recorder = &ProcessorTestAccess::recorder (*processor);
        limit = recorder->capacityFrames();
        rearm();
    }

    ~CapturingPlugin() { plugin->setPlayHead (nullptr); }

    int64_t capacity() const { return limit; }
    juce::AudioBuffer<float>& captureBuffer() { return recorder->buffer; }

    void run (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            if (written + blockFrames > limit)
                rearm();

            plugin->processBlock (io, midi);
            head.transport.ppqPosition += quartersPerBlock;
            written += blockFrames;
        }
        benchmark::ClobberMemory();
    }

    bool recording() const { return recorder->captureState.load() == LiveCaptureBuffer::recording; }

private:
    /** A full capture stops storing: a new one keeps every block stored. */
    void rearm()
    {
        ProcessorTestAccess::armScan (*processor, limit);
        head.transport.ppqPosition = 0.0;
        written = 0;
    }

    std::unique_ptr<juce::AudioProcessor> plugin;
    QuellmarksVornaskAudioProcessor* processor = nullptr;
    tambrelo::host::ControlledPlayHead head;
    LiveCaptureBuffer* recorder = nullptr;
    int64_t limit = 0;
    int64_t written = 0;
    // The callback leaves its buffer as it is, so one block serves every call.
    juce::AudioBuffer<float> io = tambrelo::host::makeTestSignal (2, blockFrames, rate, 21);
    juce::MidiBuffer midi;
};

/** The copy the callback is measured against: the same frames into the capture buffer
    itself, front to back. The very same pages, since the cost of a store stream can
    differ between two buffers of one size on a virtual machine; half the buffer ahead of
    the callback, so that neither finds the other's lines in the cache. */
class PlainCopy
{
public:
    explicit PlainCopy (juce::AudioBuffer<float>& destinationToUse)
        : destination (destinationToUse), position (destination.getNumSamples() / 2 / blockFrames * blockFrames)
    {
    }

    void run (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            if (position + blockFrames > destination.getNumSamples())
                position = 0;

            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::copy (destination.getWritePointer (ch, position),
                                                   source.getReadPointer (ch), blockFrames);
            position += blockFrames;
        }
        benchmark::ClobberMemory();
    }

private:
    juce::AudioBuffer<float>& destination;
    const juce::AudioBuffer<float> source = tambrelo::host::makeTestSignal (2, blockFrames, rate, 21);
    int position;
};

struct Measurement
{
    std::unique_ptr<CapturingPlugin> plugin;
    std::unique_ptr<PlainCopy> copy;
    std::unique_ptr<tambrelo::bench::InterleavedRounds> rounds;
};

Measurement& measurement()
{
    static Measurement m;
    return m;
}

/** A new processor, and so a new capture buffer, made before the old one goes so that its
    memory lies elsewhere; then one pass over the whole buffer, untimed. */
void renew()
{
    auto& m = measurement();
    auto plugin = std::make_unique<CapturingPlugin>();
    m.copy = std::make_unique<PlainCopy> (plugin->captureBuffer());
    m.plugin = std::move (plugin);

    const auto wholeBuffer = static_cast<int> (m.plugin->capacity() / blockFrames) + 1;
    m.plugin->run (wholeBuffer);
    m.copy->run (wholeBuffer);
}

void prepare()
{
    auto& m = measurement();
    renew();

    m.rounds =
        std::make_unique<tambrelo::bench::InterleavedRounds> (std::vector<tambrelo::bench::InterleavedRounds::Case>{
            {"callback", [&m] { m.plugin->run (blocksPerRound); }}, {"copy", [&m] { m.copy->run (blocksPerRound); }}});
}

void captureRounds (benchmark::State& state)
{
    auto& m = measurement();

    int round = 0;
    for (auto _ : state)
    {
        // A new buffer for every fifth, ratioSpread's groups.
        if (round > 0 && round % (rounds / groups) == 0)
            renew();
        m.rounds->runRound();
        ++round;
    }

    if (!m.plugin->recording())
        state.SkipWithError ("the capture did not record every block");

    state.SetItemsProcessed (state.iterations() * 2 * blocksPerRound * blockFrames);
}

using Clock = std::chrono::steady_clock;

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

struct HandOverFigures
{
    double tickMs = 0.0;
    double rearmMs = 0.0;
};

HandOverFigures handOverFigures;

void handOver300s (benchmark::State& state)
{
    // The job ends right after the capture WAV, so the worker's part stays short too.
    auto stages = quellmarks::beta::GenerationStages::linked();
    stages.analyse = [] (const juce::File&, const quellmarks::live::OfflineAnalysisInput&,
                         const quellmarks::CancellationPredicate&) -> quellmarks::beta::GenerationStages::AnalysisHandle
    { throw std::runtime_error ("benchmark"); };

    const auto processor = ProcessorTestAccess::makeProcessor (stages);
    tambrelo::host::ControlledPlayHead head;
    head.transport.playing = true;
    processor->setPlayHead (&head);
    processor->setRateAndBufferSizeDetails (rate, 4096);
    processor->prepareToPlay (rate, 4096);

    auto& recorder = ProcessorTestAccess::recorder (*processor);
    auto io = tambrelo::host::makeTestSignal (2, 4096, rate, 33);
    juce::MidiBuffer midi;
    auto first = true;

    for (auto _ : state)
    {
        // SCAN AUDIO while the last hand-over's job still runs.
        const auto armStart = Clock::now();
        processor->armCapture ("rockpop", {});
        const auto armMs = millisecondsSince (armStart);
        if (!first)
            handOverFigures.rearmMs = std::max (handOverFigures.rearmMs, armMs);
        first = false;

        head.transport.ppqPosition = 0.0;
        ProcessorTestAccess::pollLiveCapture (*processor);

        // 300 s of playback: the capture ends itself at the limit.
        while (recorder.startedCaptureId.load() != recorder.armedCaptureId.load() ||
               recorder.captureState.load() != LiveCaptureBuffer::complete)
        {
            processor->processBlock (io, midi);
            head.transport.ppqPosition += 4096 / rate * 2.0;
        }

        const auto tickStart = Clock::now();
        ProcessorTestAccess::pollLiveCapture (*processor);
        const auto tickMs = millisecondsSince (tickStart);
        handOverFigures.tickMs = std::max (handOverFigures.tickMs, tickMs);
        state.SetIterationTime (tickMs / 1000.0);

        if (processor->getStatusCode() != QuellmarksVornaskAudioProcessor::statusWorking)
            state.SkipWithError (
                ("the capture was not handed over: " + processor->getUiSnapshot().statusText).toRawUTF8());
    }

    processor->setPlayHead (nullptr);
}

BENCHMARK (captureRounds)->Iterations (rounds)->Unit (benchmark::kMicrosecond)->UseRealTime();
BENCHMARK (handOver300s)->Iterations (4)->UseManualTime()->Unit (benchmark::kMillisecond);

} // namespace

int main (int argc, char** argv)
{
    tambrelo::bench::fixAddressLayout (argv);
    tambrelo::bench::figuresOverProcesses (argv, 3);
    const juce::ScopedJuceInitialiser_GUI juce;
    prepare();
    tambrelo::bench::runBenchmarks (argc, argv);
    const auto& r = *measurement().rounds;
    using tambrelo::bench::printFigure;

    printFigure ("capture-callback-ns", r.medianSeconds ("callback") / blocksPerRound * 1e9,
                 "median nanoseconds of the audio callback on one captured stereo block of 512 frames");
    printFigure ("capture-copy-ns", r.medianSeconds ("copy") / blocksPerRound * 1e9,
                 "median nanoseconds of a plain copy of the same block into the capture buffer");
    printFigure ("capture-callback-ratio", r.medianRatio ("callback", "copy"),
                 "median over 100,000 interleaved rounds of 64 blocks of the callback's time over the copy's");
    printFigure (
        "capture-callback-ratio-spread", r.ratioSpread ("callback", "copy"),
        "largest over smallest median ratio of the five fifths of the rounds, each with a capture buffer of its own");

    printFigure ("handover-300s-ms", std::max (handOverFigures.tickMs, handOverFigures.rearmMs),
                 "the longest milliseconds the message thread was blocked handing a 300 s capture to the "
                 "worker or arming the next scan, in four hand-overs");
    printFigure ("handover-tick-ms", handOverFigures.tickMs,
                 "the longest milliseconds of the status pump's tick that hands a 300 s capture over");
    printFigure ("handover-rearm-ms", handOverFigures.rearmMs,
                 "the longest milliseconds of SCAN AUDIO pressed again while the hand-over's job runs");

    measurement() = {}; // the processor goes before JUCE does
    return 0;
}
