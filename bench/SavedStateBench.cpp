// Restoring saved states that the plug-in never writes: the corrupt nested document a
// fuzzer found, the generated hostile documents of about 1 MiB (deep nesting, processing
// instructions, comments, a child element, a second root, 1 MiB of attributes, ...), and
// the costliest document the restore accepts. Prints state-restore-worst-ms, the longest
// restore among them, and state-restore-fixture-ms.

#include "BenchFigures.h"
#include "plugin/processor/PluginProcessor.h"
#include "tests/support/StateBlobs.h"

#include <juce_events/juce_events.h>

#include <algorithm>

namespace
{
using Processor = QuellmarksVornaskAudioProcessor;

void restore (benchmark::State& state, const juce::MemoryBlock& blob)
{
    Processor processor;

    for (auto _ : state)
        processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
}

std::vector<state_blobs::Case> benchCases()
{
    auto cases = state_blobs::hostileDocuments();

    juce::MemoryBlock fixture;
    if (!juce::File (TAMBRELO_TEST_DATA_DIR "/state-restore-hang.bin").loadFileAsData (fixture))
        throw std::runtime_error ("bench_saved_state: the fixture state-restore-hang.bin is missing");
    cases.push_back ({"fixture", fixture});

    juce::String style;
    cases.push_back (state_blobs::costliestAcceptedDocument (128, 256, style));
    return cases;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto cases = benchCases();

    for (const auto& c : cases)
        benchmark::RegisterBenchmark (("restore " + c.name).c_str(), restore, c.blob)
            ->Unit (benchmark::kMillisecond)
            ->MinTime (0.2);

    const auto times = tambrelo::bench::runBenchmarks (argc, argv);
    double worst = 0.0;

    for (const auto& c : cases)
    {
        const auto seconds = tambrelo::bench::timeOf (times, "restore " + c.name);
        if (seconds <= 0.0)
        {
            std::cerr << "bench_saved_state: " << c.name << " did not run" << std::endl;
            return 1;
        }
        worst = std::max (worst, seconds);
    }

    tambrelo::bench::printFigure ("state-restore-worst-ms", worst * 1e3);
    tambrelo::bench::printFigure ("state-restore-fixture-ms", tambrelo::bench::timeOf (times, "restore fixture") * 1e3);
    return 0;
}
