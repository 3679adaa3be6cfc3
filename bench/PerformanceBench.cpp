// The performance stage alone (performOffline: foundation evidence, binding, plan, decisions,
// keys, quiet orchestration, control response, transitions, expression) on the analyses of a
// 75 s and a 300 s song with sections, and beside the offline analysis of the same 300 s song.
// Beside the whole stage runs its part after the last read of the capture (completePerformance:
// foundation decisions to expression), which grows with the bars and transitions rather than
// with the samples, so that its own linearity shows.
// The song is the demo song (intro, verse, break, build, drop, outro) played over and over at
// 48 kHz, written as the worker writes a capture (24-bit stereo); the request is the worker's
// with every response current and the knobs centred. Both analyses are made before timing;
// each comparison runs its cases interleaved, once each a round, and the figures are medians
// over the rounds and over three processes.

#include "BenchFigures.h"
#include "analysis/FoundationContinuity.h"
#include "analysis/OfflineAnalysis.h"
#include "performance/OfflinePerformance.h"
#include "performance/plan/SongPlanner.h"
#include "tests/analysis/CaptureInputs.h"
#include "tests/analysis/WavFixture.h"
#include "tests/performance/SongFixtures.h"

#include <iostream>
#include <map>
#include <memory>

namespace
{
using namespace quellmarks::live;
using tambrelo::bench::InterleavedRounds;

constexpr double rate = 48'000.0;

/** One capture: its WAV file and its analysis, made once. */
struct Capture
{
    std::unique_ptr<test::WavFixture> wav;
    std::unique_ptr<OfflineAnalysis> analysis;
};

OfflineAnalysisInput hostInput()
{
    return test::hostCaptureInput (10'000'000, 8'000'000);
}

const Capture& capture (int seconds)
{
    static std::map<int, Capture> captures;
    auto& c = captures[seconds];

    if (c.wav == nullptr)
    {
        test::DemoSong song;
        song.rate = rate;
        const auto loop = song.frames();
        c.wav = std::make_unique<test::WavFixture> (
            rate, 2, static_cast<int64_t> (seconds * rate),
            [song, loop] (int64_t t, int channel) { return song.sample (t % loop, channel) * 256; }, 24);
        c.analysis = std::make_unique<OfflineAnalysis> (analyzeOfflineWav (c.wav->file(), hostInput(), {}));
    }

    return c;
}

OfflinePerformance perform (int seconds)
{
    return performOffline (*capture (seconds).analysis, test::currentInstanceRequest(), {});
}

/** What the stage has when it has read the capture for the last time: the result with its
    song plan and the measured evidence, made once a length. */
const PerformanceEntry& planned (int seconds)
{
    static std::map<int, PerformanceEntry> entries;
    const auto found = entries.find (seconds);
    if (found != entries.end())
        return found->second;

    const auto& analysis = *capture (seconds).analysis;
    auto entry = enterPerformanceStage (analysis, test::currentInstanceRequest(), {});
    entry.result.songPlan = buildSongPlan (entry.result.trackModel, entry.plannerOptions);
    measureFoundationContinuity (entry.evidence, analysis.data().pcm, entry.milliBpm, entry.anchorOffset, {});
    return entries.emplace (seconds, std::move (entry)).first->second;
}

/** The stage from there on: no audio, only the plan, its transitions and its expression. */
OfflinePerformance complete (int seconds)
{
    const auto& entry = planned (seconds);
    return completePerformance (entry.result, entry.evidence, test::currentInstanceRequest(), {});
}

struct Measurement
{
    std::unique_ptr<InterleavedRounds> lengths;
    std::unique_ptr<InterleavedRounds> besideAnalysis;
    size_t bars300 = 0;
    size_t transitions300 = 0;
};

Measurement& measurement()
{
    static Measurement m;
    return m;
}

void prepare()
{
    auto& m = measurement();
    capture (75);
    const auto& long300 = capture (300);

    const auto performed = perform (300);
    m.bars300 = performed.songPlan.bars.size();
    m.transitions300 = performed.transitionPlan.transitions.size();

    m.lengths = std::make_unique<InterleavedRounds> (
        std::vector<InterleavedRounds::Case>{{"75s", [] { benchmark::DoNotOptimize (perform (75)); }},
                                             {"300s", [] { benchmark::DoNotOptimize (perform (300)); }},
                                             {"75s-planning", [] { benchmark::DoNotOptimize (complete (75)); }},
                                             {"300s-planning", [] { benchmark::DoNotOptimize (complete (300)); }}});
    m.lengths->warmUp();

    m.besideAnalysis = std::make_unique<InterleavedRounds> (std::vector<InterleavedRounds::Case>{
        {"analysis",
         [&long300] { benchmark::DoNotOptimize (analyzeOfflineWav (long300.wav->file(), hostInput(), {})); }},
        {"performance", [] { benchmark::DoNotOptimize (perform (300)); }}});
    m.besideAnalysis->warmUp();
}

void performLengths (benchmark::State& state)
{
    tambrelo::bench::runRounds (state, *measurement().lengths, static_cast<int64_t> (750 * rate));
}

void performBesideAnalysis (benchmark::State& state)
{
    tambrelo::bench::runRounds (state, *measurement().besideAnalysis, static_cast<int64_t> (600 * rate));
}

BENCHMARK (performLengths)->Iterations (15)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (performBesideAnalysis)->Iterations (5)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace

int main (int argc, char** argv)
{
    tambrelo::bench::fixAddressLayout (argv);
    tambrelo::bench::figuresOverProcesses (argv, 3);
    prepare();
    tambrelo::bench::runBenchmarks (argc, argv);
    const auto& m = measurement();
    const auto& r = *m.lengths;
    using tambrelo::bench::printFigure;

    printFigure ("performance-75s-seconds", r.medianSeconds ("75s"),
                 "median seconds of the performance stage on the analysis of a 75 s song with sections");
    printFigure ("performance-300s-seconds", r.medianSeconds ("300s"),
                 "median seconds of the performance stage on the analysis of a 300 s song with sections");
    printFigure ("performance-linearity", r.medianRatio ("300s", "75s"),
                 "median over rounds of the 300 s performance time over the 75 s one run beside it; 4 is linear");
    const auto& a = *m.besideAnalysis;
    printFigure ("performance-analysis-ratio", a.medianRatio ("performance", "analysis"),
                 "median over rounds of the 300 s performance time over the 300 s song's offline analysis run "
                 "beside it; the goal is below 0.1");
    printFigure ("performance-300s-planning-seconds", r.medianSeconds ("300s-planning"),
                 "median seconds of the stage after its last read of the 300 s capture: foundation decisions, "
                 "keys, responses, transitions and expression");
    printFigure ("performance-planning-linearity", r.medianRatio ("300s-planning", "75s-planning"),
                 "median over rounds of the 300 s planning time over the 75 s one; 4 is linear");
    printFigure ("performance-planning-analysis-ratio",
                 r.medianSeconds ("300s-planning") / a.medianSeconds ("analysis"),
                 "performance-300s-planning-seconds over the median seconds of the 300 s song's analysis");
    printFigure ("performance-300s-bars", static_cast<double> (m.bars300), "planned bars of the 300 s song");
    printFigure ("performance-300s-transitions", static_cast<double> (m.transitions300),
                 "planned transitions of the 300 s song");
    return 0;
}
