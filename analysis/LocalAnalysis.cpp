/*
 * Turns a captured WAV file into a bar-grid analysis. The host's tempo and meter, or 128 BPM in
 * 4/4, set the bar length. BarMeter reads the file one bar at a time into raw per-bar series,
 * which then become blended section energies for labelSections and normalised per-bar features.
 * analyzeLocalAudio drives the whole path and drops to a duration-based structure through
 * useFallback when the file is missing or unreadable, shorter than five bars, nearly silent, or
 * yields no segments, each time recording the reason and a summary. Cancellation is polled before
 * work starts and once per bar.
 */
#include "LocalAnalysis.h"

#include "analysis/CaptureWavDecoder.h"
#include "analysis/ClampUnit.h"
#include "analysis/PortableMath.h"
#include "analysis/SectionLabels.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

namespace quellmarks::live
{
namespace
{
const juce::String missingText ("Local analysis fallback: WAV file missing.");
const juce::String readerFailedText ("Local analysis fallback: WAV reader failed.");
const juce::String tooShortText (
    "Local analysis fallback: capture too short for section detection, using duration-based structure.");
const juce::String energyTooLowText (
    "Local analysis fallback: capture energy too low, using duration-based structure.");
const juce::String noSegmentsText ("Local analysis fallback: no reliable segments produced.");
const juce::String energyTooLowWarning ("Capture energy is extremely low.");
const juce::String quietWarning ("Quiet capture; using relative energy normalization.");
const juce::String clippedWarning ("Clipped or heavily limited capture; using rank-weighted energy normalization.");
const juce::String lowDynamicsWarning ("Low internal dynamics; using conservative section confidence.");

// Replaces whatever segments the result holds with the duration structure for the given bar count;
// callers set totalBars, features and warnings themselves.
void useFallback (AnalysisResult& result, uint8_t reason, int32_t bars, const juce::String& summary)
{
    result.segments = buildDurationStructure (bars);
    result.usedFallbackStructure = true;
    result.summary = summary;
    result.fallbackReason = reason;
}

size_t percentileIndex (size_t n, float p)
{
    // Nearest-rank index into a sorted series of n values, clamped into range. For n = 10, p =
    // 0.95 gives round(8.55) = 9 and p = 0.1 gives round(0.9) = 1. Every caller passes a non-empty
    // n.
    const auto index = static_cast<int64_t> (std::roundf (static_cast<float> (n - 1) * p));
    return static_cast<size_t> (std::clamp<int64_t> (index, 0, static_cast<int64_t> (n) - 1));
}

int32_t windowFramesFor (double sampleRate)
{
    // About 12 ms of frames, clamped. 44,100 Hz gives 529 frames, 8,000 Hz gives 96, raised to
    // 128, and 192,000 Hz gives 2,304, cut to 2,048.
    return static_cast<int32_t> (std::clamp (std::round (sampleRate * 0.012), 128.0, 2048.0));
}

/** One pass over each bar of the grid, read one bar at a time (a long bar in slices,
    so that no buffer holds a whole bar). The per-frame arithmetic
    (mono mix, low-pass, sums, window means and their rises) runs in double; each bar's
    values are stored as float. */
class BarMeter
{
public:
    // Mono and stereo files are read as they are, and wider files contribute only their first two
    // channels. a is the feedback coefficient of the one-pole low-pass in measureBar, derived from
    // the file's sample rate.
    BarMeter (juce::AudioFormatReader& r, int64_t framesPerBar)
        : reader (r),
          barFrames (framesPerBar),
          channels (std::clamp (static_cast<int> (r.numChannels), 1, 2)),
          windowFrames (windowFramesFor (r.sampleRate)),
          a (exactExp (-1130.9733552923256 / r.sampleRate))
    {
    }

    detail::BarMeasurementRun measure (int32_t totalBars, const CancellationPredicate& cancelRequested)
    {
        detail::BarMeasurementRun run;
        auto& m = run.series;
        // Each series receives exactly one entry per bar, whether the bar is measured or stored as
        // silent, so their lengths stay equal as computeBarFeatures requires.
        for (auto* series : { &m.barRms, &m.lowRms, &m.absFlux, &m.envelopeFlux, &m.brightness })
            series->reserve ((size_t) totalBars);
        m.frameCount.reserve ((size_t) totalBars);

        for (int32_t b = 0; b < totalBars; ++b)
        {
            // Cancellation throws out of the loop, and the partly filled run is dropped with it.
            throwIfCancelled (cancelRequested);
            measureBar (run, b);
        }

        return run;
    }

private:
    static void appendSilentBar (BarMeasurements& m)
    {
        for (auto* series : { &m.barRms, &m.lowRms, &m.absFlux, &m.envelopeFlux, &m.brightness })
            series->push_back (0.0f);
        m.frameCount.push_back (0);
    }

    void measureBar (detail::BarMeasurementRun& run, int32_t b)
    {
        auto& m = run.series;
        const int64_t first = b * barFrames;

        // A bar that starts at or after the end of the file is stored as silent with zero frames,
        // which gives it zero coverage in computeBarFeatures.
        if (first >= reader.lengthInSamples)
            return appendSilentBar (m);

        // The last bar may be shorter than barFrames, and its statistics divide by the frames
        // actually present.
        const int64_t n = std::min<int64_t> (reader.lengthInSamples - first, barFrames);

        // frameCount is 32-bit; a longer bar counts as a failed read.
        if (n > std::numeric_limits<int32_t>::max())
        {
            run.readFailed = true;
            return appendSilentBar (m);
        }

        const double oneMinusA = 1.0 - a;
        // State of one pass. y is the low-passed signal, the squared sums feed the bar's RMS
        // values, and the window accumulators build short mean levels whose rises become the two
        // flux values. All of it restarts for each bar, so neither the filter nor the flux carries
        // over from the previous bar.
        double y = 0.0, sumX2 = 0.0, sumY2 = 0.0, sumHigh2 = 0.0;
        double windowAbs = 0.0, windowEnv = 0.0, previousAbs = 0.0, previousEnv = 0.0;
        double absFlux = 0.0, envelopeFlux = 0.0;
        int64_t inWindow = 0;
        bool firstWindow = true;
        float barPeak = 0.0f;

        // Read in slices so that a long bar needs no buffer of its whole length; the pass
        // runs across the slices as over one buffer, and a bar whose read fails adds nothing.
        for (int64_t done = 0; done < n; done += readSliceFrames)
        {
            const auto count = static_cast<int> (std::min<int64_t> (readSliceFrames, n - done));
            // The buffer is reused from bar to bar; setSize with avoidReallocating keeps its
            // memory, and clearing leaves zeros wherever the reader writes nothing.
            buffer.setSize (channels, count, false, false, true);
            buffer.clear();

            // Reads count frames starting at first + done. The last two arguments take the
            // reader's left channel and, only for stereo, its right.
            if (! reader.read (&buffer, 0, count, first + done, true, channels > 1))
            {
                run.readFailed = true;
                return appendSilentBar (m);
            }

            const float* left = buffer.getReadPointer (0);
            const float* right = channels > 1 ? buffer.getReadPointer (1) : nullptr;

            for (int i = 0; i < count; ++i)
            {
                double sum = left[i];
                if (right != nullptr)
                    sum += right[i];

                // A non-finite sample of a corrupt float file counts as silence: a NaN in
                // the series would break the sorting of the statistics.
                const double x = std::isfinite (sum) ? sum / channels : 0.0;
                // One-pole low-pass: y moves the fraction (1 - a) of the way toward x each frame.
                // y therefore carries the low band and x - y the rest, and the RMS of that
                // remainder over the bar's RMS becomes the brightness.
                y = x * oneMinusA + y * a;
                const double high = x - y;

                sumX2 += x * x;
                sumY2 += y * y;
                sumHigh2 += high * high;
                barPeak = std::max (barPeak, static_cast<float> (std::abs (x)));

                windowAbs += std::abs (x);
                windowEnv += std::abs (y);

                // A window closes after windowFrames frames, or early at the bar's last frame so
                // that its tail is kept; a short closing window is averaged over its own length.
                // Example: a 1,000-frame bar with 529-frame windows gives windows of 529 and 471
                // frames.
                if (++inWindow < windowFrames && done + i + 1 < n)
                    continue;

                const double meanAbs = windowAbs / static_cast<double> (inWindow);
                const double meanEnv = windowEnv / static_cast<double> (inWindow);

                // Flux sums only the rises between consecutive window means. The first window of a
                // bar has nothing to compare with, so it only sets the reference.
                if (! firstWindow)
                {
                    absFlux += std::max (0.0, meanAbs - previousAbs);
                    envelopeFlux += std::max (0.0, meanEnv - previousEnv);
                }

                firstWindow = false;
                previousAbs = meanAbs;
                previousEnv = meanEnv;
                windowAbs = windowEnv = 0.0;
                inWindow = 0;
            }
        }

        const auto frames = static_cast<double> (n);
        const double rms = std::sqrt (sumX2 / frames);
        const double highRms = std::sqrt (sumHigh2 / frames);

        run.peak = std::max (run.peak, barPeak);
        m.barRms.push_back (static_cast<float> (rms));
        m.lowRms.push_back (static_cast<float> (std::sqrt (sumY2 / frames)));
        m.absFlux.push_back (static_cast<float> (absFlux));
        m.envelopeFlux.push_back (static_cast<float> (envelopeFlux));
        // Brightness is the high band's share of the bar's RMS; the floor keeps a silent bar at 0
        // instead of dividing by zero.
        m.brightness.push_back (static_cast<float> (highRms / std::max (rms, 0.000001)));
        m.frameCount.push_back (static_cast<int32_t> (n));
    }

    // Reads of at most 65,536 frames bound the buffer whatever the tempo and sample rate.
    static constexpr int64_t readSliceFrames = 1 << 16;

    juce::AudioFormatReader& reader;
    const int64_t barFrames;
    const int channels;
    const int32_t windowFrames;
    const double a;
    juce::AudioBuffer<float> buffer;
};

/** A reader that sees only the format and data chunks of a RIFF WAV file, as the decoder's
    does: JUCE's metadata parsers are not safe on hostile chunks. nullptr for a file that
    cannot be opened, fails the structural pre-scan or that JUCE cannot read. */
std::unique_ptr<juce::AudioFormatReader> openChunkFilteredReader (const juce::File& file)
{
    auto stream = std::make_unique<juce::FileInputStream> (file);

    if (! stream->openedOk())
        return nullptr;

    try
    {
        // The pre-scan result tells the reader which chunks to expose. An std::invalid_argument
        // from either step marks the file as unreadable, and the caller falls back.
        const auto prescan = prescanCaptureWav (*stream);
        return createChunkFilteredWavReader (std::move (stream), prescan);
    }
    catch (const std::invalid_argument&)
    {
        return nullptr;
    }
}

juce::String completionSummary (const AnalysisResult& result, float peakRms, float peak, float noiseFloor)
{
    // The printed noise floor is whatever the caller passes; analyzeLocalAudio passes the
    // 10th-percentile bar RMS.
    auto text = "Local analysis complete: " + juce::String (result.totalBars) + " bars, "
                + juce::String (static_cast<int64_t> (result.segments.size())) + " segments, peak RMS "
                + juce::String (static_cast<double> (peakRms), 5) + ", peak level "
                + juce::String (static_cast<double> (peak), 3) + ", noise floor "
                + juce::String (static_cast<double> (noiseFloor), 5);

    if (result.warning.isNotEmpty())
        text << ", warning: " << result.warning;

    return text + ".";
}
} // namespace

//==============================================================================
int32_t effectiveNumerator (const HostMusicalContext& host)
{
    // A reported signature with a zero or negative part falls back to 4, exactly as if none had
    // been given.
    return host.hasTimeSignature && host.numerator > 0 ? host.numerator : 4;
}

int32_t effectiveDenominator (const HostMusicalContext& host)
{
    return host.hasTimeSignature && host.denominator > 0 ? host.denominator : 4;
}

double barDurationSeconds (const HostMusicalContext& host)
{
    const double bpm = host.hasTempo && host.tempo > 0.0 ? host.tempo : 128.0;
    // Example: 120 BPM in 4/4 gives 0.5 × 4 × 1 = 2 s, and 120 BPM in 6/8 gives 0.5 × 6 × 0.5 =
    // 1.5 s.
    return 60.0 / bpm * effectiveNumerator (host) * (4.0 / effectiveDenominator (host));
}

float sortedPercentile (const std::vector<float>& ascending, float p)
{
    if (ascending.empty())
        return 0.0f;

    return ascending[percentileIndex (ascending.size(), p)];
}

std::vector<float> normalizeFeatureSeries (std::vector<float> series, float floor)
{
    if (series.empty())
        return series;

    // Non-finite and negative values are zeroed first, so the sort and the percentiles see ordered
    // numbers.
    for (auto& v : series)
        if (! std::isfinite (v) || v < 0.0f)
            v = 0.0f;

    auto sorted = series;
    std::sort (sorted.begin(), sorted.end());

    // lo is the 10th percentile, never below floor, and hi is the 95th. span is at least 0.000001
    // so a flat series divides safely, and values map onto 0..1 with anything beyond either end
    // clamped. Example: sorted {0,...,9} gives lo 1, hi 9 and span 8, so 5 maps to 0.5.
    const float lo = std::max (sorted[percentileIndex (sorted.size(), 0.1f)], floor);
    const float hi = sorted[percentileIndex (sorted.size(), 0.95f)];
    const float span = std::max (hi, lo + 0.000001f) - lo;

    for (auto& v : series)
        v = clampUnit ((v - lo) / span);

    return series;
}

float relativeLevel (float x, float reference)
{
    if (! std::isfinite (x))
        x = 0.0f;

    // Log scale on which an input near -72 dB gives 0 and the reference gives 1, clamped to 0..1.
    // With reference 0.18 the divisor is about 57.1, so an input of 0.018 gives about 37.1 / 57.1
    // ≈ 0.65.
    const float level = (20.0f * log10Float (std::max (x, 0.000001f)) + 72.0f)
                        / std::max (20.0f * log10Float (std::max (reference, 0.00001f)) + 72.0f, 1.0f);
    return clampUnit (level);
}

std::vector<BarFeatures> computeBarFeatures (const BarMeasurements& s,
                                             int64_t barFrames,
                                             bool usedFallbackStructure,
                                             bool lowConfidence)
{
    const size_t n = s.barRms.size();

    // The parallel series must match in length, as BarMeter produces them; any mismatch throws
    // std::logic_error instead of falling back.
    if (s.lowRms.size() != n || s.absFlux.size() != n || s.envelopeFlux.size() != n || s.brightness.size() != n
        || s.frameCount.size() != n)
        throw std::logic_error ("Bar measurement series differ in length");

    std::vector<BarFeatures> features;

    if (n == 0)
        return features;

    const auto nRms = normalizeFeatureSeries (s.barRms, 0.0f);
    const auto nLow = normalizeFeatureSeries (s.lowRms, 0.0f);
    const auto nFlux = normalizeFeatureSeries (s.absFlux, 0.0f);
    const auto nEnv = normalizeFeatureSeries (s.envelopeFlux, 0.0f);
    const auto nBright = normalizeFeatureSeries (s.brightness, 0.0f);

    features.reserve (n);

    for (size_t i = 0; i < n; ++i)
    {
        const int32_t frames = s.frameCount[i];
        // Coverage c is the share of the bar actually read. It scales fullness, activity and
        // lowPulse, so a half-length final bar counts for at most half. With barFrames 0, any
        // frames at all give full coverage.
        const float c = barFrames > 0 ? clampUnit (static_cast<float> (frames) / static_cast<float> (barFrames))
                                      : (frames > 0 ? 1.0f : 0.0f);
        const float lr = relativeLevel (s.barRms[i], 0.18f);
        const float ll = relativeLevel (s.lowRms[i], 0.08f);
        const bool voiced = frames > 0 && s.barRms[i] > 0.000001f;

        BarFeatures f;
        f.fullness = clampUnit ((0.58f * nRms[i] + 0.42f * lr) * c);
        f.activity = clampUnit ((0.76f * nFlux[i] + 0.24f * f.fullness) * c);
        f.lowPulse = clampUnit ((0.6f * nEnv[i] + 0.2f * nLow[i] + 0.2f * ll) * c);
        f.density = clampUnit (0.48f * f.fullness + 0.34f * f.activity + 0.18f * f.lowPulse);
        f.texture = clampUnit (0.52f * nBright[i] + 0.26f * f.fullness + 0.22f * f.activity);
        // A whole voiced bar with detected sections and no warning scores 0.46 + 0.28 + 0.14 +
        // 0.12 = 1.0. The fallback structure removes the 0.14, and a low-confidence capture swaps
        // the 0.12 for 0.02.
        f.confidence = clampUnit (0.46f * c + (voiced ? 0.28f : 0.0f) + (usedFallbackStructure ? 0.0f : 0.14f)
                                  + (lowConfidence ? 0.02f : 0.12f));
        f.hasAudio = voiced;
        features.push_back (f);
    }

    return features;
}

namespace detail
{
    BarMeasurementRun measureBars (juce::AudioFormatReader& reader,
                                   int32_t totalBars,
                                   int64_t barFrames,
                                   const CancellationPredicate& cancelRequested)
    {
        return BarMeter (reader, barFrames).measure (totalBars, cancelRequested);
    }

    int32_t gridBarCount (double durationSeconds, double barSeconds)
    {
        // A zero, denormal or infinite bar from an unchecked host context must not give
        // an unbounded or undefined count; NaN fails the test as well.
        const double bars = std::ceil (durationSeconds / barSeconds);

        if (! (bars <= static_cast<double> (maxGridBars)))
            return maxGridBars;

        // Example: 61 s at 2 s bars gives ceil(30.5) = 31 bars, and a zero duration gives 0, which
        // is raised to 1.
        return std::max (1, static_cast<int32_t> (bars));
    }

    int64_t gridBarFrames (double barSeconds, double sampleRate, int64_t lengthInSamples)
    {
        const double frames = std::round (barSeconds * sampleRate);

        if (! (frames >= 1.0))
            return 1;

        // The frame count is capped at the file length, so a bar longer than the capture covers
        // the whole file. Example: 2 s at 44,100 Hz gives 88,200 frames.
        return frames < static_cast<double> (lengthInSamples) ? static_cast<int64_t> (frames)
                                                              : std::max<int64_t> (1, lengthInSamples);
    }

    std::vector<float> barEnergies (const std::vector<float>& barRms, const std::vector<float>& ascendingRms, float p10, float range)
    {
        const float n = static_cast<float> (std::max<size_t> (barRms.size(), 1));
        std::vector<float> energy;
        energy.reserve (barRms.size());

        for (const float rms : barRms)
        {
            const float level = std::clamp ((rms - p10) / range, 0.0f, 1.0f);
            // rank counts the bars at or below this RMS in the sorted copy. Energy weights the
            // percentile level by 0.7 and this rank share by 0.3. Example: for sorted {0.1, 0.2,
            // 0.3, 0.4}, the 0.1 bar gets share 1/4 = 0.25.
            const auto rank = std::upper_bound (ascendingRms.begin(), ascendingRms.end(), rms) - ascendingRms.begin();
            // The rank share is its own quotient, so the loudest bar's share is exactly 1.
            const float share = static_cast<float> (rank) / n;
            energy.push_back (clampUnit (0.7f * level + 0.3f * share));
        }

        return energy;
    }
} // namespace detail

//==============================================================================
AnalysisResult analyzeLocalAudio (const juce::File& wavFile,
                                  const HostMusicalContext& host,
                                  const AnalysisSensitivities& sensitivities,
                                  const CancellationPredicate& cancelRequested)
{
    throwIfCancelled (cancelRequested);
    AnalysisResult result;

    if (wavFile.getFullPathName().isEmpty() || ! wavFile.existsAsFile())
    {
        // With no readable file there is no duration, so a fixed 24-bar structure stands in.
        result.totalBars = 24;
        useFallback (result, FallbackReason::wavMissing, 24, missingText);
        return result;
    }

    const auto reader = openChunkFilteredReader (wavFile);

    if (reader == nullptr || reader->lengthInSamples <= 0 || ! (reader->sampleRate > 0.0))
    {
        result.totalBars = 24;
        useFallback (result, FallbackReason::readerFailed, 24, readerFailedText);
        return result;
    }

    const int64_t length = reader->lengthInSamples;
    result.durationSeconds = static_cast<double> (length) / reader->sampleRate;
    const double barSeconds = barDurationSeconds (host);
    result.totalBars = detail::gridBarCount (result.durationSeconds, barSeconds);

    // Detection needs five whole bars, not merely a fifth bar begun.
    if (result.totalBars < 5 || 5.0 * barSeconds > result.durationSeconds)
    {
        useFallback (result, FallbackReason::tooShort, result.totalBars, tooShortText);
        return result;
    }

    // readIncomplete is set only once the bars are actually read, so the early fallbacks leave it
    // as it was.
    result.readIncomplete = TriState::no;
    const int64_t barFrames = detail::gridBarFrames (barSeconds, reader->sampleRate, length);
    const auto run = detail::measureBars (*reader, result.totalBars, barFrames, cancelRequested);
    const auto& series = run.series;

    if (run.readFailed)
        result.readIncomplete = TriState::yes;

    // Peak and RMS are floats and meet float literals.
    const float peak = run.peak;
    result.peakMono = peak;
    result.quiet = peak < 0.01f ? TriState::yes : TriState::no;
    result.nearFullScalePeak = peak >= 0.995f ? TriState::yes : TriState::no;

    const auto& barRms = series.barRms;
    // barRms is non-empty here, because the five-bar check passed and the meter stores one value
    // per bar.
    const float peakRms = *std::max_element (barRms.begin(), barRms.end());
    float rmsSum = 0.0f;
    for (const float rms : barRms)
        rmsSum += rms;
    const float meanRms = rmsSum / static_cast<float> (std::max<size_t> (barRms.size(), 1));

    // For a near-silent capture the structure falls back, but per-bar features are still computed,
    // with both confidence penalties applied.
    if (peakRms < 0.000003f || meanRms < 0.000001f)
    {
        useFallback (result, FallbackReason::energyTooLow, result.totalBars, energyTooLowText);
        result.lowConfidence = true;
        result.barFeatures = computeBarFeatures (series, barFrames, true, true);
        result.warning = energyTooLowWarning;
        return result;
    }

    auto sorted = barRms;
    std::sort (sorted.begin(), sorted.end());
    const float p10 = sortedPercentile (sorted, 0.1f);
    const float p50 = sortedPercentile (sorted, 0.5f);
    const float p95 = sortedPercentile (sorted, 0.95f);
    const float range = std::max (p95 - p10, 0.000001f);
    const float dynamicsFloor = std::max (p50 * 0.08f, 0.0005f);
    result.medianRms = p50;
    result.robustRange = range;
    result.lowDynamicRange = range < dynamicsFloor ? TriState::yes : TriState::no;

    // Only one warning is kept, checked in this order, and any warning marks the result as
    // low-confidence.
    if (peak < 0.01f)
        result.warning = quietWarning;
    else if (peak >= 0.995f)
        result.warning = clippedWarning;
    else if (range < dynamicsFloor)
        result.warning = lowDynamicsWarning;

    result.lowConfidence = result.warning.isNotEmpty();

    // labelSections sees only the blended energies; features are computed before it is known
    // whether any segments came out.
    result.segments = labelSections (detail::barEnergies (barRms, sorted, p10, range), sensitivities);
    result.barFeatures = computeBarFeatures (series, barFrames, result.usedFallbackStructure, result.lowConfidence);

    if (result.segments.empty())
    {
        useFallback (result, FallbackReason::noSegments, result.totalBars, noSegmentsText);
        // Recomputed because the fallback structure lowers every bar's confidence by 0.14.
        result.barFeatures = computeBarFeatures (series, barFrames, true, result.lowConfidence);
        return result;
    }

    result.summary = completionSummary (result, peakRms, peak, p10);
    return result;
}

} // namespace quellmarks::live
