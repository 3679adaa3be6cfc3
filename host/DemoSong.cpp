/*
 * Synthesises a 32-bar stereo song sample by sample: each frame's time gives its beat and bar,
 * placeOfBar turns the bar into a section, and the section chooses which of pad, hats, kick, bass,
 * snare and riser are mixed in. Noise starts from a fixed state, so the same rate and tempo always
 * give the same samples, and the whole buffer is finally scaled to a peak of 0.8.
 */
#include "DemoSong.h"

#include <cmath>

namespace tambrelo::host
{
namespace
{
enum Section
{
    intro,
    verse,
    breakdown,
    build,
    drop,
    outro
};

constexpr int sectionCount = 6;
constexpr int sectionBars[sectionCount] { 4, 8, 4, 4, 8, 4 };
constexpr int totalBars = 32;
constexpr double roots[] { 55.0, 43.65, 65.41, 49.0 }; // A, F, C, G: one a bar

struct Place
{
    Section section = outro;
    int barInSection = 0;
};

Place placeOfBar (int bar)
{
    // Walks the running section starts: bar 13 is past intro (0–3) and verse (4–11), so it is
    // breakdown, bar 1 of it. Bars at or beyond 32 land on the outro's last bar.
    for (int s = 0, first = 0; s < sectionCount; first += sectionBars[s++])
        if (bar < first + sectionBars[s])
            return { static_cast<Section> (s), bar - first };

    return { outro, sectionBars[outro] - 1 };
}

class Noise
{
public:
    float next() noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // A 32-bit xorshift step; the top 24 bits divided by 2^23, less 1, give a value in [-1,
        // 1).
        return static_cast<float> (state >> 8) / 8388608.0f - 1.0f;
    }

private:
    uint32_t state = 0x2545f491u;
};
} // namespace

juce::AudioBuffer<float> makeDemoSong (double sampleRate, double bpm)
{
    const auto secondsPerBeat = 60.0 / bpm;
    // E.g. 120 BPM at 48000 Hz: 32 × 4 × 0.5 × 48000 = 3,072,000 frames.
    const auto frames = static_cast<int> (totalBars * 4 * secondsPerBeat * sampleRate);
    const auto twoPi = juce::MathConstants<double>::twoPi;
    juce::AudioBuffer<float> song (2, frames);
    Noise noise;
    auto previousNoise = 0.0f;

    for (int i = 0; i < frames; ++i)
    {
        const auto t = i / sampleRate;
        const auto beats = t / secondsPerBeat;
        const auto bar = static_cast<int> (beats / 4.0);
        const auto [section, barInSection] = placeOfBar (bar);
        const auto beatInBar = static_cast<int> (beats) % 4;
        const auto sinceBeat = (beats - std::floor (beats)) * secondsPerBeat;
        const auto sinceEighth = (beats * 2.0 - std::floor (beats * 2.0)) * secondsPerBeat / 2.0;
        const auto sinceSixteenth = (beats * 4.0 - std::floor (beats * 4.0)) * secondsPerBeat / 4.0;
        const auto barFraction = beats / 4.0 - bar;
        const auto root = roots[bar % 4];

        const auto white = noise.next();
        const auto bright = white - previousNoise; // a crude high-pass for the hats
        previousNoise = white;

        double mix = 0.0;

        // Pad: a triad on the bar's root, everywhere but the drop; alone in the break.
        if (section != drop)
            mix += (section == breakdown ? 0.05 : 0.08) * (std::sin (twoPi * root * 4.0 * t) + std::sin (twoPi * root * 5.0 * t)
                           + std::sin (twoPi * root * 6.0 * t));

        // Hi-hats on every eighth.
        if (section != breakdown)
            mix += 0.12 * bright * std::exp (-sinceEighth * 90.0);

        if (section == verse || section == drop || section == outro)
        {
            // The phase adds 1.6 × (1 − e^(−35t)) to 50t, so the pitch starts near 50 + 1.6 × 35 =
            // 106 Hz and falls towards 50 Hz.
            const auto kick = std::sin (twoPi * (50.0 * sinceBeat + 1.6 * (1.0 - std::exp (-sinceBeat * 35.0))));
            mix += 0.7 * kick * std::exp (-sinceBeat * 9.0);
            mix += 0.25 * std::sin (twoPi * root * t) * std::exp (-sinceEighth * 6.0);
        }

        if ((section == verse || section == drop) && (beatInBar == 1 || beatInBar == 3))
            mix += 0.4 * white * std::exp (-sinceBeat * 22.0)
                   + 0.2 * std::sin (twoPi * 190.0 * sinceBeat) * std::exp (-sinceBeat * 30.0);

        if (section == build)
        {
            // A snare roll and a noise riser that grow through the section.
            const auto rise = (barInSection + barFraction) / sectionBars[build];
            // rise goes from 0 to 1 over the four build bars, e.g. 2.5 / 4 = 0.625 halfway through
            // the third; the riser grows with its square.
            mix += 0.35 * rise * white * std::exp (-sinceSixteenth * 40.0);
            mix += 0.15 * rise * rise * white;
        }

        if (section == drop)
            mix *= 1.25;
        else if (section == outro)
            mix *= 1.0 - (barInSection + barFraction) / sectionBars[outro];

        const auto sample = static_cast<float> (mix);
        song.setSample (0, i, sample);
        // The right channel is 0.9 of the left plus a trace of hat noise, so the two channels
        // differ slightly.
        song.setSample (1, i, sample * 0.9f + 0.1f * static_cast<float> (0.1 * bright));
    }

    // The peak spans both channels; an all-silent buffer is left unscaled.
    const auto peak = song.getMagnitude (0, frames);
    if (peak > 0.0f)
        song.applyGain (0.8f / peak);

    return song;
}

} // namespace tambrelo::host
