// Restoring saved states that the plug-in never writes: the corrupt nested document a
// fuzzer found, the generated hostile documents of about 1 MiB (deep nesting, processing
// instructions, comments, a child element, a second root, 1 MiB of attributes, ...), and
// the costliest document the restore accepts, each restored for at least 5 ms a round, in
// interleaved rounds.
// Prints state-restore-worst-ms, the longest median restore among them, and
// state-restore-fixture-ms.

#include "BenchFigures.h"
#include "plugin/processor/PluginProcessor.h"
#include "tests/support/StateBlobs.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
using Processor = QuellmarksVornaskAudioProcessor;

constexpr int rounds = 25;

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

/** A processor per document, each restoring its own document once a round. */
struct Measurement
{
    std::vector<state_blobs::Case> cases;
    std::vector<std::unique_ptr<Processor>> processors;
    std::unique_ptr<tambrelo::bench::InterleavedRounds> rounds;
};

Measurement& measurement()
{
    static Measurement m;
    return m;
}

void prepare()
{
    auto& m = measurement();
    m.cases = benchCases();
    std::vector<tambrelo::bench::InterleavedRounds::Case> restores;

    for (const auto& c : m.cases)
    {
        auto* processor = m.processors.emplace_back (std::make_unique<Processor>()).get();
        const auto* blob = &c.blob;
        restores.push_back ({c.name, [processor, blob] {
                                 processor->setStateInformation (blob->getData(), static_cast<int> (blob->getSize()));
                             }});
    }

    m.rounds = std::make_unique<tambrelo::bench::InterleavedRounds> (std::move (restores));
    m.rounds->warmUp (0.005);
}

void restoreRounds (benchmark::State& state)
{
    for (auto _ : state)
        measurement().rounds->runRound();
}

BENCHMARK (restoreRounds)->Iterations (rounds)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace

int main (int argc, char** argv)
{
    tambrelo::bench::fixAddressLayout (argv);
    tambrelo::bench::figuresOverProcesses (argv, 3);
    const juce::ScopedJuceInitialiser_GUI juce;
    prepare();
    tambrelo::bench::runBenchmarks (argc, argv);
    const auto& m = measurement();
    double worst = 0.0;

    for (const auto& c : m.cases)
        worst = std::max (worst, m.rounds->medianSeconds (c.name));

    tambrelo::bench::printFigure ("state-restore-worst-ms", worst * 1e3,
                                  "median milliseconds of the slowest restore among the hostile and costliest states");
    tambrelo::bench::printFigure ("state-restore-fixture-ms", m.rounds->medianSeconds ("fixture") * 1e3,
                                  "median milliseconds of restoring the corrupt nested state a fuzzer found");

    measurement() = {}; // the processors go before JUCE does
    return 0;
}
