/*
 * Builds the planner's inputs for the song-plan golden tests and the named changes that turn them
 * into each case. plannerInputs fills a TrackModel, its request and its timing by hand, then binds
 * the metadata fingerprint into the request. PlannerInputs::build hands the model and options to
 * buildSongPlan. Each entry of plannerCases is a PlannerChange that is applied to a fresh copy of
 * those inputs before the plan is built. A change that edits analysisMetadata calls rebindMetadata
 * afterwards, unless the case means to leave the fingerprint stale, as "metadata changed after
 * binding" does.
 */
#pragma once

// The fixture track model of tests/performance/plan/golden/make_song_plan_goldens.py and its
// cases, each one change to it: 32 bars at 120 BPM on the host grid (the capture starts on
// a bar line), an intro, a dense twelve-bar verse, a break, a dense seven-bar verse whose
// label needs trimming and a loud but unsure drop whose hint carries the analysis's own
// label. The track model is set by hand, as far as the planner reads it.

#include "analysis/AnalysisMetadata.h"
#include "analysis/Fingerprints.h"
#include "analysis/TrackModel.h"
#include "performance/plan/PlannerOptions.h"
#include "performance/plan/SongPlanner.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace quellmarks::live::test
{

// Times count millionths of a quarter note, so a 4/4 bar is 4 * million and the 32-bar fixture
// spans 128 * million.
inline constexpr int64_t million = 1'000'000;

// A case edits model and options in place. build only reads them, so the same inputs can be built
// after each change.
struct PlannerInputs
{
    TrackModel model;
    PlannerOptions options;

    SongPlan build() const { return buildSongPlan (model, options); }
};

// These metadata values are bound into the request's fingerprint by plannerInputs. Editing them
// afterwards leaves the two out of step until rebindMetadata runs.
inline AnalysisMetadata plannerMetadata()
{
    AnalysisMetadata m;
    m.confidenceScope = 1;
    m.clusterSemantics = 1;
    m.meterSource = 0;
    m.version = 1;
    m.quiet = 1;
    m.nearFullScalePeak = 1;
    m.lowDynamicRange = 1;
    m.readIncomplete = 1;
    m.fallbackReason = 1;
    m.peakMono = 0.5f;
    m.robustRange = 0.25f;
    return m;
}

// The fields are positional: type, start bar, end bar, intensity, confidence. Bars form half-open
// ranges, so 4..16 is twelve bars and a start equal to its end holds none.
inline PlanSection planSection (const char* type, int32_t start, int32_t end, float intensity, float confidence)
{
    return {type, start, end, intensity, confidence};
}

// Each hint gets the same fixed 0.5 in its third field, so hints differ only in label, bars and
// cluster.
inline SectionRecord hint (const char* label, int32_t start, int32_t end, int32_t cluster)
{
    return {label, start, end, 0.5f, cluster};
}

// Builds the base case that every case in plannerCases starts from.
inline PlannerInputs plannerInputs()
{
    PlannerInputs in;
    auto& m = in.model;
    auto& r = m.request;
    r.audio = 0x0123456789abce03ull;
    r.analysis = 0x1122334455667788ull;
    // 32 bars of four quarter notes give 128 quarter notes.
    r.captureDuration = 128 * million;
    r.analysisDuration = 128 * million;
    // 8,000,000 is a multiple of the 4,000,000-long bar, so the capture starts on a host bar line
    // two bars in.
    r.startPpq = 8 * million;
    r.known = 1;
    r.positionSource = 0;
    r.tempoSource = 0;
    r.confidence = 800;
    r.controls = {250, 600, 500, 700, 500, 400};
    r.variant = 3;
    // The seed is derived from the audio value as set here. Changing r.audio later does not update
    // it.
    r.baseSeed = deriveSeed (r.audio, 1);
    r.configurationVersion = 2;
    r.keyPolicy = 2;
    r.context = 0x00c0ffee00c0ffeeull;
    r.identityPolicy = 1;
    r.analysisPolicy = 1;

    m.analysisMetadata = plannerMetadata();
    // The fingerprint must be computed after analysisMetadata is assigned on the line before, or
    // it would fingerprint the wrong record.
    r.analysisMetadataFingerprint = analysisMetadataFingerprint (m.analysisMetadata);

    m.musicalEnd = 128 * million;
    m.meterRenderable = true;
    m.analysisGridMatchesHost = true;
    m.timing.observationPolicy = 3;
    // The first sample and the last bar start both sit at startPpq, which places the capture at
    // grid phase 0. placeOnPhase moves the bar start to shift that phase.
    m.timing.firstSamplePpq = 8 * million;
    m.timing.lastBarStartPpq = 8 * million;

    // The sections tile bars 0 to 32 without gaps. The drop's 0.45 confidence is the only one
    // below 0.8.
    m.plan.sections = {planSection ("intro", 0, 4, 0.3f, 0.8f), planSection ("verse", 4, 16, 0.7f, 0.8f),
                       planSection ("break", 16, 20, 0.2f, 0.8f), planSection (" Verse", 20, 27, 0.7f, 0.8f),
                       planSection ("drop", 27, 32, 0.9f, 0.45f)};

    AnalysisResult analysis;
    // Each hint covers the same bars as its section. The clusters are 0 to 3, and the drop's hint
    // has -1.
    analysis.segments = {hint ("intro", 0, 4, 0), hint ("verse", 4, 16, 1), hint ("break", 16, 20, 2),
                         hint (" Verse", 20, 27, 3), hint ("Chorus", 27, 32, -1)};
    m.analysisResult = analysis;
    return in;
}

//==============================================================================
// The changes of the cases.

using PlannerChange = std::function<void (PlannerInputs&)>;

// Brings the request's fingerprint back in line with the current metadata after a deliberate edit.
inline void rebindMetadata (PlannerInputs& in)
{
    in.model.request.analysisMetadataFingerprint = analysisMetadataFingerprint (in.model.analysisMetadata);
}

/** The capture starts at 9,000,000 and its bar p before. */
inline void placeOnPhase (PlannerInputs& in, int64_t p)
{
    in.model.request.startPpq = 9 * million;
    in.model.timing.firstSamplePpq = 9 * million;
    // With p = 1,000,000 the last bar starts at 8,000,000. With p = 4,000,000 it starts at
    // 5,000,000, a whole bar back. With p = -1 it starts at 9,000,001, after the first sample.
    in.model.timing.lastBarStartPpq = 9 * million - p;
}

// Removes all position knowledge together: the position is no longer known, the confidence is 0,
// the first sample is unobserved and both optional timing values are empty.
inline void unaligned (PlannerInputs& in)
{
    auto& r = in.model.request;
    r.known = 0;
    r.positionSource = 2;
    r.startPpq = 0;
    r.confidence = 0;
    in.model.timing.observationPolicy = 0;
    in.model.timing.firstSamplePpq.reset();
    in.model.timing.lastBarStartPpq.reset();
}

/** The break and the drop carry the same hint; the drop is sure. */
inline void sameHintForBreakAndDrop (PlannerInputs& in, float dropIntensity)
{
    auto& segments = in.model.analysisResult->segments;
    // Indexes 2 and 4 are the break's and the drop's hints. Cluster 7 is used by no other hint.
    segments[2].cluster = 7;
    segments[4].cluster = 7;
    // Index 4 is the drop. Raising its confidence from 0.45 to 0.8 makes it as sure as the other
    // sections. This assumes analysisResult holds a value, as plannerInputs leaves it.
    in.model.plan.sections[4].intensity = dropIntensity;
    in.model.plan.sections[4].confidence = 0.8f;
}

// The cases pass 0.5 and 0.45. Against the break's 0.2 these put the drop 0.3 and 0.25 above it,
// as the case names say.
inline void declaredClusters (PlannerInputs& in, float dropIntensity)
{
    // The rebind runs before sameHintForBreakAndDrop. That is enough, since that helper touches
    // only hints and sections.
    in.model.analysisMetadata.clusterSemantics = 2;
    rebindMetadata (in);
    sameHintForBreakAndDrop (in, dropIntensity);
}

// Clears the analysis policy, sets the fingerprint to 0 and resets the metadata to its defaults,
// all three together.
inline void untyped (PlannerInputs& in)
{
    in.model.request.analysisPolicy = 0;
    in.model.request.analysisMetadataFingerprint = 0;
    in.model.analysisMetadata = {};
}

// Same shared cluster as the declared case at the 0.25 gap, but under untyped analysis.
inline void untypedClusters (PlannerInputs& in)
{
    untyped (in);
    sameHintForBreakAndDrop (in, 0.45f);
}

// The index and the change are captured by value, so the returned change can run after this call.
// i must be below the section count, because operator[] is used.
inline PlannerChange onSection (size_t i, std::function<void (PlanSection&)> change)
{
    return [i, change] (PlannerInputs& in) { change (in.model.plan.sections[i]); };
}

// Replaces any silences in the options with this copied list.
inline PlannerChange withSilences (std::vector<TimeRange> silences)
{
    return [silences] (PlannerInputs& in) { in.options.silences = silences; };
}

/** In the order of the generator's cases. */
inline std::vector<std::pair<std::string, PlannerChange>> plannerCases()
{
    // A short alias so the case values read in millions.
    constexpr auto m = million;
    return {
        {"base", [] (PlannerInputs&) {}},
        {"style 1 plays the soul/funk templates", [] (PlannerInputs& in) { in.model.request.style = 1; }},
        {"twelve bars at 0.59 give three four-bar phrases",
         onSection (1, [] (PlanSection& s) { s.intensity = 0.59f; })},
        {"grid phase 1,000,000", [] (PlannerInputs& in) { placeOnPhase (in, 1 * m); }},
        {"grid phase 3,999,999", [] (PlannerInputs& in) { placeOnPhase (in, 3'999'999); }},
        {"last bar start a whole bar back", [] (PlannerInputs& in) { placeOnPhase (in, 4 * m); }},
        {"last bar start after the first sample", [] (PlannerInputs& in) { placeOnPhase (in, -1); }},
        {"capture-relative fallback",
         [] (PlannerInputs& in)
         {
             // Same inputs as "no phase without permission", except that gridPolicy is 1. The two
             // cases differ only in that option.
             unaligned (in);
             in.options.gridPolicy = 1;
         }},
        {"no phase without permission", unaligned},
        {"first sample not observed", [] (PlannerInputs& in) { in.model.timing.observationPolicy = 0; }},
        {"first sample moved", [] (PlannerInputs& in) { in.model.timing.firstSamplePpq = 8 * m + 1; }},
        {"touching silences join", withSilences ({{24 * m, 28 * m}, {20 * m, 24 * m}})},
        {"empty silence", withSilences ({{0, 0}})},
        {"overlapping silences", withSilences ({{0, 5 * m}, {4 * m, 6 * m}})},
        {"silence past the end", withSilences ({{120 * m, 130 * m}})},
        {"tail beyond the analysis",
         [] (PlannerInputs& in)
         {
             // The capture stays at 128,000,000 while the analysis ends at 100,000,000, after 25
             // bars. The silence is the last analysed bar, bars 24 to 25.
             in.model.request.analysisDuration = 100 * m;
             in.options.silences = {{96 * m, 100 * m}};
         }},
        {"end before the last section", [] (PlannerInputs& in) { in.model.musicalEnd = 100 * m; }},
        {"equal clusters 0.3 apart", [] (PlannerInputs& in) { declaredClusters (in, 0.5f); }},
        {"equal clusters 0.25 apart", [] (PlannerInputs& in) { declaredClusters (in, 0.45f); }},
        {"untyped analysis reuses clusters", untypedClusters},
        {"fallback structure", [] (PlannerInputs& in) { in.model.structureFallback = true; }},
        {"sampler 3 under legacy identity",
         [] (PlannerInputs& in)
         {
             // Untyped analysis combined with the legacy identity and configuration version 3.
             untyped (in);
             in.model.request.identityPolicy = 0;
             in.model.request.configurationVersion = 3;
         }},
        {"key policy 3", [] (PlannerInputs& in) { in.model.request.keyPolicy = 3; }},
        {"performance policy already set", [] (PlannerInputs& in) { in.model.request.performancePolicy = 1; }},
        {"grid policy 2", [] (PlannerInputs& in) { in.options.gridPolicy = 2; }},
        {"meter not renderable", [] (PlannerInputs& in) { in.model.meterRenderable = false; }},
        {"metadata changed after binding", [] (PlannerInputs& in) { in.model.analysisMetadata.quiet = 2; }},
        {"end off the tick lattice", [] (PlannerInputs& in) { in.model.musicalEnd = 128 * m + 1; }},
        {"section without bars", onSection (2, [] (PlanSection& s) { s.end = 16; })},
        {"intensity above 1", onSection (2, [] (PlanSection& s) { s.intensity = 1.5f; })},
        {"confidence not a number",
         onSection (2, [] (PlanSection& s) { s.confidence = std::numeric_limits<float>::quiet_NaN(); })},
        {"sections overlap", onSection (2, [] (PlanSection& s) { s.start = 15; })},
        {"unclassified gap", onSection (2, [] (PlanSection& s) { s.start = 17; })},
        {"gap in planned silence",
         [] (PlannerInputs& in)
         {
             // Starting the break at bar 17 leaves bar 16 unclassified. At 4,000,000 per bar that
             // bar is [64,000,000, 68,000,000), exactly the silence given here.
             in.model.plan.sections[2].start = 17;
             in.options.silences = {{64 * m, 68 * m}};
         }},
        {"unclassified tail", [] (PlannerInputs& in) { in.model.plan.sections.pop_back(); }},
    };
}

} // namespace quellmarks::live::test
