// The whole offline analysis of a capture WAV as the worker writes it (24-bit stereo,
// 48 kHz): private snapshot, decode, local analysis, plan, both track models and the
// fingerprints, on 75 s and 300 s. The capture is generated and written before timing.
// Prints analysis-300s-seconds, analysis-realtime-factor (seconds of audio per second of
// analysis) and analysis-linearity: the 300 s time over the 75 s time, about 4 while the
// cost grows linearly with the capture.

#include "BenchFigures.h"
#include "analysis/OfflineAnalysis.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>

namespace
{
using namespace quellmarks::live;

constexpr double rate = 48'000.0;
constexpr double bpm = 120.0;

/** A song-like signal: a kick on every beat, hats on the eighths and a bass tone, with
    sections of eight bars whose loudness changes, so the analysis finds real structure. */
juce::AudioBuffer<float> makeSong (int seconds)
{
    const auto frames = static_cast<int> (seconds * rate);
    const auto beatFrames = rate * 60.0 / bpm;
    juce::AudioBuffer<float> song (2, frames);
    uint32_t noise = 0x9e3779b9u;
    constexpr float sectionLevels[]{0.3f, 0.6f, 0.15f, 1.0f};

    for (int i = 0; i < frames; ++i)
    {
        const auto beats = i / beatFrames;
        const auto sinceBeat = (beats - std::floor (beats)) * 0.5;
        const auto sinceEighth = (beats * 2.0 - std::floor (beats * 2.0)) * 0.25;
        const auto level = sectionLevels[static_cast<int> (beats / 32.0) % 4];
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        const auto white = static_cast<float> (noise >> 8) / 8388608.0f - 1.0f;

        const auto kick =
            std::sin (juce::MathConstants<double>::twoPi * 55.0 * sinceBeat) * std::exp (-sinceBeat * 12.0);
        const auto bass = 0.2 * std::sin (juce::MathConstants<double>::twoPi * 82.4 * i / rate);
        const auto sample = level * (0.5 * kick + bass + 0.1 * white * std::exp (-sinceEighth * 60.0));
        song.setSample (0, i, static_cast<float> (sample));
        song.setSample (1, i, static_cast<float> (sample * 0.9));
    }

    return song;
}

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

void analyseCapture (benchmark::State& state)
{
    const auto seconds = static_cast<int> (state.range (0));
    const auto& wav = captureWav (seconds);
    const auto input = hostInput();

    for (auto _ : state)
    {
        auto analysis = analyzeOfflineWav (wav, input, {});
        benchmark::DoNotOptimize (analysis);
    }

    state.SetItemsProcessed (state.iterations() * static_cast<int64_t> (seconds * rate));
}

BENCHMARK (analyseCapture)->Arg (75)->Arg (300)->Unit (benchmark::kMillisecond)->MinTime (2.0)->UseRealTime();
} // namespace

int main (int argc, char** argv)
{
    const auto times = tambrelo::bench::runBenchmarks (argc, argv);
    const auto short75 = tambrelo::bench::timeOf (times, "analyseCapture/75");
    const auto long300 = tambrelo::bench::timeOf (times, "analyseCapture/300");

    if (short75 <= 0.0 || long300 <= 0.0)
    {
        std::cerr << "bench_offline_analysis: a benchmark did not run" << std::endl;
        return 1;
    }

    tambrelo::bench::printFigure ("analysis-300s-seconds", long300);
    tambrelo::bench::printFigure ("analysis-realtime-factor", 300.0 / long300);
    tambrelo::bench::printFigure ("analysis-linearity", long300 / short75);
    return 0;
}
