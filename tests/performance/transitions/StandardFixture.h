/*
 * Builds the inputs and the ordered case list that the standard transition tests plan and then
 * compare with generated goldens. standardInputs reshapes the shared planner fixture into the long
 * track. Each StandardCase applies an optional track change before planning and an optional plan
 * change after it, and carries the options to plan with. The helpers are named changes:
 * PlannerChange values that edit the inputs (metadata edits rebind the metadata, and combined runs
 * two changes in order), and SongPlan edits applied to the built plan, where foundationGap re-keys
 * the plan. The option builders enable fills and the crash policy by default and set only the RISE
 * fields on top.
 */
#pragma once

// The fixture of tests/performance/transitions/golden/make_standard_transition_goldens.py
// and its cases: the planner's track model of PlannerFixture.h rewritten as 48 bars at
// 120 BPM on the host grid, with a quiet eight-bar intro, a dense fifteen-bar verse (an
// eight-bar phrase, then four and three bars), a dense seven-bar build, a denser nine-bar
// drop, a one-bar break and an unsure outro. Each case is one change to the track model,
// to the plan after planning (re-keyed as the plan's own stages would) or to the options.

#include "performance/TransitionOptions.h"
#include "performance/plan/PerformanceKeys.h"
#include "performance/plan/SpaceBarPlan.h"

#include "../plan/PlannerFixture.h"

#include <functional>
#include <string>
#include <vector>

namespace quellmarks::live::test
{

/** One quarter note on the host grid, as the tables write times. */
inline constexpr int64_t m = million;

// 192 quarter notes, which is 48 bars of four quarter notes each. The bar is 4,000,000 on this
// grid, since the spacing test keeps 32,000,000 for eight bars.
inline constexpr int64_t standardEnd = 192 * million;

// Starts from the shared planner inputs and stretches the capture, the analysis and the musical
// end to the same 192,000,000. Inside this function m names the model and shadows the quarter-note
// constant.
inline PlannerInputs standardInputs()
{
    auto in = plannerInputs();
    auto& m = in.model;
    m.request.captureDuration = standardEnd;
    m.request.analysisDuration = standardEnd;
    m.musicalEnd = standardEnd;
    // The bar ranges are contiguous, each end being the next start, from 0 to 48: intro 0-8, verse
    // 8-23, build 23-30, drop 30-39, break 39-40 and outro 40-48. The outro's 0.6 is the only
    // value in the last column below 0.8.
    m.plan.sections = {planSection ("intro", 0, 8, 0.3f, 0.8f),   planSection ("verse", 8, 23, 0.7f, 0.8f),
                       planSection ("build", 23, 30, 0.6f, 0.8f), planSection ("drop", 30, 39, 0.75f, 0.8f),
                       planSection ("break", 39, 40, 0.2f, 0.8f), planSection ("outro", 40, 48, 0.5f, 0.6f)};
    m.analysisResult.reset();
    m.analysisMetadata.medianRms = 0.1f;
    // Called after the metadata edit above, which is the same order withMetadata keeps.
    rebindMetadata (in);
    return in;
}

using SongPlanChange = std::function<void (SongPlan&)>;

struct StandardCase
{
    std::string name;
    PlannerChange trackChange; // may be empty
    SongPlanChange planChange; // may be empty
    TransitionOptions options;

    // Builds from fresh standard inputs on every call, so two calls give two independent plans.
    // The track change runs before planning, and the plan change runs on the built SongPlan.
    SongPlan plan() const
    {
        auto in = standardInputs();
        if (trackChange)
            trackChange (in);

        auto plan = in.build();
        if (planChange)
            planChange (plan);

        return plan;
    }
};

// Wraps a metadata edit as a track change and rebinds the metadata afterwards, the same final step
// standardInputs takes.
inline PlannerChange withMetadata (std::function<void (AnalysisMetadata&)> change)
{
    return [change] (PlannerInputs& in)
    {
        change (in.model.analysisMetadata);
        rebindMetadata (in);
    };
}

// Sets only the intensity of each listed section. The indices run 0 (intro) to 5 (outro) in the
// six standard sections, and the bar ranges and other fields are kept.
inline PlannerChange onSections (std::vector<std::pair<size_t, float>> intensities)
{
    return [intensities] (PlannerInputs& in)
    {
        for (const auto& [i, intensity] : intensities)
            in.model.plan.sections[i].intensity = intensity;
    };
}

inline void peakOnly (AnalysisMetadata& m)
{
    m.nearFullScalePeak = 2;
    m.peakMono = 0.998f;
    m.sourceLowConfidence = 1;
}

inline void captureRelative (PlannerInputs& in)
{
    // The grid policy is set after unaligned runs, so 1 is the value these cases plan with.
    unaligned (in);
    in.options.gridPolicy = 1;
}

inline void onPhaseOneMillion (PlannerInputs& in)
{
    placeOnPhase (in, 1 * million);
}

/** Bar lines one micro-quarter-note after every multiple of 4,000,000: off the onset lattice. */
inline void offLattice (PlannerInputs& in)
{
    placeOnPhase (in, 3'999'999);
}

// Shrinks the track to 8,000,000, two bars, holding a single intro over bars 0-2. Here m is the
// model, not the quarter-note constant.
inline void twoBarSong (PlannerInputs& in)
{
    auto& m = in.model;
    m.request.captureDuration = 8 * million;
    m.request.analysisDuration = 8 * million;
    m.musicalEnd = 8 * million;
    m.plan.sections = {planSection ("intro", 0, 2, 0.7f, 0.8f)};
}

inline void spaceBreaks (SongPlan& plan)
{
    // Applied to the built plan after planning, not to the track inputs.
    applyControlResponse (plan, {1, 300, 500, 500});
}

/** Terminal foundation evidence whose two-beat window [62,000,000, 64,000,000) withholds the backbeat. */
inline void foundationGap (SongPlan& plan)
{
    // captureFrames is 192 quarter notes of 24,000 frames each. At 120 BPM a quarter note lasts
    // 0.5 s, which is 24,000 frames at 48,000 Hz, so 4,608,000 frames in all.
    auto& e = plan.foundation;
    e.rhythmPolicy = 1;
    e.audioFingerprint = plan.request.audio;
    e.sampleRate = 48'000;
    e.captureFrames = 192 * 24'000;
    e.lastActiveFrameExclusive = e.captureFrames;
    e.lastActiveMicroQn = standardEnd;
    e.detectedEndMicroQn = standardEnd;

    // Ninety-six two-beat windows cover 0 to 192,000,000. Only the window starting at 62,000,000
    // gets false in its second field, and its end, 64,000,000, is the bar-16 line where the
    // verse's first eight-bar phrase ends.
    for (int64_t start = 0; start < standardEnd; start += 2 * million)
        e.windows.push_back ({{start, start + 2 * million}, start != 62 * million, 500, 1000, 2, 2, ""});

    // The plan must be re-keyed after the edit, because the standard planner refuses a plan
    // changed after its keys with "invalid standard song plan".
    rekeySongPlan (plan);
}

inline TransitionOptions standardOptions (uint8_t enabled = 1, uint8_t crash = 1)
{
    // Only enabled and the crash policy are set; every other option keeps its default.
    TransitionOptions o;
    o.enabled = enabled;
    o.crashPolicy = crash;
    return o;
}

inline TransitionOptions riseOptions (uint8_t policy, uint16_t amount, uint8_t enabled = 1, uint8_t crash = 1)
{
    auto o = standardOptions (enabled, crash);
    o.risePolicy = policy;
    o.riseAmount = amount;
    return o;
}

inline PlannerChange combined (PlannerChange a, PlannerChange b)
{
    // Runs a and then b on the same inputs; the last case uses this to shrink the song and then
    // move its grid phase.
    return [a, b] (PlannerInputs& in)
    {
        a (in);
        b (in);
    };
}

/** In the order of the generator's cases. */
inline std::vector<StandardCase> standardCases()
{
    constexpr auto m = million;
    const auto standard = standardOptions();
    // One metadata change shared by the plain and the RISE typed-quality cases.
    const auto quiet = withMetadata ([] (AnalysisMetadata& md) { md.quiet = 2; });

    // The test pairs these entries with the goldens by index and asserts each name. A new case
    // therefore needs a golden at the same position, and reordering either list breaks every later
    // pair.
    return {
        {"base", {}, {}, standard},
        {"no crash policy", {}, {}, standardOptions (1, 0)},
        {"intro 0.45 into a verse at 0.6 rises by .15", onSections ({{0, 0.45f}, {1, 0.6f}}), {}, standard},
        {"intro 0.6 into a verse at 0.75 rises by less than .15", onSections ({{0, 0.6f}, {1, 0.75f}}), {}, standard},
        {"a verse at 0.55 has no dense hat", onSections ({{1, 0.55f}}), {}, standard},
        {"confidence exactly .65 passes", onSection (5, [] (PlanSection& s) { s.confidence = 0.65f; }), {}, standard},
        {"peak-only exemption", withMetadata (peakOnly), {}, standard},
        {"typed quality blocks", quiet, {}, standard},
        {"fallback meter", withMetadata ([] (AnalysisMetadata& md) { md.meterSource = 2; }), {}, standard},
        {"untyped analysis",
         [] (PlannerInputs& in)
         {
             in.model.request.analysisPolicy = 0;
             in.model.request.analysisMetadataFingerprint = 0;
         },
         {},
         standard},
        {"capture-relative grid", captureRelative, {}, standard},
        {"fills disabled", {}, {}, standardOptions (0, 0)},
        {"fills disabled on a capture-relative grid", captureRelative, {}, standardOptions (0, 0)},
        {"grid phase 1,000,000", onPhaseOneMillion, {}, standard},
        {"grid phase 3,999,999 leaves the onset lattice", offLattice, {}, standard},
        {"planned silence in a landing bar", withSilences ({{66 * m, 67 * m}}), {}, standard},
        {"SPACE break textures", {}, spaceBreaks, standard},
        {"foundation withheld before a landing", {}, foundationGap, standard},
        {"two-bar song", twoBarSong, {}, standard},
        {"RISE level 0", {}, {}, riseOptions (1, 500)},
        {"RISE level 1", {}, {}, riseOptions (1, 600)},
        {"RISE level 2", {}, {}, riseOptions (1, 700)},
        {"RISE level 3", {}, {}, riseOptions (1, 1000)},
        {"RISE level 4", {}, {}, riseOptions (2, 1100)},
        {"RISE level 5", {}, {}, riseOptions (2, 1500)},
        {"RISE level 1 at grid phase 1,000,000", onPhaseOneMillion, {}, riseOptions (1, 600)},
        {"RISE level 3 at grid phase 1,000,000", onPhaseOneMillion, {}, riseOptions (1, 1000)},
        {"RISE level 3 at grid phase 3,999,999", offLattice, {}, riseOptions (1, 1000)},
        {"RISE level 3 with the peak-only exemption", withMetadata (peakOnly), {}, riseOptions (1, 1000)},
        {"RISE level 3 blocked by typed quality", quiet, {}, riseOptions (2, 1000)},
        {"RISE level 3 on a capture-relative grid", captureRelative, {}, riseOptions (1, 1000)},
        {"RISE level 3 with fills disabled", {}, {}, riseOptions (1, 1000, 0, 0)},
        {"RISE level 3 with planned silence", withSilences ({{103 * m, 105 * m}}), {}, riseOptions (1, 1000)},
        {"RISE level 3 over a foundation gap", {}, foundationGap, riseOptions (1, 1000)},
        {"RISE level 5 on a two-bar song at grid phase 1,000,000",
         combined (twoBarSong, onPhaseOneMillion),
         {},
         riseOptions (2, 1500)},
    };
}

} // namespace quellmarks::live::test
