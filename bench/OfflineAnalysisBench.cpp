// The whole offline analysis of a capture WAV as the worker writes it (24-bit stereo,
// 48 kHz): private snapshot, decode, local analysis, plan, both track models and the
// fingerprints, on 75 s and 300 s, and `aubio tempo` (Debian's aubio-tools) on the same
// 300 s file. The captures are generated and written before timing; each comparison then
// runs its cases interleaved, once each a round, and the figures are medians over the
// rounds, and over three processes. Also counts the minor page faults of the 300 s
// analysis: on a virtual machine a first touch of a page can cost more than the work done
// on it.

#include "BenchFigures.h"
#include "BenchSong.h"
#include "analysis/OfflineAnalysis.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace
{
using namespace quellmarks::live;
using tambrelo::bench::bpm;
using tambrelo::bench::makeSong;
using tambrelo::bench::rate;
using tambrelo::bench::runAubioTempo;

/** The capture WAV of one length, written once. */
const juce::File& captureWav (int seconds)
{
    static std::map<int, std::unique_ptr<juce::TemporaryFile>> files;
    auto& file = files[seconds];

    if (file == nullptr)
    {
        file = std::make_unique<juce::TemporaryFile> (".wav");
        const auto song = makeSong (seconds);
        auto stream = file->getFile().createOutputStream();
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            stream != nullptr ? format.createWriterFor (stream.get(), rate, 2, 24, {}, 0) : nullptr);

        if (writer == nullptr)
            throw std::runtime_error ("bench: cannot write the capture WAV");

        stream.release(); // the writer owns it now
        if (!writer->writeFromAudioSampleBuffer (song, 0, song.getNumSamples()))
            throw std::runtime_error ("bench: cannot write the capture WAV");
    }

    return file->getFile();
}

OfflineAnalysisInput hostInput()
{
    OfflineAnalysisInput input;
    input.milliBpm = static_cast<uint32_t> (bpm * 1000.0);
    input.tempoOrigin = originHostFirstSample;
    input.meter = std::pair<uint8_t, uint8_t>{4, 4};
    input.meterOrigin = originHostFirstSample;
    input.firstSamplePpq = 0;
    input.lastBarStartPpq = 0;
    input.alignmentOrigin = originHostFirstSample;
    return input;
}

using tambrelo::bench::InterleavedRounds;

/** Two comparisons, each in rounds of its own: the 75 s and the 300 s analysis, so that
    the 300 s one runs under the same conditions as the 75 s one (their buffers freed and
    taken again within a second), and the 300 s analysis beside `aubio tempo`. */
struct Measurement
{
    std::unique_ptr<InterleavedRounds> lengths;
    std::unique_ptr<InterleavedRounds> besideAubio;
    std::vector<double> pageFaults300;
};

Measurement& measurement()
{
    static Measurement m;
    return m;
}

void prepare()
{
    auto& m = measurement();
    const auto input = hostInput();
    const auto& short75 = captureWav (75);
    const auto& long300 = captureWav (300);

    const auto analyse300 = [&long300, input, &m]
    {
        const auto before = tambrelo::bench::minorPageFaults();
        benchmark::DoNotOptimize (analyzeOfflineWav (long300, input, {}));
        m.pageFaults300.push_back (static_cast<double> (tambrelo::bench::minorPageFaults() - before));
    };

    std::vector<InterleavedRounds::Case> lengths{
        {"75s", [&short75, input] { benchmark::DoNotOptimize (analyzeOfflineWav (short75, input, {})); }},
        {"300s", analyse300}};

    m.lengths = std::make_unique<InterleavedRounds> (std::move (lengths));
    m.lengths->warmUp();
    m.pageFaults300.clear();

    if (runAubioTempo (long300))
        m.besideAubio = std::make_unique<InterleavedRounds> (std::vector<InterleavedRounds::Case>{
            {"300s", [&long300, input] { benchmark::DoNotOptimize (analyzeOfflineWav (long300, input, {})); }},
            {"aubio", [&long300] { runAubioTempo (long300); }}});
    else
        std::cerr << "bench_offline_analysis: `aubio tempo` did not run (apt-get install aubio-tools)" << std::endl;
}

void analyseCaptures (benchmark::State& state)
{
    tambrelo::bench::runRounds (state, *measurement().lengths, static_cast<int64_t> (375 * rate));
}

void analyseBesideAubio (benchmark::State& state)
{
    if (measurement().besideAubio == nullptr)
        return state.SkipWithError ("no aubio");

    tambrelo::bench::runRounds (state, *measurement().besideAubio, static_cast<int64_t> (600 * rate));
}

BENCHMARK (analyseCaptures)->Iterations (9)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (analyseBesideAubio)->Iterations (4)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace

int main (int argc, char** argv)
{
    tambrelo::bench::fixAddressLayout (argv);
    tambrelo::bench::figuresOverProcesses (argv, 3);
    tambrelo::bench::pinToCurrentCore();
    prepare();
    tambrelo::bench::runBenchmarks (argc, argv);
    const auto& m = measurement();
    const auto& r = *m.lengths;
    using tambrelo::bench::printFigure;

    printFigure ("analysis-75s-seconds", r.medianSeconds ("75s"),
                 "median seconds of one offline analysis of a 75 s capture (24-bit stereo, 48 kHz)");
    printFigure ("analysis-300s-seconds", r.medianSeconds ("300s"),
                 "median seconds of one offline analysis of a 300 s capture (24-bit stereo, 48 kHz)");
    printFigure ("analysis-realtime-factor", 300.0 / r.medianSeconds ("300s"),
                 "seconds of audio analysed per second, from analysis-300s-seconds");
    printFigure ("analysis-linearity", r.medianRatio ("300s", "75s"),
                 "median over rounds of the 300 s analysis time over the 75 s one run beside it; 4 is linear");
    printFigure ("analysis-300s-page-faults", tambrelo::bench::median (m.pageFaults300),
                 "median minor page faults (first touches of a memory page) during one 300 s analysis");

    if (m.besideAubio != nullptr)
    {
        const auto& a = *m.besideAubio;
        printFigure ("aubio-tempo-300s-seconds", a.medianSeconds ("aubio"),
                     "median seconds of `aubio tempo` on the same 300 s file, as a process of its own");
        printFigure ("analysis-aubio-ratio", a.medianRatio ("300s", "aubio"),
                     "median over rounds of the 300 s analysis time over aubio's run beside it; below 1 is faster");
    }

    return 0;
}
