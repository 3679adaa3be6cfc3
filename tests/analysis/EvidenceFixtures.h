#pragma once

// Synthetic captures for the foundation evidence tests, built in code with integer
// samples so that every audible sample frame is known exactly.

#include "analysis/CapturePcm.h"
#include "analysis/Fingerprints.h"

#include <cstdint>
#include <functional>
#include <limits>

namespace evidencefixtures
{
using quellmarks::live::CapturePcm;

inline constexpr int32_t mostNegative = std::numeric_limits<int32_t>::min();

/** 120 BPM in milli-BPM. */
inline constexpr uint32_t bpm120 = 120'000;

/** sample (frame, channel) for every sample; the fingerprint as the decoder sets it. */
inline CapturePcm makePcm (uint32_t rate, uint16_t channels, uint64_t frames,
                           const std::function<int32_t (uint64_t, int)>& sample)
{
    CapturePcm pcm;
    pcm.sampleRate = rate;
    pcm.sourceBits = 32;
    pcm.channels = channels;
    pcm.frames = frames;
    pcm.samples.reserve (static_cast<size_t> (frames * channels));

    for (uint64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            pcm.samples.push_back (sample (f, c));

    pcm.dataHash = quellmarks::live::fingerprintPcm (rate, channels, pcm.samples);
    return pcm;
}

inline CapturePcm silence (uint32_t rate, uint64_t frames)
{
    return makePcm (rate, 1, frames, [] (uint64_t, int) { return 0; });
}

/** A square wave of the given half period, decaying linearly from a quarter of full
    scale over burstFrames; its last sample is still audible. */
inline int32_t decayingSquare (uint64_t j, uint64_t burstFrames, uint64_t halfPeriod)
{
    const auto level = static_cast<int64_t> ((uint64_t{1} << 29) * (burstFrames - j) / burstFrames);
    return static_cast<int32_t> ((j / halfPeriod) % 2 == 0 ? level : -level);
}

/** 48 kHz stereo at 120 BPM: a 50 Hz burst on each of the first `beats` beats, then
    silence. The last audible sample frame is (beats - 1) * 24,000 + burstFrames - 1. */
inline CapturePcm lowPulses (int beats, uint64_t burstFrames, uint64_t frames)
{
    return makePcm (48'000, 2, frames,
                    [=] (uint64_t f, int)
                    {
                        const auto beat = f / 24'000, j = f % 24'000;
                        return beat < static_cast<uint64_t> (beats) && j < burstFrames
                                   ? decayingSquare (j, burstFrames, 480)
                                   : 0;
                    });
}

/** 48 kHz mono: 20 ms bursts of white noise every 240 ms, nothing below them. */
inline CapturePcm noiseClicks (uint64_t frames)
{
    uint32_t state = 12345;
    return makePcm (48'000, 1, frames,
                    [state] (uint64_t f, int) mutable
                    {
                        state = state * 1664525u + 1013904223u;
                        if (f % 11'520 >= 960)
                            return 0;
                        // A third of full scale, uniform.
                        return static_cast<int32_t> (static_cast<int64_t> (state >> 1) - (1ll << 30)) / 3 * 2;
                    });
}

} // namespace evidencefixtures
