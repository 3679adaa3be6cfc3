#pragma once

#include "analysis/AnalysisResult.h"
#include "analysis/AnalysisSensitivities.h"
#include "analysis/Cancellation.h"
#include "analysis/HostMusicalContext.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace juce
{
class AudioFormatReader;
}

namespace quellmarks::live
{

/** The per-bar measurement series of one run, one value per bar of the grid. */
struct BarMeasurements
{
    std::vector<float> barRms;       // RMS of the mono mix
    std::vector<float> lowRms;       // RMS of its low-pass
    std::vector<float> absFlux;      // rises of the window level
    std::vector<float> envelopeFlux; // rises of the low-band envelope
    std::vector<float> brightness;   // high-band RMS over bar RMS
    std::vector<int32_t> frameCount; // frames of the bar inside the file
};

/** Analyses a WAV file against the host's bar grid. Never fails on bad audio: a missing,
    unreadable, too short or near-silent file gives a fallback structure with its reason.
    Runs on the calling job's thread; the predicate is polled at entry and before every bar.
    Throws only quellmarks::WorkCancelled and allocation failures. */
AnalysisResult analyzeLocalAudio (const juce::File& wavFile,
                                  const HostMusicalContext& host,
                                  const AnalysisSensitivities& sensitivities,
                                  const CancellationPredicate& cancelRequested = {});

/** Seconds of one bar: the host tempo when given and positive (else 128 BPM) and the
    effective metre. */
double barDurationSeconds (const HostMusicalContext& host);

/** The host's metre part when given and positive, else 4. */
int32_t effectiveNumerator (const HostMusicalContext& host);
int32_t effectiveDenominator (const HostMusicalContext& host);

/** The element at index roundf ((n - 1) x p) of an ascending series; 0 when empty. */
float sortedPercentile (const std::vector<float>& ascending, float p);

/** Maps a series onto 0..1 between its 10th percentile (at least floor) and its 95th. */
std::vector<float> normalizeFeatureSeries (std::vector<float> series, float floor);

/** Level of x in decibels above -72 dB relative to the reference's, limited to 0..1. */
float relativeLevel (float x, float reference);

/** The features of every bar; barFrames is the nominal length that scales coverage. */
std::vector<BarFeatures> computeBarFeatures (const BarMeasurements& series,
                                             int64_t barFrames,
                                             bool usedFallbackStructure,
                                             bool lowConfidence);

namespace detail
{
    /** Upper bound of the grid, whatever tempo and metre the host reports. */
    inline constexpr int32_t maxGridBars = 65536;

    /** The measurement pass: the series of every bar, the peak of the mono mix over all
        bars read, and whether the read of any bar failed. */
    struct BarMeasurementRun
    {
        BarMeasurements series;
        float peak = 0.0f;
        bool readFailed = false;
    };

    /** Reads the file one bar at a time; polls the predicate before every bar. */
    BarMeasurementRun measureBars (juce::AudioFormatReader& reader,
                                   int32_t totalBars,
                                   int64_t barFrames,
                                   const CancellationPredicate& cancelRequested);

    /** ceil (duration / bar), at least 1 and at most maxGridBars. */
    int32_t gridBarCount (double durationSeconds, double barSeconds);

    /** Frames of one bar, at least 1 and at most the file's length. */
    int64_t gridBarFrames (double barSeconds, double sampleRate, int64_t lengthInSamples);

    /** The normalised energy of every bar: 0.7 of its level above the noise floor p10
        over range, plus 0.3 of its rank share. */
    std::vector<float> barEnergies (const std::vector<float>& barRms, const std::vector<float>& ascendingRms, float p10, float range);
} // namespace detail

} // namespace quellmarks::live
