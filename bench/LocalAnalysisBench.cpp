// The local analysis of a full-length capture: 300 s of stereo 24-bit audio at 44.1 kHz.
// Figures: seconds per analysis and how many times faster than the audio plays.

#include "BenchFigures.h"

#include "analysis/LocalAnalysis.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double captureSeconds = 300.0;
constexpr double sampleRate = 44100.0;

/** Fixed-seed noise under a slow swell over a low tone, written once. */
const juce::File& capture()
{
    static juce::TemporaryFile file (".wav");
    static const bool written = [] {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file.getFile()), sampleRate, 2, 24, {}, 0));
        if (writer == nullptr)
            return false;
        const int frames = (int) (captureSeconds * sampleRate);
        juce::AudioBuffer<float> block (2, 4096);
        uint32_t state = 1;

        for (int start = 0; start < frames; start += block.getNumSamples())
        {
            const int count = std::min (block.getNumSamples(), frames - start);
            for (int i = 0; i < count; ++i)
            {
                const double t = (start + i) / sampleRate;
                state = state * 1664525u + 1013904223u;
                const double noise = ((double) (state >> 8) / 16777216.0 - 0.5) * (0.3 + 0.25 * std::sin (t * 0.2));
                const auto v = (float) (noise + 0.2 * std::sin (t * 2.0 * 3.14159265 * 55.0));
                block.setSample (0, i, v);
                block.setSample (1, i, v * 0.9f);
            }
            writer->writeFromAudioSampleBuffer (block, 0, count);
        }
        return true;
    }();
    juce::ignoreUnused (written);
    return file.getFile();
}

void analyseCapture (benchmark::State& state)
{
    const quellmarks::live::HostMusicalContext host { true, 124.0, true, 4, 4 };
    const auto& file = capture();

    for (auto _ : state)
        benchmark::DoNotOptimize (quellmarks::live::analyzeLocalAudio (file, host, {}));

    state.SetItemsProcessed (state.iterations() * (int64_t) (captureSeconds * sampleRate));
}

BENCHMARK (analyseCapture)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    const auto times = tambrelo::bench::runBenchmarks (argc, argv);

    if (const auto it = times.find ("analyseCapture"); it != times.end())
    {
        tambrelo::bench::printFigure ("local-analysis-300s-seconds", it->second);
        tambrelo::bench::printFigure ("local-analysis-realtime-factor", captureSeconds / it->second);
    }

    return 0;
}
