// The whole foundation measurement of a generation run (terminal windows, return probes
// and continuity windows) on 30 s and 300 s of 48 kHz stereo. Prints the time of each
// and foundation-evidence-growth: the 300 s time over ten times the 30 s time, which
// stays near 1 while the cost grows linearly with the capture.

#include "BenchFigures.h"
#include "analysis/FoundationContinuity.h"
#include "tests/analysis/EvidenceFixtures.h"

namespace
{
using namespace quellmarks::live;

void measureEvidence (benchmark::State& state)
{
    const auto seconds = static_cast<uint64_t> (state.range (0));
    // A low burst on every beat, so that every window, probe and beat has frames to sum.
    const auto pcm = evidencefixtures::lowPulses (static_cast<int> (seconds * 2), 9'600, seconds * 48'000);

    for (auto _ : state)
    {
        auto evidence = measureFoundationEvidence (pcm, 120'000, 3, 1, {}, 0);
        measureFoundationContinuity (evidence, pcm, 120'000, 0, {});
        benchmark::DoNotOptimize (evidence);
    }

    state.SetItemsProcessed (state.iterations() * static_cast<int64_t> (pcm.frames));
}

BENCHMARK (measureEvidence)->Arg (30)->Arg (300)->Unit (benchmark::kMillisecond)->MinTime (2.0);
} // namespace

int main (int argc, char** argv)
{
    const auto times = tambrelo::bench::runBenchmarks (argc, argv);
    const auto short30 = tambrelo::bench::timeOf (times, "measureEvidence/30");
    const auto long300 = tambrelo::bench::timeOf (times, "measureEvidence/300");

    if (short30 <= 0.0 || long300 <= 0.0)
    {
        std::cerr << "bench_foundation_evidence: a benchmark did not run" << std::endl;
        return 1;
    }

    tambrelo::bench::printFigure ("foundation-evidence-30s-ms", short30 * 1e3);
    tambrelo::bench::printFigure ("foundation-evidence-300s-ms", long300 * 1e3);
    tambrelo::bench::printFigure ("foundation-evidence-growth", long300 / (10.0 * short30));
    return 0;
}
