#pragma once

// Plans for the return-v2 and continuity-v3 routes: the standard fixture's track model
// rewritten as an intro, a sixteen-bar verse, an eight-bar break and a sixteen-bar chorus
// (48 bars at 120 BPM on the host grid), with foundation evidence set by hand: two-beat
// windows, the terminal-v1 basis that withholds the backbeat through the break and the
// first bar after it, the return-v2 windows that bring it back on the chorus's bar line,
// one return probe per beat (a strict pickup one beat before the chorus) and, for
// continuity-v3, one continuity window per beat. Each plan is re-keyed as the performance
// stage would.

#include "StandardFixture.h"

#include "performance/plan/TimeRanges.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quellmarks::live::test
{

inline constexpr int64_t returnBoundary = 128 * million; // the break ends, the chorus begins
inline constexpr int64_t returnPickupBeat = returnBoundary - million;

inline PlannerInputs returnInputs()
{
    auto in = standardInputs();
    in.model.plan.sections = {planSection ("intro", 0, 8, 0.5f, 0.8f), planSection ("verse", 8, 24, 0.7f, 0.8f),
                              planSection ("break", 24, 32, 0.2f, 0.8f), planSection ("chorus", 32, 48, 0.8f, 0.8f)};
    return in;
}

/** What the foundation evidence says; every field has the fixture's value. */
struct ReturnEvidence
{
    std::vector<TimeRange> basisWithheld{{96 * million, 132 * million}};  // terminal-v1
    std::vector<TimeRange> returnWithheld{{96 * million, 128 * million}}; // return-v2
    std::vector<int64_t> strictProbes{returnPickupBeat};                  // probes that qualify
    std::vector<TimeRange> continuityWithheld{};                          // continuity-v3 windows
};

inline bool inAny (const std::vector<TimeRange>& ranges, int64_t t)
{
    return std::any_of (ranges.begin(), ranges.end(), [t] (const TimeRange& r) { return rangeHolds (r, t); });
}

inline std::vector<FoundationWindow> twoBeatWindows (const std::vector<TimeRange>& withheld)
{
    std::vector<FoundationWindow> windows;
    for (int64_t s = 0; s < standardEnd; s += 2 * million)
        windows.push_back ({{s, s + 2 * million}, !inAny (withheld, s), 500, 1000, 2, 2, ""});
    return windows;
}

inline std::vector<ReturnProbe> returnProbes (const std::vector<int64_t>& strict)
{
    std::vector<ReturnProbe> probes;
    for (int64_t s = 0; s < standardEnd; s += million)
    {
        ReturnProbe p;
        p.window = {s, std::min (s + 2 * million, standardEnd)};
        if (std::find (strict.begin(), strict.end(), s) != strict.end())
        {
            p.lowRatioPermille = 300;
            p.lowRmsMillionths = 5'000;
            p.lowAttacks = 3;
            p.nearLowAttack = true;
            p.recentLowAttack = true;
        }
        probes.push_back (p);
    }
    return probes;
}

/** Return-v2 evidence, or continuity-v3 over it with one steady continuity window per beat. */
inline void withReturnEvidence (SongPlan& plan, const ReturnEvidence& spec = {}, uint8_t rhythmPolicy = 2)
{
    FoundationEvidence e;
    e.rhythmPolicy = rhythmPolicy;
    e.audioFingerprint = plan.request.audio;
    e.sampleRate = 48'000;
    e.captureFrames = standardEnd / million * 24'000;
    e.lastActiveFrameExclusive = e.captureFrames;
    e.lastActiveMicroQn = standardEnd;
    e.detectedEndMicroQn = standardEnd;
    e.returnBasis = twoBeatWindows (spec.basisWithheld);
    e.returnProbes = returnProbes (spec.strictProbes);
    e.windows = twoBeatWindows (spec.returnWithheld);

    if (rhythmPolicy == 3)
    {
        e.continuityBasis = e.windows;
        e.windows = twoBeatWindows (spec.continuityWithheld);

        for (int64_t s = 0; s < standardEnd; s += million)
            e.continuity.push_back (
                {{s, s + million}, 600, 4'000, 500, 100, 800, 5'000, true, false, true, true, "steady"});
    }

    plan.foundation = std::move (e);
    rekeySongPlan (plan);
}

inline SongPlan returnPlan (const ReturnEvidence& spec = {}, const PlannerChange& track = {}, uint8_t rhythmPolicy = 2)
{
    auto in = returnInputs();
    if (track)
        track (in);

    auto plan = in.build();
    withReturnEvidence (plan, spec, rhythmPolicy);
    return plan;
}

} // namespace quellmarks::live::test
