// The whole foundation measurement of a generation run (terminal windows, return probes
// and continuity windows) on 30 s and 300 s of 48 kHz stereo, the two interleaved in
// rounds. Prints the median time of each and foundation-evidence-growth: the median over
// the rounds of the 300 s time over ten times the 30 s time, which stays near 1 while the
// cost grows linearly with the capture.

#include "BenchFigures.h"
#include "analysis/FoundationContinuity.h"
#include "tests/analysis/EvidenceFixtures.h"

namespace
{
using namespace quellmarks::live;

constexpr int rounds = 11;

void measure (const CapturePcm& pcm)
{
    auto evidence = measureFoundationEvidence (pcm, 120'000, 3, 1, {}, 0);
    measureFoundationContinuity (evidence, pcm, 120'000, 0, {});
    benchmark::DoNotOptimize (evidence);
}

/** A low burst on every beat, so that every window, probe and beat has frames to sum. */
CapturePcm pulses (uint64_t seconds)
{
    return evidencefixtures::lowPulses (static_cast<int> (seconds * 2), 9'600, seconds * 48'000);
}

tambrelo::bench::InterleavedRounds& measurement()
{
    static const auto short30 = pulses (30);
    static const auto long300 = pulses (300);
    static tambrelo::bench::InterleavedRounds rounds (
        {{"30s", [] { measure (short30); }}, {"300s", [] { measure (long300); }}});
    return rounds;
}

void measureEvidence (benchmark::State& state)
{
    tambrelo::bench::runRounds (state, measurement(), 330 * 48'000);
}

BENCHMARK (measureEvidence)->Iterations (rounds)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace

int main (int argc, char** argv)
{
    tambrelo::bench::fixAddressLayout (argv);
    tambrelo::bench::figuresOverProcesses (argv, 3);
    measurement().warmUp();
    tambrelo::bench::runBenchmarks (argc, argv);
    const auto& r = measurement();
    using tambrelo::bench::printFigure;

    printFigure ("foundation-evidence-30s-ms", r.medianSeconds ("30s") * 1e3,
                 "median milliseconds of the foundation measurement (terminal, returns, continuity) of 30 s at 48 kHz");
    printFigure ("foundation-evidence-300s-ms", r.medianSeconds ("300s") * 1e3,
                 "median milliseconds of the same measurement of 300 s at 48 kHz");
    printFigure ("foundation-evidence-growth", r.medianRatio ("300s", "30s") / 10.0,
                 "median over the rounds of the 300 s time over ten times the 30 s one; 1 is linear");
    return 0;
}
