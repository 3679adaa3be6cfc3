#pragma once

#include "Cancellation.h"
#include "CapturePcm.h"
#include "PortableMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

/** The 20 ms analysis frames that the rhythmic-foundation evidence is measured from, and
    the integer time arithmetic that places them in micro-quarter-notes. Capture worker
    thread; pure apart from the cancel polls. */
namespace quellmarks::live
{

/** A sample index as micro-quarter-notes at a constant tempo, rounded half up. Throws
    std::invalid_argument "Audio evidence time outside capture contract" for a rate
    outside 1..384,000, a tempo outside 1..1,000,000 milli-BPM or an index beyond 300
    seconds. */
int64_t evidenceFrameToMicroQn (uint64_t sampleIndex, uint32_t sampleRate, uint32_t milliBpm);

/** floor (max (x, 0) * 1,000,000 + 0.5); NaN gives 0 and values beyond 32 bits saturate. */
uint32_t toMillionths (double x);

/** The element at index n / 2 of the ascending order; 0 for an empty list. */
double medianOf (std::vector<double> values);

/** One 20 ms frame of the terminal measurement. */
struct EvidenceFrame
{
    double fullRms = 0.0;
    double bandRms = 0.0; // 40..180 Hz
    double highRms = 0.0; // above 800 Hz
    bool lowAttack = false;
    bool highAttack = false;
};

/** The frames of a capture with the start time of each, and the end of the last audible
    sample frame. */
struct EvidenceFrames
{
    std::vector<EvidenceFrame> frames;
    std::vector<int64_t> times; // nondecreasing, so a time range is an index range
    uint64_t lastActiveFrameExclusive = 0;
};

/** The counts and energy sums of the frames that start inside a time range, summed in
    frame order. */
struct FrameSpanStatistics
{
    uint32_t frameCount = 0;
    uint32_t lowAttacks = 0;
    uint32_t highAttacks = 0;
    double full = 0.0; // sum of fullRms^2
    double band = 0.0;
    double high = 0.0;

    uint32_t lowRatioPermille() const;
    uint32_t lowRmsMillionths() const;

    /** Repeated high-band attacks carrying a real share of a signal that is not near silence. */
    bool bassless() const;
};

namespace detail
{
inline constexpr int64_t microQnPerBeat = 1'000'000;
inline constexpr uint64_t maxCaptureSeconds = 300;

/** Full scale is 2^31; a magnitude above 2147 is above 1e-6 of it. Compared on both
    sides, since the magnitude of the most negative sample does not fit in 32 bits. */
constexpr bool isAudibleSample (int32_t sample) noexcept
{
    return sample > 2147 || sample < -2147;
}

/** 20 ms in sample frames, at least one. */
constexpr uint64_t evidenceFrameLength (uint32_t sampleRate) noexcept
{
    return sampleRate / 50 > 0 ? sampleRate / 50 : 1;
}

inline double onePoleCoefficient (double cornerHz, uint32_t sampleRate)
{
    return 1.0 - exactExp (-2.0 * std::numbers::pi * cornerHz / static_cast<double> (sampleRate));
}

/** Runs over the capture in 20 ms frames (the last one may be shorter), polling the
    cancel predicate before each: sample (frameIndex, channel, x) for every sample frame
    and, inside it, every channel in index order, with x the sample scaled to +-1;
    endOfFrame (sampleCount) after each frame, sampleCount being its sample frames times
    the channels. */
template <typename SampleFn, typename FrameEndFn>
void forEachEvidenceFrame (const CapturePcm& pcm, const CancellationPredicate& isCancelled, SampleFn&& sample,
                           FrameEndFn&& endOfFrame)
{
    const auto length = evidenceFrameLength (pcm.sampleRate);
    const auto channels = static_cast<uint64_t> (pcm.channels);

    for (uint64_t first = 0; first < pcm.frames; first += length)
    {
        throwIfCancelled (isCancelled);
        const auto last = std::min (first + length, pcm.frames);

        for (uint64_t i = first; i < last; ++i)
            for (uint64_t c = 0; c < channels; ++c)
            {
                const auto value = pcm.samples[static_cast<size_t> (i * channels + c)];
                sample (i, static_cast<size_t> (c), value, static_cast<double> (value) * 0x1p-31);
            }

        endOfFrame (static_cast<double> ((last - first) * channels));
    }
}

/** The start time of every 20 ms frame of a capture of frameCount sample frames. */
std::vector<int64_t> evidenceFrameTimes (uint64_t frameCount, uint32_t sampleRate, uint32_t milliBpm);

/** [first, last) of the frames whose start time t has lo <= t < hi. */
struct FrameIndexRange
{
    size_t first = 0;
    size_t last = 0;
};

FrameIndexRange framesStartingIn (std::span<const int64_t> times, int64_t lo, int64_t hi);

/** The first beat of the host's bar grid at or after the first stored sample. */
int64_t firstBeatAfterPhase (int64_t phaseInBar) noexcept;
} // namespace detail

/** The terminal frame pass: energies behind one-pole low-passes at 40, 180 and 800 Hz,
    the attack flags and the last audible sample frame. Expects a validated capture. */
EvidenceFrames measureEvidenceFrames (const CapturePcm& pcm, uint32_t milliBpm,
                                      const CancellationPredicate& isCancelled);

FrameSpanStatistics summariseFrames (const EvidenceFrames& frames, int64_t lo, int64_t hi);

} // namespace quellmarks::live
