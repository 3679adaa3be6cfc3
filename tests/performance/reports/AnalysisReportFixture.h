#pragma once

// A small analysis built in code: the three-bar plan and analysis of the track-model tests
// over six seconds of stereo silence at 1000 Hz, with the fingerprints the binding checks
// recomputed, so that every value of the analysis report is known in advance. Mirrored in
// golden/make_report_goldens.py (ANALYSIS).

#include "analysis/AnalysisBinding.h"
#include "analysis/OfflineAnalysis.h"
#include "analysis/TrackModelFixture.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quellmarks::live::test
{

struct AnalysisFixtureOptions
{
    bool hostTiming = true; // host tempo, metre and alignment; else none of them
    uint8_t controlMapping = 1;
    uint8_t responseMask = 1;
    std::vector<uint8_t> provenance{0xA0, 0x0F, 0x00};
    uint16_t channels = 2;
};

/** Both at or above 2^63, so their decimal strings need all 64 bits. */
inline constexpr uint64_t fixtureFoundationV1 = 0x8000000000000000ull;
inline constexpr uint64_t fixtureFoundationV2 = 0xFEDCBA9876543210ull;

inline OfflineAnalysisInput reportInput (const AnalysisFixtureOptions& o)
{
    OfflineAnalysisInput input;
    if (o.hostTiming)
    {
        input.milliBpm = 120'000;
        input.tempoOrigin = originHostFirstSample;
        input.meter = std::pair<uint8_t, uint8_t>{4, 4};
        input.meterOrigin = originHostFirstSample;
        input.firstSamplePpq = 1'000'000;
        input.lastBarStartPpq = 0;
        input.alignmentOrigin = originHostFirstSample;
    }
    input.betaCaptureProvenance = o.provenance;
    input.analysisControls = {0.85f, 2.5f, 5.0f, 7.5f, 10.0f, 5.0f};
    input.controlMapping = o.controlMapping;
    input.analysisResponseMask = o.responseMask;
    return input;
}

inline OfflineAnalysisData reportAnalysisData (const AnalysisFixtureOptions& o = {})
{
    OfflineAnalysisData d;
    d.input = reportInput (o);
    d.timing = validateAnalysisContext (d.input);
    d.pcm = silentPcm (6000, 1000, o.channels);
    d.analysis = tinyAnalysis();
    d.analysis.summary = "3 bars, 2 sections";
    d.analysis.warning = "";
    d.plan = tinyPlan();
    d.plan.hostContext = d.timing;
    d.settingsFingerprint =
        computeSettingsFingerprint (d.input.analysisControls, d.input.controlMapping, d.input.analysisResponseMask);
    d.contextFingerprint = computeContextFingerprint (d.input);
    d.foundationFingerprintV1 = fixtureFoundationV1;
    d.foundationFingerprintV2 = fixtureFoundationV2;
    d.analysisBytesV1 = sealedTrackModel (d, 0, 3125, 0, 0).canonicalAnalysisBytes;
    d.analysisBytesV2 = sealedTrackModel (d, 0, 3125, 0, 1).canonicalAnalysisBytes;
    return d;
}

inline OfflineAnalysis reportAnalysis (const AnalysisFixtureOptions& o = {})
{
    return OfflineAnalysis (std::make_shared<const OfflineAnalysisData> (reportAnalysisData (o)));
}

} // namespace quellmarks::live::test
