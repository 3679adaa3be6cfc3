/*
 * Measures per-beat continuity for rhythm-policy-3 evidence and judges whether that continuity
 * backs a span. measureBandFrames makes the same 20 ms frames as the evidence pass, so its values
 * line up with evidenceFrameTimes. The band values are smoothed; each beat window then takes
 * medians over the frames that start in it, and a modulation over the four beats from its start.
 * continuitySupportsSpan reads only the stored windows and their flags.
 */
#include "FoundationContinuity.h"

#include <algorithm>
#include <stdexcept>

namespace quellmarks::live
{

namespace
{
struct BandFrames
{
    std::vector<double> full;
    std::vector<double> band;
};

BandFrames measureBandFrames (const CapturePcm& pcm, const CancellationPredicate& isCancelled)
{
    BandFrames result;
    const auto a40 = detail::onePoleCoefficient (40.0, pcm.sampleRate);
    const auto a500 = detail::onePoleCoefficient (500.0, pcm.sampleRate);
    std::vector<std::array<double, 2>> states (pcm.channels, {0.0, 0.0});
    double sumFull = 0.0, sumBand = 0.0;

    const auto sample = [&] (uint64_t, size_t c, int32_t, double x)
    {
        auto& [y40, y500] = states[c];
        y40 += (x - y40) * a40;
        y500 += (x - y500) * a500;

        const auto band = y500 - y40;
        sumFull += x * x;
        sumBand += band * band;
    };

    const auto endOfFrame = [&] (double sampleCount)
    {
        result.full.push_back (std::sqrt (sumFull / sampleCount));
        result.band.push_back (std::sqrt (sumBand / sampleCount));
        sumFull = sumBand = 0.0;
    };

    detail::forEachEvidenceFrame (pcm, isCancelled, sample, endOfFrame);
    return result;
}

/** Each interior value becomes the mean of itself and its neighbours, from the unsmoothed values. */
std::vector<double> smoothed (const std::vector<double>& values)
{
    auto result = values;

    // The end values stay as they are: 0, 3, 6, 0 becomes 0, 3, 3, 0.
    for (size_t i = 1; i + 1 < values.size(); ++i)
        result[i] = (values[i - 1] + values[i] + values[i + 1]) / 3.0;

    return result;
}

std::vector<double> slice (const std::vector<double>& values, detail::FrameIndexRange range)
{
    return {values.begin() + static_cast<std::ptrdiff_t> (range.first),
            values.begin() + static_cast<std::ptrdiff_t> (range.last)};
}

// Also requires that no continuity exists yet and that the rate, the frame count and the data hash
// match what the evidence recorded.
bool isFreshFor (const FoundationEvidence& e, const CapturePcm& pcm)
{
    // A capture without channels could never have been measured; refusing it here keeps
    // the frame pass from dividing by zero.
    return e.rhythmPolicy == 3 && e.continuity.empty() && pcm.dataHash == e.audioFingerprint &&
           pcm.frames == e.captureFrames && pcm.sampleRate == e.sampleRate && pcm.channels >= 1 &&
           pcm.samples.size() == pcm.channels * pcm.frames;
}
} // namespace

void measureFoundationContinuity (FoundationEvidence& evidence, const CapturePcm& pcm, uint32_t milliBpm,
                                  int64_t phaseInBar, const CancellationPredicate& isCancelled)
{
    if (! isFreshFor (evidence, pcm))
        throw std::invalid_argument ("Continuity measurement requires fresh V3 evidence");

    constexpr auto beat = detail::microQnPerBeat;
    const auto captureEnd = evidenceFrameToMicroQn (pcm.frames, pcm.sampleRate, milliBpm);
    const auto times = detail::evidenceFrameTimes (pcm.frames, pcm.sampleRate, milliBpm);
    const auto frames = measureBandFrames (pcm, isCancelled);
    const auto smooth = smoothed (frames.band);

    std::vector<ContinuityWindow> windows;

    // Windows start at the first whole beat after the phase; if that lies at or past the capture
    // end, continuity is stored empty.
    for (auto h = detail::firstBeatAfterPhase (phaseInBar); h < captureEnd; h += beat)
    {
        throwIfCancelled (isCancelled);

        const auto end = std::min (captureEnd, h + beat);
        const auto inBeat = detail::framesStartingIn (times, h, end);
        const auto inFourBeats = detail::framesStartingIn (times, h, std::min (captureEnd, h + 4 * beat));

        ContinuityWindow w;
        w.window = {h, end};
        w.fullRms = toMillionths (medianOf (slice (frames.full, inBeat)));
        w.bandRms = toMillionths (medianOf (slice (smooth, inBeat)));

        // A beat without frames has medians of 0, and then bandRatio stays as initialised.
        if (w.fullRms != 0)
        {
            const auto full = static_cast<double> (w.fullRms);
            const auto band = static_cast<double> (w.bandRms);
            // The energy ratio in permille, truncated: a bandRms of 3,000 against a fullRms of
            // 6,000 gives 1000 * 0.25 = 250.
            w.bandRatio = static_cast<uint32_t> (std::min (band * 1000.0 * band / (full * full), 1000.0));
        }

        double sum = 0.0, sumSquares = 0.0;

        for (auto i = inFourBeats.first; i < inFourBeats.last; ++i)
        {
            sum += smooth[i];
            sumSquares += smooth[i] * smooth[i];
        }

        // Guarded against an empty range; the last windows cover fewer frames because their
        // four-beat span is clipped at the capture end.
        const auto count = static_cast<double> (std::max<size_t> (inFourBeats.last - inFourBeats.first, 1));
        const auto mean = sum / count;

        if (mean > 1e-9)
        {
            const auto deviation = std::sqrt (std::max (sumSquares / count - mean * mean, 0.0));
            // Standard deviation over mean, in permille, capped at 10,000 and rounded: the values
            // 0.01 and 0.03 give a mean of 0.02, a deviation of 0.01 and 500.
            w.modulation = static_cast<uint32_t> (std::min (deviation * 1000.0 / mean, 10000.0) + 0.5);
        }

        // Needs band energy, a real share of the full signal and some movement across the four
        // beats.
        w.positive = w.bandRms >= 3000 && w.bandRatio >= 80 && w.modulation >= 50;
        windows.push_back (std::move (w));
    }

    evidence.continuity = std::move (windows);
}

bool continuitySupportsSpan (const FoundationEvidence& evidence, const TimeRange& span)
{
    if (evidence.rhythmPolicy != 3 || evidence.continuity.empty())
        return false;

    uint64_t overlapping = 0, carrying = 0;

    for (const auto& w : evidence.continuity)
    {
        if (! rangesOverlap (w.window, span))
            continue;

        // One reduced overlapping window vetoes the span outright.
        if (w.reduced)
            return false;

        ++overlapping;
        carrying += w.positive && w.established && w.allowed ? 1 : 0;
    }

    // The integer form of carrying / overlapping >= 3 / 4: 3 of 4 gives 12 >= 12, while 2 of 3
    // gives 8 < 9.
    return overlapping > 0 && 4 * carrying >= 3 * overlapping;
}

} // namespace quellmarks::live
