#pragma once

// The song the analysis and generation benchmarks scan, and `aubio tempo` (Debian's
// aubio-tools), the outside yardstick they are timed beside.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cmath>

namespace tambrelo::bench
{

inline constexpr double rate = 48'000.0;
inline constexpr double bpm = 120.0;

/** A song-like signal: a kick on every beat, hats on the eighths and a bass tone, with
    sections of eight bars whose loudness changes, so the analysis finds real structure. */
inline juce::AudioBuffer<float> makeSong (int seconds)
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

/** `aubio tempo` on a file, to its end; false when it cannot be run. */
inline bool runAubioTempo (const juce::File& wav)
{
    juce::ChildProcess aubio;
    if (!aubio.start (juce::StringArray{"aubio", "tempo", "-i", wav.getFullPathName()}, juce::ChildProcess::wantStdOut))
        return false;
    aubio.readAllProcessOutput();
    return aubio.waitForProcessToFinish (120'000) && aubio.getExitCode() == 0;
}

} // namespace tambrelo::bench
