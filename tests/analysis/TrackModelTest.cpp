// The track model: its three canonical layouts against bytes written out by hand from the
// layout tables, exact durations and musical ends, host-bar windows, provenance and every
// refusal.

#include "analysis/TrackModel.h"
#include "analysis/Fingerprints.h"
#include "analysis/PolicyKeys.h"

#include "Refusal.h"
#include "TrackModelFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace quellmarks::live;
using quellmarks::live::test::bytesOf;
using quellmarks::live::test::refusalOf;
using quellmarks::live::test::silentPcm;
using quellmarks::live::test::tinyAnalysis;
using quellmarks::live::test::TrackModelInputs;

namespace
{
// Items 1 to 5 of the analysis bytes of tinyPlan(). Floats: 0.125 = 3e000000,
// 0.25 = 3e800000, 0.5 = 3f000000, 0.75 = 3f400000, 1 = 3f800000, -0.25 = be800000.
const std::vector<std::string> tinyPlanLayout {
    "13 00 00 00 00 00 00 00", "'live-track-model-v1'",
    "00 00 00 00 00 00 18 40",                                                // durationSeconds 6.0
    "03 00 00 00",                                                            // totalBars
    "01", "00 00 00 00 00 00 5e 40", "01", "04 00 00 00", "04 00 00 00",      // host 120 BPM, 4/4
    "00", "00",                                                               // fallback, low confidence
    "00 00 40 3f", "00 00 00 3f", "00 00 00 3f", "00 00 80 3e",               // confidence
    "00 00 80 3e", "00 00 40 3f", "00 00 00 3f",                              // fullness stats
    "00 00 00 3f", "00 00 00 3f", "00 00 00 3f",                              // activity
    "00 00 00 00", "00 00 80 3f", "00 00 00 3f",                              // low pulse
    "00 00 80 3e", "00 00 80 3e", "00 00 80 3e",                              // density
    "00 00 00 00", "00 00 00 00", "00 00 00 00",                              // texture
    "00 00 40 3f", "00 00 40 3f", "00 00 40 3f",                              // analysis confidence
    "00 00 80 3e", "00 00 40 3f", "00 00 00 3f",                              // drive
    "00 00 80 be", "00 00 80 3e", "00 00 00 00",                              // drive margin
    "00 00 00 3f", "00 00 00 3f", "00 00 00 3f",                              // reliability
    "01 00 00 00 00 00 00 00", "02 00 00 00",                                 // push bars
    "01 00 00 00 00 00 00 00", "00 00 00 00",                                 // hold bars
    "03 00 00 00 00 00 00 00", "01 00 00 00", "00 00 00 00", "02 00 00 00",   // restraint bars
    "00 00 00 00 00 00 00 00",                                                // fill bars
    "01 00 00 00 00 00 00 00", "02 00 00 00",                                 // accent bars
    "03 00 00 00 00 00 00 00", "00 00 00 00", "01 00 00 00", "02 00 00 00",   // least reliable bars
    // sections
    "02 00 00 00 00 00 00 00",
    "05 00 00 00 00 00 00 00", "'verse'", "00 00 00 00", "02 00 00 00", "00 00 00 3f", "00 00 00 3f",
    "04 00 00 00 00 00 00 00", "'drop'", "02 00 00 00", "03 00 00 00", "00 00 80 3f", "00 00 00 3f",
    // bars: index, type, intensity, fullness, activity, lowPulse, density, texture, progress,
    // phrase, remaining, transition, signature, novelty, confidence
    "03 00 00 00 00 00 00 00",
    "00 00 00 00", "05 00 00 00 00 00 00 00", "'verse'",
    "00 00 00 3f 00 00 80 3e 00 00 00 3f 00 00 00 00 00 00 80 3e 00 00 00 00 00 00 00 00 00 00 00 00",
    "01 00 00 00", "00 00 80 3e", "44 33 22 11", "00 00 80 3f",
    "00 00 40 3f 00 00 00 3f 00 00 00 3f 00 00 80 3e",
    "01 00 00 00", "05 00 00 00 00 00 00 00", "'verse'",
    "00 00 00 3f 00 00 00 3f 00 00 00 3f 00 00 00 3f 00 00 80 3e 00 00 00 00 00 00 80 3f 00 00 00 3f",
    "00 00 00 00", "00 00 80 3e", "44 33 22 11", "00 00 40 3f",
    "00 00 40 3f 00 00 00 3f 00 00 00 3f 00 00 80 3e",
    "02 00 00 00", "04 00 00 00 00 00 00 00", "'drop'",
    "00 00 80 3f 00 00 40 3f 00 00 00 3f 00 00 80 3f 00 00 80 3e 00 00 00 00 00 00 80 3f 00 00 00 00",
    "00 00 00 00", "00 00 00 3f", "88 77 66 55", "00 00 80 3f",
    "00 00 40 3f 00 00 00 3f 00 00 00 3f 00 00 80 3e",
    // descriptors: bar, weight, cadence, groove, restraint, fill, accent, drive, fullness,
    // margin, reliability
    "03 00 00 00 00 00 00 00",
    "00 00 00 00 00 00 00 3f 00 00 80 3e 00 00 40 3f 00 00 00 3e 00 00 00 00 00 00 80 3f 00 00 00 3f",
    "00 00 80 3e 00 00 80 3e 00 00 00 3f",
    "01 00 00 00 00 00 00 3f 00 00 80 3e 00 00 40 3f 00 00 00 3e 00 00 00 00 00 00 80 3f 00 00 00 3f",
    "00 00 00 3f 00 00 00 00 00 00 00 3f",
    "02 00 00 00 00 00 00 3f 00 00 80 3e 00 00 40 3f 00 00 00 3e 00 00 00 00 00 00 80 3f 00 00 00 3f",
    "00 00 40 3f 00 00 80 be 00 00 00 3f",
};

// Item 6 for tinyAnalysis().
const std::vector<std::string> tinyAnalysisLayout {
    "01", "00 00 00 00 00 00 18 40", "03 00 00 00", "00", "00",
    "02 00 00 00 00 00 00 00",
    "05 00 00 00 00 00 00 00", "'Verse'", "00 00 00 00", "02 00 00 00", "00 00 00 3f", "00 00 00 00",
    "06 00 00 00 00 00 00 00", "'Chorus'", "02 00 00 00", "03 00 00 00", "00 00 80 3f", "01 00 00 00",
    "01 00 00 00 00 00 00 00",
    "00 00 80 3e 00 00 00 3f 00 00 00 00 00 00 80 3e 00 00 00 00 00 00 40 3f", "01",
};

// The typed metadata of tinyAnalysis() under confidence scope 1, metre observed: 169 bytes.
const std::vector<std::string> tinyMetadataLayout {
    "19 00 00 00 00 00 00 00", "'live-analysis-metadata-v1'",
    "01 00 00 00 00 00 00 00", // 1
    "01 00 00 00 00 00 00 00", // confidenceScope
    "00 00 00 00 00 00 00 00", // calibrated
    "00 00 00 00 00 00 00 00", // localBoundaryConfidence
    "01 00 00 00 00 00 00 00", // clusterSemantics
    "00 00 00 00 00 00 00 00", // sourceLowConfidence
    "00 00 00 00 00 00 00 00", // meterSource
    "01 00 00 00 00 00 00 00", // version
    "01 00 00 00 00 00 00 00", // quiet
    "01 00 00 00 00 00 00 00", // nearFullScalePeak
    "02 00 00 00 00 00 00 00", // lowDynamicRange
    "01 00 00 00 00 00 00 00", // readIncomplete
    "01 00 00 00 00 00 00 00", // fallbackReason
    "01 00 00 00 00 00 00 00", "00 00 00 3f", // peakMono 0.5
    "00 00 00 00 00 00 00 00",                // no medianRms
    "01 00 00 00 00 00 00 00", "00 00 80 3e", // robustRange 0.25
};

// The head that sits between the analysis item and the typed metadata in the analysis bytes. Its
// last eight-byte field holds 0xa9, the same length the first test requires of the metadata
// encoding, so a change to the metadata's length must be made in both tables.
const std::vector<std::string> tinyEnvelopeHead {
    "22 00 00 00 00 00 00 00", "'live-analysis-metadata-envelope-v1'", "01 00 00 00 00 00 00 00",
    "a9 00 00 00 00 00 00 00",
};

// The adapter-context bytes expected for the fixture's default inputs, compared whole against
// canonicalContextBytes. The musical end here equals the capture duration the request reports:
// 6000 frames at 1000 Hz is six seconds, which is twelve quarter notes at 120 BPM, or 12,000,000
// micro-quarter-notes.
const std::vector<std::string> tinyContextLayout {
    "17 00 00 00 00 00 00 00", "'live-adapter-context-v1'",
    "e8 03 00 00",                                                            // 1000 Hz
    "01 00",                                                                  // mono
    "70 17 00 00 00 00 00 00",                                                // 6000 frames
    "01", "00 00 00 00 00 00 5e 40", "01", "04 00 00 00", "04 00 00 00",      // 120 BPM, 4/4
    "03",                                                                     // observation policy
    "01", "40 42 0f 00 00 00 00 00",                                          // first sample 1,000,000
    "01", "00 00 00 00 00 00 00 00",                                          // last bar start 0
    "00",                                                                     // meter observed
    "00 1b b7 00 00 00 00 00",                                                // musical end 12,000,000
    "00",                                                                     // no requested end
    "00 00 00 00 00 00 00 00", "01 00 00 00 00 00 00 00",                     // deviation 0/1
};

// Joins byte sequences end to end, in argument order, through a comma fold, so an expected blob
// can be built from the separate layout tables. Each part only needs begin() and end() whose
// elements fit CanonicalBytes.
template <typename... Parts> CanonicalBytes concat (const Parts&... parts)
{
    CanonicalBytes all;
    (all.insert (all.end(), parts.begin(), parts.end()), ...);
    return all;
}

// Matches whole strings exactly. A diagnostic that differs by one character counts as absent, so
// every text checked in these tests must be spelled exactly as the model emits it.
bool hasDiagnostic (const TrackModel& m, const std::string& text)
{
    return std::find (m.diagnostics.begin(), m.diagnostics.end(), text) != m.diagnostics.end();
}

/** A plan and a timing in the given tempo and metre around silent audio of the given
    length, without an analysis result. */
TrackModelInputs captureOf (uint64_t frames, uint32_t rate, std::optional<double> tempo, int32_t numerator = 4, int32_t denominator = 4)
{
    // Starts from the fixture defaults and overrides only the audio, the plan's duration and host
    // context, and the timing's tempo and metre. Positions such as firstSamplePpq and
    // lastBarStartPpq keep their fixture values.
    TrackModelInputs in;
    in.pcm = silentPcm (frames, rate);
    // Keeps the plan's duration equal to the capture length, so the analysis and capture durations
    // agree. For example, 48000 frames at 48000 Hz gives 1.0 s.
    in.plan.durationSeconds = (double) frames / (double) rate;
    // The plan flags a tempo only when one is given and stores 0.0 otherwise. The third field is
    // set in every case, and the metre is passed through.
    in.plan.hostContext = { tempo.has_value(), tempo.value_or (0.0), true, numerator, denominator };
    in.timing.hasTempo = tempo.has_value();
    // Timing without a flagged tempo still carries 128.0. The no-tempo row of
    // DurationsAndMusicalEnds expects 128,000 milli-BPM.
    in.timing.tempo = tempo.value_or (128.0);
    in.timing.numerator = numerator;
    in.timing.denominator = denominator;
    // Policy 0 is the legacy form, in which no envelope or typed metadata follows the analysis
    // item, as LegacyAndEvidenceFreeInvocations shows.
    in.parameters.metadataPolicy = 0;
    // Drops the fixture's analysis result, so the build runs on the plan alone, as in the bare
    // case of LegacyAndEvidenceFreeInvocations.
    in.analysis.reset();
    return in;
}

// HostBarWindows expects this text exactly when analysisGridMatchesHost is false.
const char* const capturePartRelative = "analysis windows remain capture-relative; host-bar coverage is separate, no "
                                        "feature realignment performed";
// Expected where no capture bar windows can be laid out, as when the position is unknown or no
// last-bar start was given.
const char* const hostBarsUnknown = "partial host bars unknown without first-sample PPQ and explicit last-bar reference";
} // namespace

// With the fixture's default inputs, the analysis bytes are the plan items, then the analysis
// item, then the envelope head, then the metadata, in that order.
TEST (TrackModel, CanonicalLayoutsMatchTheHandWrittenBytes)
{
    const TrackModelInputs in;
    const auto m = in.build();

    const auto metadata = bytesOf (tinyMetadataLayout);
    // Checked before the blobs are compared, so a wrong metadata table shows up as a plain length
    // mismatch and stops the test.
    ASSERT_EQ (metadata.size(), 0xa9u);
    const auto analysisBytes =
        concat (bytesOf (tinyPlanLayout), bytesOf (tinyAnalysisLayout), bytesOf (tinyEnvelopeHead), metadata);
    const auto contextBytes = bytesOf (tinyContextLayout);

    EXPECT_EQ (m.canonicalAnalysisBytes, analysisBytes);
    EXPECT_EQ (m.canonicalContextBytes, contextBytes);
    EXPECT_EQ (encodeAnalysisMetadata (m.analysisMetadata), metadata);

    // Encoding the plan alone yields exactly the first layout table, which confirms the plan is
    // the leading part of the analysis bytes.
    CanonicalBytes planOnly;
    encodeTrackModel (in.plan, planOnly);
    EXPECT_EQ (planOnly, bytesOf (tinyPlanLayout));

    const auto& r = m.request;
    EXPECT_EQ (r.audio, in.pcm.dataHash);
    // Only the analysis fingerprint is seeded with the audio hash; the context and metadata
    // fingerprints are both seeded with 0.
    EXPECT_EQ (r.analysis, fingerprintBytes (in.pcm.dataHash, 1, analysisBytes));
    EXPECT_EQ (r.context, fingerprintBytes (0, 1, contextBytes));
    EXPECT_EQ (r.analysisMetadataFingerprint, fingerprintBytes (0, 1, metadata));
    EXPECT_EQ (r.baseSeed, deriveSeed (in.pcm.dataHash, 1));
    EXPECT_EQ (r.keyPolicy, 2u);
    EXPECT_EQ (r.analysisPolicy, 1);
    EXPECT_EQ (r.identityPolicy, 1);
    EXPECT_EQ (r.configurationVersion, 2u);
    EXPECT_EQ (r.style, 1);
    EXPECT_EQ (r.variant, 3u);
    EXPECT_EQ (r.controls, (std::array<uint16_t, 6> { 0, 250, 500, 750, 1000, 500 }));
    // Tempo is in milli-BPM and the durations that follow are in micro-quarter-notes: six seconds
    // at 120 BPM is 12 quarter notes, or 12,000,000.
    EXPECT_EQ (r.bpm, 120'000u);
    EXPECT_EQ (r.captureDuration, 12'000'000);
    EXPECT_EQ (r.analysisDuration, 12'000'000);
    // Sections start at bars 0 and 2 and the last one ends after bar 3. At 4,000,000 per 4/4 bar,
    // that gives 0, 8,000,000 and 12,000,000.
    EXPECT_EQ (r.boundaries, (std::vector<int64_t> { 0, 8'000'000, 12'000'000 }));
    EXPECT_EQ (r.known, 1);
    // The fixture's first sample sits 1,000,000 after the last bar start of 0, a quarter note into
    // the bar. HostBarWindows shows that such an offset alone keeps the grid off the host bars.
    EXPECT_EQ (r.startPpq, 1'000'000);
    EXPECT_EQ (r.positionSource, 0);
    EXPECT_EQ (r.tempoSource, 0);
    EXPECT_EQ (r.confidence, 500);

    EXPECT_EQ (m.musicalEnd, 12'000'000);
    EXPECT_EQ (m.meterSource, 0);
    EXPECT_TRUE (m.meterRenderable);
    EXPECT_FALSE (m.analysisGridMatchesHost);
    EXPECT_EQ (m.barOrigins, (std::vector<uint8_t> { 0, 1, 1 }));
    EXPECT_EQ (m.barHasAudio, (std::vector<std::optional<bool>> { true, std::nullopt, std::nullopt }));
    ASSERT_TRUE (m.analysisResult.has_value());
    // The supplied analysis result is carried into the model unchanged.
    EXPECT_EQ (*m.analysisResult, *in.analysis);

    // The full list, in order; an extra, missing or reordered diagnostic fails the test.
    EXPECT_EQ (m.diagnostics,
               (std::vector<std::string> { "confidence scores are legacy rule heuristics, not calibrated probabilities",
                                           capturePartRelative,
                                           "typed analysis metadata v1; global legacy confidence is uncalibrated; "
                                           "local boundary confidence remains unknown" }));
}

TEST (TrackModel, LegacyAndEvidenceFreeInvocations)
{
    TrackModelInputs in;
    // The fixture's default is policy 1, as the first test's analysisPolicy shows, so this
    // switches the build to the legacy form.
    in.parameters.metadataPolicy = 0;
    const auto legacy = in.build();

    // Legacy analysis bytes stop after the analysis item, with no envelope head and no metadata.
    EXPECT_EQ (legacy.canonicalAnalysisBytes, concat (bytesOf (tinyPlanLayout), bytesOf (tinyAnalysisLayout)));
    EXPECT_EQ (legacy.analysisMetadata, AnalysisMetadata {});
    EXPECT_EQ (legacy.request.analysisPolicy, 0);
    EXPECT_EQ (legacy.request.identityPolicy, 0);
    EXPECT_EQ (legacy.request.configurationVersion, 1u);
    EXPECT_EQ (legacy.request.analysisMetadataFingerprint, 0u);

    // Typed metadata without an analysis result keeps its quality defaults, and still
    // separates the identity.
    in.parameters.metadataPolicy = 1;
    in.parameters.confidenceScope = 0;
    in.analysis.reset();
    const auto bare = in.build();

    // The byte right after the plan items is the analysis item's leading flag. It is 01 in
    // tinyAnalysisLayout and 0 once the result is dropped.
    EXPECT_EQ (bare.canonicalAnalysisBytes.at (bytesOf (tinyPlanLayout).size()), 0); // no analysis result
    // Without evidence, every bar gets origin 2 and an unknown audio flag.
    EXPECT_EQ (bare.barOrigins, (std::vector<uint8_t> { 2, 2, 2 }));
    EXPECT_EQ (bare.barHasAudio, (std::vector<std::optional<bool>> (3)));
    // Only meterSource differs from a default-constructed AnalysisMetadata.
    AnalysisMetadata expected;
    expected.meterSource = 0;
    EXPECT_EQ (bare.analysisMetadata, expected);
    // Identity still moves to policy 1 and configuration version 2, just as with evidence, so a
    // typed build differs in identity from a legacy build of the same inputs.
    EXPECT_EQ (bare.request.identityPolicy, 1);
    EXPECT_EQ (bare.request.configurationVersion, 2u);
    EXPECT_TRUE (hasDiagnostic (bare, "TrackModel alone cannot distinguish DSP features from rule substitutes; "
                                      "feature provenance unknown"));
    EXPECT_TRUE (hasDiagnostic (bare, "typed analysis metadata v1; confidence scope and local boundary confidence "
                                      "are unknown; no local scores inferred"));
}

TEST (TrackModel, DurationsAndMusicalEnds)
{
    // One row per capture. bpm is in milli-BPM; capture and end are in micro-quarter-notes;
    // deviation over deviationDenominator is the chosen end minus its exact target. A non-null
    // refusal means the build must refuse, and the other fields of that row are then unused.
    struct Case
    {
        uint64_t frames;
        uint32_t rate;
        std::optional<double> tempo;
        std::optional<uint64_t> requested;
        uint32_t bpm;
        int64_t capture, end, deviation;
        uint64_t deviationDenominator;
        bool quantized;
        const char* refusal = nullptr;
    };

    // Worked out with exact fractions: D = frames x bpm x 10^6 / (rate x 60000), the end
    // the nearest multiple of 3125 to the target, halves upward.
    const Case cases[] = {
        { 48000, 48000, 120.0, {}, 120'000, 2'000'000, 2'000'000, 0, 1, false },
        // 120062.5 milli-BPM rounds up; D = 2,001,050 lies 1050 past lattice step 640.
        { 48000, 48000, 120.0625, {}, 120'063, 2'001'050, 2'000'000, -1050, 1, true },
        // D = 20,000,000 / 441 = 45351.47: the end is 15 steps, 671,875/441 above it.
        { 1000, 44100, 120.0, {}, 120'000, 45'351, 46'875, 671'875, 441, false },
        // D = 1562.5 exactly: both the capture duration and the lattice step round up.
        { 1, 1280, 120.0, {}, 120'000, 1'563, 3'125, 3'125, 2, false },
        // No tempo: 128 BPM; D = 6,400,000 / 3.
        { 44100, 44100, {}, {}, 128'000, 2'133'333, 2'134'375, 3'125, 3, false },
        { 48000, 48000, 120.0, 1563, 120'000, 2'000'000, 3'125, 1'562, 1, false },
        { 48000, 48000, 120.0, 3125, 120'000, 2'000'000, 3'125, 0, 1, false },
        { 48000, 48000, 120.0, 1562, 0, 0, 0, 0, 1, false,
          "nearest representable end is zero; select an explicit positive musical end" },
        // D = 2.5 rounds to 3 micro-quarter-notes but to no lattice step at all.
        { 1, 800000, 120.0, {}, 0, 0, 0, 0, 1, false,
          "nearest representable end is zero; select an explicit positive musical end" },
        { 1, 800000, 120.0, 3125, 120'000, 3, 3'125, 0, 1, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.frames) + " frames at " + std::to_string (c.rate) + " Hz, requested "
                      + (c.requested ? std::to_string (*c.requested) : "none"));
        auto in = captureOf (c.frames, c.rate, c.tempo);
        // A requested end replaces D as the target. Requesting 1563 picks 3125, the nearest step,
        // with a deviation of 1562 measured from 1563. Requesting 1562 rounds to 0 and is refused.
        in.parameters.requestedEnd = c.requested;

        if (c.refusal != nullptr)
        {
            // refusalOf yields the message of the refusal the build raises; the row's numeric
            // fields are skipped.
            EXPECT_EQ (refusalOf ([&] { in.build(); }), c.refusal);
            continue;
        }

        const auto m = in.build();
        EXPECT_EQ (m.request.bpm, c.bpm);
        EXPECT_EQ (m.request.captureDuration, c.capture);
        EXPECT_EQ (m.musicalEnd, c.end);
        // Kept as a fraction so a non-terminating deviation stays exact. The 44100 Hz row gives
        // 671,875/441.
        EXPECT_EQ (m.endDeviationNumerator, c.deviation);
        EXPECT_EQ (m.endDeviationDenominator, c.deviationDenominator);
        // The requested end is reported as given, not rounded to the lattice.
        EXPECT_EQ (m.requestedEnd, c.requested);
        // Only the 120.0625 row triggers this: 120062.5 milli-BPM is a tie and goes up to 120,063.
        EXPECT_EQ (hasDiagnostic (m, "tempo quantized to nearest milli-BPM, ties toward later/higher value; raw BPM "
                                     "retained"),
                   c.quantized);
        // Expected whenever the chosen end differs from its target at all, whichever sign the
        // difference has.
        EXPECT_EQ (hasDiagnostic (m, "musical end selected on 3125 micro-QN lattice; exact signed deviation retained"),
                   c.deviation != 0);
    }
}

TEST (TrackModel, HostBarWindows)
{
    struct Case
    {
        const char* name;
        uint64_t frames;
        int32_t numerator, denominator;
        int64_t phase;
        // Each window is a start, an end and a partial flag, in capture-relative
        // micro-quarter-notes.
        std::vector<CaptureBarWindow> windows;
        bool gridMatches;
    };

    // 1000 Hz at 120 BPM: a frame is 2000 micro-quarter-notes.
    const Case cases[] = {
        { "one quarter into a 4/4 bar", 6000, 4, 4, 1'000'000,
          { { 0, 3'000'000, true }, { 3'000'000, 7'000'000, false }, { 7'000'000, 11'000'000, false },
            { 11'000'000, 12'000'000, true } },
          false },
        { "whole 4/4 bars from a downbeat", 4000, 4, 4, 0,
          { { 0, 4'000'000, false }, { 4'000'000, 8'000'000, false } }, true },
        { "3/4 bars", 3000, 3, 4, 0, { { 0, 3'000'000, false }, { 3'000'000, 6'000'000, false } }, true },
        { "shorter than the rest of its first bar", 500, 4, 4, 2'000'000, { { 0, 1'000'000, true } }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto in = captureOf (c.frames, 1000, 120.0, c.numerator, c.denominator);
        // totalBars stays fixed at 3, whatever the capture length.
        in.plan.totalBars = 3;
        // The capture starts phase micro-quarter-notes after the bar that begins at 5,000,000.
        // With a phase of 1,000,000 in 4/4, the first window holds the bar's remaining 3,000,000
        // and is partial.
        in.timing.firstSamplePpq = 5'000'000 + c.phase;
        in.timing.lastBarStartPpq = 5'000'000;

        const auto m = in.build();
        // In the first row, 6000 frames gives 12,000,000. After the partial first window come two
        // whole bars, ending at 11,000,000, and then a partial last window of 1,000,000.
        EXPECT_EQ (m.captureBars, c.windows);
        EXPECT_EQ (m.partialFirst, c.phase != 0);
        EXPECT_EQ (m.partialLast, c.windows.back().partial);
        // In these rows, the grid matches only when the capture starts on a downbeat.
        EXPECT_EQ (m.analysisGridMatchesHost, c.gridMatches);
        EXPECT_EQ (hasDiagnostic (m, capturePartRelative), ! c.gridMatches);
        // Only a numerator of 4 is renderable here; other metres are kept and reported by a
        // diagnostic.
        EXPECT_EQ (m.meterRenderable, c.numerator == 4);
        EXPECT_EQ (hasDiagnostic (m, "meter preserved; milestone-1 Live renderer supports only 4/4"), c.numerator != 4);
        EXPECT_FALSE (hasDiagnostic (m, hostBarsUnknown));
    }

    // Bars of the metre also place the section boundaries: 3,000,000 a bar in 3/4.
    auto waltz = captureOf (6000, 1000, 120.0, 3, 4);
    // The fixture's section boundaries at bars 0, 2 and 3 become 0, 6,000,000 and 9,000,000 in
    // 3/4.
    EXPECT_EQ (waltz.build().request.boundaries, (std::vector<int64_t> { 0, 6'000'000, 9'000'000 }));

    // A tempo that is not a whole milli-BPM can never put the analysis bars on host bars.
    auto offGrid = captureOf (6000, 1000, 120.0625);
    // Both positions are 0, a downbeat, so only the tempo can stop the match.
    offGrid.timing.firstSamplePpq = 0;
    offGrid.timing.lastBarStartPpq = 0;
    EXPECT_FALSE (offGrid.build().analysisGridMatchesHost);

    // A metre of 7/3 is refused outright rather than kept with a diagnostic.
    EXPECT_EQ (refusalOf ([] { captureOf (6000, 1000, 120.0, 7, 3).build(); }), "unrepresentable meter");
}

TEST (TrackModel, ProvenanceOfTempoMetreAndPosition)
{
    struct Case
    {
        const char* name;
        std::function<void (TrackModelInputs&)> change;
        uint8_t tempoSource, meterSource, positionSource;
        std::vector<std::string> diagnostics; // among others
    };

    const std::string tempoFallback = "tempo fallback 128 BPM, matching legacy analysis; not an estimate";
    const std::string meterFallback = "one or more meter components use legacy fallback 4; raw flags/values retained";
    const std::string cached = "cached/arming context is not a first-stored-sample observation";
    const std::string noPosition = "first stored sample PPQ unknown; no downbeat inferred";
    const std::string excluded = "non-sample-start PPQ excluded from alignment";

    const Case cases[] = {
        { "host block at the first sample", [] (TrackModelInputs&) {}, 0, 0, 0, {} },
        { "explicit position", [] (TrackModelInputs& in) { in.timing.observationPolicy = 4; }, 1, 1, 1, {} },
        { "nothing reported anywhere",
          [] (TrackModelInputs& in)
          {
              // Clearing both the plan context and the timing leaves nothing reported, so every
              // source drops to 2 and the fallback diagnostics appear.
              in.plan.hostContext = {};
              in.timing = {};
          },
          2, 2, 2, { tempoFallback, meterFallback, noPosition, hostBarsUnknown } },
        { "only the plan knows tempo and metre",
          [] (TrackModelInputs& in)
          {
              // The timing no longer flags tempo or metre, so both come from the plan as source 1,
              // while the position source stays 0.
              in.timing.hasTempo = false;
              in.timing.hasTimeSignature = false;
          },
          1, 1, 0, {} },
        { "cached context with positions",
          [] (TrackModelInputs& in) { in.timing.observationPolicy = 1; }, 1, 1, 2,
          { cached, noPosition, excluded, hostBarsUnknown } },
        { "observation without a last-bar start",
          [] (TrackModelInputs& in) { in.timing.lastBarStartPpq.reset(); }, 0, 0, 0, { hostBarsUnknown } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TrackModelInputs in;
        // Every case starts from fixture inputs with no analysis result.
        in.analysis.reset();
        c.change (in);
        const auto m = in.build();

        EXPECT_EQ (m.request.tempoSource, c.tempoSource);
        EXPECT_EQ (m.meterSource, c.meterSource);
        EXPECT_EQ (m.request.positionSource, c.positionSource);
        // An unknown position, source 2, gives known 0 and confidence 0; every other source gives
        // known 1 and confidence 500.
        EXPECT_EQ (m.request.known, c.positionSource != 2);
        EXPECT_EQ (m.request.confidence, c.positionSource != 2 ? 500 : 0);
        // Capture bars are laid out only when the position is known and a last-bar start exists.
        EXPECT_EQ (m.captureBars.empty(), m.request.known == 0 || ! in.timing.lastBarStartPpq);

        for (const auto& d : c.diagnostics)
            EXPECT_TRUE (hasDiagnostic (m, d)) << d;

        // Each fallback diagnostic that a row does not list must be absent. hostBarsUnknown is
        // only checked in rows that expect it.
        for (const auto& d : { tempoFallback, meterFallback, cached, noPosition, excluded })
        {
            if (std::find (c.diagnostics.begin(), c.diagnostics.end(), d) == c.diagnostics.end())
            {
                EXPECT_FALSE (hasDiagnostic (m, d)) << d;
            }
        }
    }

    // With no context at all: 128 BPM in 4/4, which the renderer can play.
    TrackModelInputs bare;
    bare.plan.hostContext = {};
    bare.timing = {};
    // Six seconds, the same duration as in the plan layout.
    bare.plan.durationSeconds = 6000.0 / 1000.0;
    const auto m = bare.build();
    // With no tempo anywhere, the fallback of 128 BPM appears as 128,000 milli-BPM.
    EXPECT_EQ (m.request.bpm, 128'000u);
    EXPECT_TRUE (m.meterRenderable);
}

// Each case changes the fixture inputs and expects the named refusal. Since a build stops at the
// first check that fails, the list also pins down the order of the checks, and the last three
// cases each combine two faults to show that the earlier check wins.
TEST (TrackModel, RefusalsInTheOrderTested)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto int64Max = std::numeric_limits<int64_t>::max();

    struct Case
    {
        const char* refusal;
        std::function<void (TrackModelInputs&)> change;
    };

    const Case cases[] = {
        { "inconsistent decoded capture", [] (TrackModelInputs& in) { in.pcm.samples.pop_back(); } },
        // Frame and channel counts whose product wraps: refused before any sample is read.
        { "duration arithmetic overflow",
          [] (TrackModelInputs& in)
          {
              // 2^62 frames times 8 channels is 2^65, which does not fit in a uint64_t.
              in.pcm.frames = uint64_t { 1 } << 62;
              in.pcm.channels = 8;
          } },
        { "unknown decoded source format", [] (TrackModelInputs& in) { in.pcm.sourceBits = 8; } },
        { "decoded audio fingerprint mismatch", [] (TrackModelInputs& in) { in.pcm.dataHash ^= 1; } },
        { "negative analysis bar count", [] (TrackModelInputs& in) { in.plan.totalBars = -1; } },
        { "analysis version must be positive", [] (TrackModelInputs& in) { in.parameters.analysisVersion = 0; } },
        { "unsupported explicit Live style", [] (TrackModelInputs& in) { in.parameters.style = 2; } },
        { "unknown capture observation policy", [] (TrackModelInputs& in) { in.timing.observationPolicy = 5; } },
        // Unflagged, but still refused.
        { "non-finite tempo", [=] (TrackModelInputs& in) { in.plan.hostContext = { false, nan, true, 4, 4 }; } },
        { "tempo out of representable range", [] (TrackModelInputs& in) { in.plan.hostContext.tempo = 0.0005; } },
        { "capture/analysis tempo disagreement requires explicit reanalysis",
          [] (TrackModelInputs& in) { in.timing.tempo = 120.001; } },
        { "unrepresentable meter", [] (TrackModelInputs& in) { in.plan.hostContext.denominator = 256; } },
        { "capture/analysis meter disagreement requires explicit reanalysis",
          [] (TrackModelInputs& in) { in.timing.numerator = 3; } },
        { "Control outside 0..10", [] (TrackModelInputs& in) { in.parameters.controls[3] = 10.5f; } },
        // 4000 frames at 1 Hz and the largest tempo: 2.9e14 micro-quarter-notes.
        { "time exceeds prototype MIDI range",
          [] (TrackModelInputs& in)
          {
              // Both tempos change together. Changing only one would trigger the tempo
              // disagreement refusal, which comes earlier in this list.
              in.pcm = silentPcm (4000, 1);
              in.plan.hostContext.tempo = 4'294'967.295;
              in.timing.tempo = 4'294'967.295;
          } },
        { "analysis duration must be finite and positive", [] (TrackModelInputs& in) { in.plan.durationSeconds = 0.0; } },
        { "analysis duration out of range", [] (TrackModelInputs& in) { in.plan.durationSeconds = 1e-9; } },
        { "requested musical end out of range", [] (TrackModelInputs& in) { in.parameters.requestedEnd = 0; } },
        { "requested musical end out of range",
          [] (TrackModelInputs& in) { in.parameters.requestedEnd = 279'620'265'626; } },
        { "nearest representable end is zero; select an explicit positive musical end",
          [] (TrackModelInputs& in) { in.parameters.requestedEnd = 1562; } },
        { "invalid timing confidence heuristic", [] (TrackModelInputs& in) { in.plan.confidence.timing = 1.5f; } },
        { "last-bar reference follows capture start", [] (TrackModelInputs& in) { in.timing.lastBarStartPpq = 1'000'001; } },
        { "last-bar reference out of range",
          [=] (TrackModelInputs& in)
          {
              in.timing.firstSamplePpq = int64Max;
              // The two positions are only ten apart, yet the pair is refused as out of range.
              in.timing.lastBarStartPpq = int64Max - 10;
          } },
        { "last-bar reference is not the current bar", [] (TrackModelInputs& in) { in.timing.lastBarStartPpq = -3'000'000; } },
        { "analysis evidence does not match TrackModel", [] (TrackModelInputs& in) { in.analysis->lowConfidence = true; } },
        { "bar metrics disagree with supplied evidence", [] (TrackModelInputs& in) { in.analysis->barFeatures[0].density = 0.5f; } },
        { "unknown analysis metadata policy", [] (TrackModelInputs& in) { in.parameters.metadataPolicy = 2; } },
        // Flagged as given but not a number: only the adapter-context bytes catch it.
        { "non-finite analysis value", [=] (TrackModelInputs& in) { in.timing.tempo = nan; } },
        { "non-finite analysis feature", [] (TrackModelInputs& in) { in.plan.textureStats.mean = std::nanf (""); } },
        { "invalid/overlapping section indices", [] (TrackModelInputs& in) { in.plan.sections[1] = { "drop", 2, 2, 1.0f, 0.5f }; } },
        { "invalid/overlapping section indices", [] (TrackModelInputs& in) { in.plan.sections[0].end = 3; } },
        { "invalid/overlapping section indices", [] (TrackModelInputs& in) { in.plan.sections[1].end = 4; } },
        // With the evidence, bar 0 twice would first be caught comparing features.
        { "bar metrics disagree with supplied evidence", [] (TrackModelInputs& in) { in.plan.bars[1].bar = 0; } },
        { "invalid/duplicate analysis bar index",
          [] (TrackModelInputs& in)
          {
              // With the evidence gone, the duplicate bar 0 reaches the index check itself.
              in.analysis.reset();
              in.plan.bars[1].bar = 0;
          } },
        { "invalid/duplicate analysis bar index",
          [] (TrackModelInputs& in)
          {
              in.analysis.reset();
              // Indices 0, 2 and 1: a bar out of order is refused with the same message as a
              // duplicate.
              in.plan.bars[1].bar = 2;
              in.plan.bars[2].bar = 1;
          } },
        { "unsupported confidence/relation metadata", [] (TrackModelInputs& in) { in.parameters.confidenceScope = 2; } },
        { "unsupported quality metadata", [] (TrackModelInputs& in) { in.analysis->qualityVersion = 2; } },
        { "negative quality measurement", [] (TrackModelInputs& in) { in.analysis->medianRms = -0.5f; } },
        // Two faults: the earlier test wins.
        { "inconsistent decoded capture",
          [] (TrackModelInputs& in)
          {
              // A sample rate of 0 falls to the capture-consistency check, which runs before the
              // source-format check.
              in.pcm.sourceBits = 8;
              in.pcm.sampleRate = 0;
          } },
        { "unsupported explicit Live style",
          [=] (TrackModelInputs& in)
          {
              // The style check runs before the tempo check, so the invalid style is reported and
              // the NaN tempo is not.
              in.parameters.style = 7;
              in.plan.hostContext.tempo = nan;
          } },
        { "Control outside 0..10",
          [] (TrackModelInputs& in)
          {
              // Controls are checked before the analysis duration.
              in.parameters.controls[0] = -1.0f;
              in.plan.durationSeconds = 0.0;
          } },
    };

    // As one worked case, a last-bar start of -3,000,000 lies 4,000,000 before the first sample at
    // 1,000,000. That is exactly one 4/4 bar, so the capture opens the next bar and the reference
    // is refused as not being the current bar.
    for (const auto& c : cases)
    {
        // Fresh fixture inputs for each case, so every refusal comes only from the changes that
        // case lists.
        TrackModelInputs in;
        c.change (in);
        EXPECT_EQ (refusalOf ([&] { in.build(); }), c.refusal);
    }
}
