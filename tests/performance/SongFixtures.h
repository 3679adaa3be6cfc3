#pragma once

// Songs generated in code for the performance stage tests, as integer 16-bit samples for
// test::WavFixture. Both are deterministic: the noise is a hash of the frame index.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quellmarks::live::test
{

/** Uniform in [-1, 1), from the frame index alone. */
inline double frameNoise (int64_t frame)
{
    auto h = static_cast<uint64_t> (frame) * 0x9e3779b97f4a7c15ull;
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 32;
    return static_cast<double> (h >> 40) / 8388608.0 - 1.0;
}

//==============================================================================
/** 20 seconds at 8 kHz and 120 BPM (ten bars): a 100 Hz burst of 0.2 s on every beat with a
    noise snare on beats two and four, playing beats 0-15 and 20-35, silent (exactly zero)
    in between and after. So the capture has a silent gap of more than a second inside and
    a closing silence of two seconds less the last burst. */
inline constexpr double entrySongRate = 8000.0;
inline constexpr int64_t entrySongFrames = 160'000;

inline int entrySongSample (int64_t t, int channel)
{
    constexpr int64_t beatFrames = 4000;
    constexpr int64_t burstFrames = 1600;
    const auto beat = t / beatFrames;
    const auto j = t % beatFrames;
    const bool playing = beat < 16 || (beat >= 20 && beat < 36);

    if (!playing || j >= burstFrames)
        return 0;

    const auto level = 12'000 * (burstFrames - j) / burstFrames;
    auto sample = (j / 40) % 2 == 0 ? level : -level;

    if (beat % 2 == 1)
        sample += static_cast<int64_t> (frameNoise (t) * static_cast<double> (level / 3));

    return static_cast<int> (channel == 0 ? sample : sample / 2);
}

//==============================================================================
/** The demo song of the host stand-in, generated again here: 32 bars of 4/4 at 120 BPM, a
    quiet intro (bars 0-3), a louder verse with kick, snare, bass and hi-hats (4-11), a break
    with the pad alone (12-15), a build with a snare roll and a noise riser (16-19), a loud
    drop without the pad (20-27) and an outro that fades (28-31). */
struct DemoSong
{
    static constexpr int bars = 32;
    static constexpr int sectionStarts[] = {0, 4, 12, 16, 20, 28, 32};

    double rate = 11025.0;

    int64_t frames() const { return static_cast<int64_t> (bars * 2.0 * rate); }

    int sample (int64_t frame, int channel) const
    {
        constexpr double twoPi = 6.283185307179586;
        const auto t = static_cast<double> (frame) / rate;
        const auto beats = t * 2.0;
        const auto bar = std::min (static_cast<int> (beats / 4.0), bars - 1);
        const auto section = sectionOf (bar);
        const auto barInSection = bar - sectionStarts[section];
        const auto sectionBars = sectionStarts[section + 1] - sectionStarts[section];
        const auto beatInBar = static_cast<int> (beats) % 4;
        const auto sinceBeat = (beats - std::floor (beats)) / 2.0;
        const auto sinceEighth = (beats * 2.0 - std::floor (beats * 2.0)) / 4.0;
        const auto sinceSixteenth = (beats * 4.0 - std::floor (beats * 4.0)) / 8.0;
        const auto progress = (barInSection + (beats / 4.0 - bar)) / sectionBars;
        constexpr double roots[] = {55.0, 43.65, 65.41, 49.0};
        const auto root = roots[bar % 4];
        const auto white = frameNoise (frame);
        const auto bright = white - frameNoise (frame - 1);

        enum
        {
            intro,
            verse,
            breakdown,
            build,
            drop,
            outro
        };

        double mix = 0.0;

        if (section != drop)
            mix += (section == breakdown ? 0.05 : 0.08) *
                   (std::sin (twoPi * root * 4.0 * t) + std::sin (twoPi * root * 5.0 * t) +
                    std::sin (twoPi * root * 6.0 * t));

        if (section != breakdown)
            mix += 0.12 * bright * std::exp (-sinceEighth * 90.0);

        if (section == verse || section == drop || section == outro)
        {
            mix += 0.7 * std::sin (twoPi * (50.0 * sinceBeat + 1.6 * (1.0 - std::exp (-sinceBeat * 35.0)))) *
                   std::exp (-sinceBeat * 9.0);
            mix += 0.25 * std::sin (twoPi * root * t) * std::exp (-sinceEighth * 6.0);
        }

        if ((section == verse || section == drop) && (beatInBar == 1 || beatInBar == 3))
            mix += 0.4 * white * std::exp (-sinceBeat * 22.0) +
                   0.2 * std::sin (twoPi * 190.0 * sinceBeat) * std::exp (-sinceBeat * 30.0);

        if (section == build)
            mix += 0.35 * progress * white * std::exp (-sinceSixteenth * 40.0) + 0.15 * progress * progress * white;

        if (section == drop)
            mix *= 1.25;
        else if (section == outro)
            mix *= 1.0 - progress;

        const auto level = channel == 0 ? mix : mix * 0.9;
        return static_cast<int> (std::clamp (std::lround (level * 16'000.0), -32'767l, 32'767l));
    }

    static int sectionOf (int bar)
    {
        int s = 0;
        while (bar >= sectionStarts[s + 1])
            ++s;
        return s;
    }
};

} // namespace quellmarks::live::test
