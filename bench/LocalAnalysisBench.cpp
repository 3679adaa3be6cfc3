// The local analysis of a full-length capture: 300 s of stereo 24-bit audio at 44.1 kHz,
// run several times. Figures: the median seconds per analysis and how many times faster
// than the audio plays.

#include "BenchFigures.h"

#include "analysis/LocalAnalysis.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double captureSeconds = 300.0;
constexpr double sampleRate = 44100.0;
constexpr int rounds = 11;

/** Fixed-seed noise under a slow swell over a low tone, written once. */
const juce::File& capture()
{
    // The file lasts for the whole program; the lambda below runs on the first call only, as a
    // function-local static's initialiser does, so the WAV is written once.
    static juce::TemporaryFile file (".wav");
    static const bool written = []
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file.getFile()), sampleRate, 2, 24, {}, 0));
        // When no writer can be made, nothing is written and false is stored.
        if (writer == nullptr)
            return false;
        // 300 s at 44.1 kHz is 13,230,000 frames: 3,229 full blocks of 4,096 and a last one of
        // 4,016.
        const int frames = (int)(captureSeconds * sampleRate);
        juce::AudioBuffer<float> block (2, 4096);
        // A fixed seed for this linear congruential step, so every run writes the same samples.
        uint32_t state = 1;

        for (int start = 0; start < frames; start += block.getNumSamples())
        {
            const int count = std::min (block.getNumSamples(), frames - start);
            for (int i = 0; i < count; ++i)
            {
                const double t = (start + i) / sampleRate;
                state = state * 1664525u + 1013904223u;
                // The top 24 bits scaled to 0 up to 1, centred on zero, then scaled by a swell
                // between 0.05 and 0.55 with a period of about 31 s.
                const double noise = ((double)(state >> 8) / 16777216.0 - 0.5) * (0.3 + 0.25 * std::sin (t * 0.2));
                const auto v = (float)(noise + 0.2 * std::sin (t * 2.0 * 3.14159265 * 55.0));
                block.setSample (0, i, v);
                block.setSample (1, i, v * 0.9f);
            }
            // Only count frames go out, so the last, shorter block does not write the stale tail
            // left from the block before.
            writer->writeFromAudioSampleBuffer (block, 0, count);
        }
        return true;
    }();
    juce::ignoreUnused (written);
    return file.getFile();
}

tambrelo::bench::InterleavedRounds& measurement()
{
    static tambrelo::bench::InterleavedRounds rounds (
        {{"300s", []
          {
              const quellmarks::live::HostMusicalContext host{true, 124.0, true, 4, 4};
              // The first call to capture() writes the WAV, and later calls only return it, so a
              // round after the first times the analysis alone.
              benchmark::DoNotOptimize (quellmarks::live::analyzeLocalAudio (capture(), host, {}));
          }}});
    return rounds;
}

void analyseCapture (benchmark::State& state)
{
    for (auto _ : state)
        measurement().runRound();

    // Items are frames per channel, 13,230,000 for each iteration.
    state.SetItemsProcessed (state.iterations() * (int64_t)(captureSeconds * sampleRate));
}

BENCHMARK (analyseCapture)->Iterations (rounds)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace

int main (int argc, char** argv)
{
    tambrelo::bench::fixAddressLayout (argv);
    tambrelo::bench::figuresOverProcesses (argv, 3);
    measurement().warmUp();
    tambrelo::bench::runBenchmarks (argc, argv);
    const auto seconds = measurement().medianSeconds ("300s");

    tambrelo::bench::printFigure ("local-analysis-300s-seconds", seconds,
                                  "median seconds of the local analysis alone (bars, features, sections) of a 300 s "
                                  "capture, 24-bit stereo at 44.1 kHz");
    // For example, 300 s analysed in 2 s gives a factor of 150.
    tambrelo::bench::printFigure ("local-analysis-realtime-factor", captureSeconds / seconds,
                                  "seconds of audio the local analysis gets through per second");
    return 0;
}
