/*
 * Places capture samples on the host's tempo grid in integer micro-quarter-notes, measures 20 ms
 * frames of filtered energy with attack flags, and sums the frames that start inside a time range.
 * measureEvidenceFrames and evidenceFrameTimes step through the capture with the same frame
 * length, so frames[k] starts at times[k]. summariseFrames relies on that alignment and on the
 * times being sorted.
 */
#include "EvidenceFrames.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace quellmarks::live
{

int64_t evidenceFrameToMicroQn (uint64_t sampleIndex, uint32_t sampleRate, uint32_t milliBpm)
{
    // The bound admits a sampleIndex of exactly 300 seconds of frames, so the capture's end itself
    // still converts.
    if (sampleRate < 1 || sampleRate > 384'000 || milliBpm < 1 || milliBpm > 1'000'000 ||
        sampleIndex > detail::maxCaptureSeconds * sampleRate)
        throw std::invalid_argument ("Audio evidence time outside capture contract");

    // At most 115,200,000 * 1,000,000 * 50: well inside 64 bits.
    const uint64_t divisor = 3ull * sampleRate;
    // i / rate seconds at milliBpm / 60,000 beats per second, times 1,000,000, reduces to i *
    // milliBpm * 50 / (3 * rate). At 48,000 Hz and 120 BPM, i = 24,000 gives 144,000,000,000 /
    // 144,000 = 1,000,000, one beat.
    return static_cast<int64_t> ((sampleIndex * milliBpm * 50ull + divisor / 2) / divisor);
}

uint32_t toMillionths (double x)
{
    if (! (x > 0.0))
        return 0;

    const auto scaled = std::floor (x * 1'000'000.0 + 0.5);
    constexpr auto limit = static_cast<double> (std::numeric_limits<uint32_t>::max());
    return scaled >= limit ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t> (scaled);
}

double medianOf (std::vector<double> values)
{
    if (values.empty())
        return 0.0;

    std::ranges::sort (values);
    // For an even count this takes the upper of the two middle values: 1, 2, 3, 4 gives 3.
    return values[values.size() / 2];
}

uint32_t FrameSpanStatistics::lowRatioPermille() const
{
    if (full < 1e-12)
        return 0;

    return static_cast<uint32_t> (std::floor (std::min (1000.0 * band / full, 1000.0) + 0.5));
}

uint32_t FrameSpanStatistics::lowRmsMillionths() const
{
    // band sums squared frame RMS values, so this is the root of their mean; an empty span divides
    // by 1 and gives 0.
    return toMillionths (std::sqrt (band / static_cast<double> (std::max (frameCount, 1u))));
}

bool FrameSpanStatistics::bassless() const
{
    // The last test asks for a mean squared frame RMS of at least 0.003 squared.
    return highAttacks >= 4 && high >= 0.3 * full && full >= static_cast<double> (frameCount) * 0.003 * 0.003;
}

namespace detail
{
std::vector<int64_t> evidenceFrameTimes (uint64_t frameCount, uint32_t sampleRate, uint32_t milliBpm)
{
    const auto length = evidenceFrameLength (sampleRate);
    std::vector<int64_t> times;
    // Reserves the frame count rounded up: at 48,000 Hz a frame is 960 samples, so 1,000 sample
    // frames give the starts 0 and 960.
    times.reserve (static_cast<size_t> ((frameCount + length - 1) / length));

    for (uint64_t first = 0; first < frameCount; first += length)
        times.push_back (evidenceFrameToMicroQn (first, sampleRate, milliBpm));

    return times;
}

FrameIndexRange framesStartingIn (std::span<const int64_t> times, int64_t lo, int64_t hi)
{
    const auto first = std::ranges::lower_bound (times, lo);
    // Searching from first with a bound of at least lo keeps last >= first, so an hi <= lo gives
    // an empty range.
    const auto last = std::ranges::lower_bound (first, times.end(), std::max (lo, hi));
    return {static_cast<size_t> (first - times.begin()), static_cast<size_t> (last - times.begin())};
}

// A phase of 2,500,000 gives 500,000 and a phase of 3,000,000 gives 0: the offset from the first
// sample to the next whole beat.
int64_t firstBeatAfterPhase (int64_t phaseInBar) noexcept
{
    // The remainder lies in (-1,000,000, 1,000,000) whatever the sign, so this never overflows.
    return (microQnPerBeat - phaseInBar % microQnPerBeat) % microQnPerBeat;
}
} // namespace detail

EvidenceFrames measureEvidenceFrames (const CapturePcm& pcm, uint32_t milliBpm,
                                      const CancellationPredicate& isCancelled)
{
    EvidenceFrames result;
    result.times = detail::evidenceFrameTimes (pcm.frames, pcm.sampleRate, milliBpm);
    result.frames.reserve (result.times.size());

    const auto a40 = detail::onePoleCoefficient (40.0, pcm.sampleRate);
    const auto a180 = detail::onePoleCoefficient (180.0, pcm.sampleRate);
    const auto a800 = detail::onePoleCoefficient (800.0, pcm.sampleRate);
    std::vector<std::array<double, 3>> states (pcm.channels, {0.0, 0.0, 0.0});

    double sumFull = 0.0, sumBand = 0.0, sumHigh = 0.0;
    double previousBand = 0.0, previousHigh = 0.0;
    int64_t lastLowAttack = -100, lastHighAttack = -100;

    const auto sample = [&] (uint64_t i, size_t c, int32_t value, double x)
    {
        if (detail::isAudibleSample (value))
            result.lastActiveFrameExclusive = i + 1;

        // Filter state is kept per channel and carries across frames; only the energy sums reset
        // at each frame end.
        auto& [y40, y180, y800] = states[c];
        y40 += (x - y40) * a40;
        y180 += (x - y180) * a180;
        y800 += (x - y800) * a800;

        const auto band = y180 - y40;
        const auto high = x - y800;
        sumFull += x * x;
        sumBand += band * band;
        sumHigh += high * high;
    };

    const auto endOfFrame = [&] (double sampleCount)
    {
        const auto k = static_cast<int64_t> (result.frames.size());
        EvidenceFrame frame{std::sqrt (sumFull / sampleCount), std::sqrt (sumBand / sampleCount),
                            std::sqrt (sumHigh / sampleCount)};

        // An attack needs a jump over the previous frame's RMS, a floor above near-silence, and
        // five frames (100 ms) since the last attack; the start value of -100 lets the first
        // frames qualify.
        frame.lowAttack = frame.bandRms > std::max (1.5 * previousBand, 0.002) && k - lastLowAttack >= 5;
        frame.highAttack = frame.highRms > std::max (1.8 * previousHigh, 0.003) && k - lastHighAttack >= 5;

        if (frame.lowAttack)
            lastLowAttack = k;

        if (frame.highAttack)
            lastHighAttack = k;

        previousBand = frame.bandRms;
        previousHigh = frame.highRms;
        sumFull = sumBand = sumHigh = 0.0;
        result.frames.push_back (frame);
    };

    detail::forEachEvidenceFrame (pcm, isCancelled, sample, endOfFrame);
    return result;
}

FrameSpanStatistics summariseFrames (const EvidenceFrames& frames, int64_t lo, int64_t hi)
{
    FrameSpanStatistics stats;
    const auto range = detail::framesStartingIn (frames.times, lo, hi);

    for (auto k = range.first; k < range.last; ++k)
    {
        const auto& frame = frames.frames[k];
        ++stats.frameCount;
        stats.lowAttacks += frame.lowAttack ? 1 : 0;
        stats.highAttacks += frame.highAttack ? 1 : 0;
        stats.full += frame.fullRms * frame.fullRms;
        stats.band += frame.bandRms * frame.bandRms;
        stats.high += frame.highRms * frame.highRms;
    }

    return stats;
}

} // namespace quellmarks::live
