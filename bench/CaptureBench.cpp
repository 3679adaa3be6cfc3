// The audio callback while it captures, stereo 512-frame blocks at 48 kHz, next to a
// plain copy of the same frames into a buffer of the same size. Prints
// capture-callback-ratio: the callback's time per block over the copy's.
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

namespace
{
constexpr double rate = 48000.0;
constexpr int blockFrames = 512;
constexpr double quartersPerBlock = blockFrames / rate * 2.0; // 120 BPM

void captureCallback (benchmark::State& state)
{
    auto plugin = tambrelo::host::HostStandIn::createPlugin();
    auto& processor = dynamic_cast<QuellmarksVornaskAudioProcessor&> (*plugin);
    tambrelo::host::ControlledPlayHead head;
    head.transport.playing = true;
    plugin->setPlayHead (&head);
    plugin->setRateAndBufferSizeDetails (rate, blockFrames);
    plugin->prepareToPlay (rate, blockFrames);

    auto& recorder = ProcessorTestAccess::recorder (processor);
    const auto limit = recorder.capacityFrames();
    ProcessorTestAccess::armScan (processor, limit);

    // The callback leaves its buffer as it is, so one block serves every iteration.
    auto io = tambrelo::host::makeTestSignal (2, blockFrames, rate, 21);
    juce::MidiBuffer midi;
    int64_t written = 0;

    for (auto _ : state)
    {
        if (written + blockFrames > limit)
        {
            // A full capture stops storing: start a new one so that every block is stored.
            ProcessorTestAccess::armScan (processor, limit);
            head.transport.ppqPosition = 0.0;
            written = 0;
        }

        plugin->processBlock (io, midi);
        head.transport.ppqPosition += quartersPerBlock;
        written += blockFrames;
        benchmark::ClobberMemory();
    }

    if (recorder.captureState.load() != LiveCaptureBuffer::recording)
        state.SkipWithError ("the capture did not record every block");

    state.SetItemsProcessed (state.iterations() * blockFrames);
    plugin->setPlayHead (nullptr);
}

void plainCopy (benchmark::State& state)
{
    const auto capacity = static_cast<int> (std::ceil (rate * LiveCaptureBuffer::captureLimitSeconds));
    juce::AudioBuffer<float> destination (2, capacity);
    destination.clear();
    const auto io = tambrelo::host::makeTestSignal (2, blockFrames, rate, 21);
    int position = 0;

    for (auto _ : state)
    {
        if (position + blockFrames > capacity)
            position = 0;

        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::copy (destination.getWritePointer (ch, position), io.getReadPointer (ch),
                                               blockFrames);

        position += blockFrames;
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockFrames);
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
    quellmarks::beta::GenerationStages stages;
    stages.analyse = [] (const juce::File&, const quellmarks::live::OfflineAnalysisInput&,
                         const quellmarks::CancellationPredicate&) -> quellmarks::beta::GenerationStages::AnalysisHandle {
        throw std::runtime_error ("benchmark");
    };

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
        if (! first)
            handOverFigures.rearmMs = std::max (handOverFigures.rearmMs, armMs);
        first = false;

        head.transport.ppqPosition = 0.0;
        ProcessorTestAccess::pollLiveCapture (*processor);

        // 300 s of playback: the capture ends itself at the limit.
        while (recorder.startedCaptureId.load() != recorder.armedCaptureId.load()
               || recorder.captureState.load() != LiveCaptureBuffer::complete)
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
            state.SkipWithError (("the capture was not handed over: " + processor->getUiSnapshot().statusText).toRawUTF8());
    }

    processor->setPlayHead (nullptr);
}

BENCHMARK (captureCallback)->MinTime (1.0);
BENCHMARK (plainCopy)->MinTime (1.0);
BENCHMARK (handOver300s)->Iterations (4)->UseManualTime()->Unit (benchmark::kMillisecond);

} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto times = tambrelo::bench::runBenchmarks (argc, argv);
    const auto callback = tambrelo::bench::timeOf (times, "captureCallback");
    const auto copy = tambrelo::bench::timeOf (times, "plainCopy");

    if (callback <= 0.0 || copy <= 0.0)
    {
        std::cerr << "bench_capture: a benchmark did not run" << std::endl;
        return 1;
    }

    tambrelo::bench::printFigure ("capture-callback-ns", callback * 1e9);
    tambrelo::bench::printFigure ("capture-copy-ns", copy * 1e9);
    tambrelo::bench::printFigure ("capture-callback-ratio", callback / copy);
    tambrelo::bench::printFigure ("handover-300s-ms", std::max (handOverFigures.tickMs, handOverFigures.rearmMs));
    tambrelo::bench::printFigure ("handover-tick-ms", handOverFigures.tickMs);
    tambrelo::bench::printFigure ("handover-rearm-ms", handOverFigures.rearmMs);
    return 0;
}
