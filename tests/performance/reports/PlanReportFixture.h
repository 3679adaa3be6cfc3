#pragma once

// The plan records the plan report tests read. The song plan block is shown on the sixteen-bar
// plan of the key tests (with quiet orchestration), handed a groove whose decision log is
// all the block reads of it. The transition block and the plan report materialise a groove
// of their own, which only a plan of the whole-song planner passes, so they are shown on
// the planner tests' plan with measured-looking evidence. Both plans run under the control
// response {7, 750, 300, 900}. The plan report's run plans its transitions with the planner.
// Mirrored in golden/make_report_goldens.py.

#include "analysis/Fingerprints.h"
#include "analysis/TrackModel.h"
#include "performance/DrumPerformance.h"
#include "performance/EventIds.h"
#include "performance/expression/ExpressionResult.h"
#include "performance/plan/KeysFixture.h"
#include "performance/plan/PerformanceKeys.h"
#include "performance/plan/PlannerFixture.h"
#include "performance/plan/SpaceBarPlan.h"
#include "performance/transitions/TransitionPlan.h"
#include "performance/transitions/TransitionPlanning.h"

namespace quellmarks::live::test
{

inline constexpr ControlResponse reportResponse{7, 750, 300, 900};

inline SongPlan reportSongPlan()
{
    auto plan = keysFixturePlan();
    plan.request.baseSeed = deriveSeed (plan.request.audio, plan.request.seedPolicy);
    applyControlResponse (plan, reportResponse);
    return plan;
}

/** The planner tests' 32-bar plan with foundation evidence under every rhythm policy: two-beat
    windows over the capture with the backbeat off in the break, a return probe and two
    return decisions at its end, and continuity windows of which two hold the groove. A change
    edits the track model first. */
inline SongPlan plannedSongPlan (const PlannerChange& change = {})
{
    constexpr int64_t m = 1'000'000;

    auto in = plannerInputs();
    if (change)
        change (in);
    auto plan = in.build();
    auto& e = plan.foundation;
    e.rhythmPolicy = 3;
    e.endPolicy = 1;
    e.audioFingerprint = plan.request.audio;
    e.lastActiveFrameExclusive = 3'000'000;
    e.captureFrames = 3'072'000;
    e.sampleRate = 48'000;
    e.lastActiveMicroQn = 125 * m;
    e.detectedEndMicroQn = 128 * m;
    e.terminalSilence = false;
    for (int64_t start = 0; start < 128 * m; start += 2 * m)
    {
        const auto inBreak = start >= 64 * m && start < 80 * m;
        e.windows.push_back ({{start, start + 2 * m},
                              !inBreak,
                              inBreak ? 100u : 300u,
                              inBreak ? 400u : 5000u,
                              inBreak ? 0u : 2u,
                              3,
                              inBreak ? "off" : "on"});
    }
    e.returnProbes = {{{80 * m, 82 * m}, 170, 3000, 2, 4, true, false, true, false, true}};
    e.returnDecisions = {{80 * m, 4, 5, true, true, true, "return-v2: evidence after break"},
                         {-1, 3, 4, false, false, false, "return-v2: no established foundation"}};

    const auto window = [] (int64_t start, uint32_t full, bool established)
    {
        ContinuityWindow c;
        c.window = {start, start + 1'000'000};
        c.fullRms = full;
        c.bandRms = full / 2;
        c.bandRatio = 500;
        c.modulation = 100;
        c.referenceFull = 1000;
        c.referenceBand = 500;
        c.positive = true;
        c.established = established;
        c.allowed = established;
        c.reason = established ? "continuity: established" : "continuity: not established";
        return c;
    };
    e.continuity = {window (66 * m, 900, true), window (67 * m, 900, true), window (70 * m, 900, false)};

    rekeySongPlan (plan);
    applyControlResponse (plan, reportResponse);
    return plan;
}
inline DrumPerformance reportGroove (const SongPlan& plan)
{
    DrumPerformance groove;
    groove.request = plan.request;
    groove.musicalEnd = plan.musicalEnd;
    groove.decisions = {{1 * 256 + 1, -1'000'000, 1, "foundation-v1: ordinary kick withheld"},
                        {9 * 256 + 33, 31'000'000, 2, "quiet orchestration: snare omitted"}};
    return groove;
}

/** The bound request as the adapter block reads it: every optional present but one. */
inline TrackModel reportTrackModel (const SongPlan& plan)
{
    TrackModel m;
    m.request = plan.request;
    m.canonicalContextBytes = {0x17, 0x00, 0xFF, 0x80};
    m.musicalEnd = plan.musicalEnd;
    m.requestedEnd = 128'003'125;
    m.endDeviationNumerator = -3125;
    m.endDeviationDenominator = 0x8000000000000005ull;
    m.partialFirst = true;
    m.analysisGridMatchesHost = false;
    m.meterSource = 0;
    m.diagnostics = {"beta capture context recorded at first stored audio block", "end on the 3125 lattice"};
    m.captureBars = {{0, 3'000'000, true}, {3'000'000, 7'000'000, false}};
    return m;
}

/** Stand in for the fingerprints of encoders the fixture does not run; both at or above 2^63. */
inline constexpr uint64_t reportTransitionPolicy = 0x9E3779B97F4A7C15ull;
inline constexpr uint64_t reportTransitionFingerprint = 0xC2B2AE3D27D4EB4Full;

inline constexpr uint64_t periodicId = periodicTransitionIdBase + 24; // lands on host bar 24
inline constexpr uint64_t pickupId = returnPickupTransitionIdBase + 20;

/** Every optional block of the transition stage: FILLS amount use at 0 (off), the musical
    cadence at RISE 1001 and the RISE response, over the planned song. */
inline TransitionPlan reportTransitionPlan()
{
    constexpr int64_t m = 1'000'000;

    TransitionPlan plan;
    plan.songPlan = plannedSongPlan();
    plan.request = plan.songPlan.request;
    plan.request.engineVersion = 3;
    plan.request.keyPolicy = 4;
    plan.request.transitionPolicy = reportTransitionPolicy;
    plan.options = {1, 1, 3, 1001, 1, 0, 1, 700};
    plan.structuralFingerprint = reportTransitionFingerprint;

    // Verse into break, a periodic cadence fill, the return pickup after the break, and a
    // kind byte no planner writes, which still reads as periodic.
    PlannedTransition section;
    section.id = 3;
    section.sourcePhrase = 3;
    section.targetPhrase = 4;
    section.sourceSection = 2;
    section.targetSection = 3;
    section.fillStart = 62 * m;
    section.landing = 64 * m;
    section.family = 2;
    section.maxHits = 6;
    section.landingBar = {64 * m, 68 * m};
    section.kick = 17 * 256 + 1;
    section.hat = 17 * 256 + 65;
    section.crash = true;
    section.reason = "section change: verse to break";
    section.kind = transitionKind::section;

    auto periodic = section;
    periodic.id = periodicId;
    periodic.sourcePhrase = 5;
    periodic.targetPhrase = 6;
    periodic.sourceSection = periodic.targetSection = 4;
    periodic.fillStart = 94 * m;
    periodic.landing = 96 * m;
    periodic.family = 0;
    periodic.maxHits = 4;
    periodic.landingBar = {96 * m, 100 * m};
    periodic.kick = 25 * 256 + 1;
    periodic.hat = 25 * 256 + 65;
    periodic.crash = false;
    periodic.reason = "cadence: four-bar phrase end";
    periodic.kind = transitionKind::periodic;

    auto pickup = periodic;
    pickup.id = pickupId;
    pickup.sourcePhrase = 4;
    pickup.targetPhrase = 5;
    pickup.sourceSection = 3;
    pickup.targetSection = 4;
    pickup.fillStart = 78 * m;
    pickup.landing = 80 * m;
    pickup.family = 1;
    pickup.landingBar = {80 * m, 84 * m};
    pickup.kick = 21 * 256 + 1;
    pickup.hat = 21 * 256 + 65;
    pickup.reason = "return pickup";
    pickup.kind = transitionKind::returnPickup;

    auto unknownKind = periodic;
    unknownKind.id = periodicTransitionIdBase + 30;
    unknownKind.sourcePhrase = unknownKind.targetPhrase = 7;
    unknownKind.sourceSection = unknownKind.targetSection = 5;
    unknownKind.fillStart = 118 * m;
    unknownKind.landing = 120 * m;
    unknownKind.landingBar = {120 * m, 124 * m};
    unknownKind.kick = 31 * 256 + 1;
    unknownKind.hat = 31 * 256 + 65;
    unknownKind.kind = 7;

    plan.transitions = {section, pickup, periodic, unknownKind};
    plan.decisions = {{2, 48 * m, false, "phrase boundary inside one section"},
                      {3, 64 * m, true, "section change: verse to break"}};
    plan.riseDecisions = {{104 * m, 4, 6, false, "RISE: not a rising section"}};
    plan.cadenceAnchor = -1 * m;
    plan.cadenceDecisions = {{96 * m, 94 * m, transitionKind::periodic, true, true, "cadence: selected"},
                             {80 * m, 78 * m, transitionKind::returnPickup, true, false, "return pickup: spacing"}};
    plan.fillUseDecisions = {{64 * m, 62 * m, transitionKind::section, true, true, false, 1, "FILLS off"},
                             {96 * m, 94 * m, transitionKind::periodic, false, false, false, 65535, "not qualified"}};
    plan.riseResponseDecisions = {{96 * m, 94 * m, transitionKind::periodic, false, true, true, 640, "RISE 700"}};
    return plan;
}

/** The plan report's run: the planned song with a measured median level (so the analysis may
    claim fills) through the transition planner, with every response of a current instance:
    FILLS 700 over the RISE response 600 over the musical cadence at full RISE. Unlike the
    hand-built plan above it is the frozen plan of its inputs, which the plan projection asks. */
inline constexpr TransitionOptions reportRunOptions{1, 1, 3, 1000, 1, 700, 1, 600};

inline TransitionPlan reportRunTransitionPlan()
{
    const auto measured = [] (PlannerInputs& in)
    {
        in.model.analysisMetadata.medianRms = 0.1f;
        rebindMetadata (in);
    };
    return planTransitions (plannedSongPlan (measured), reportRunOptions);
}

/** The expressed run over the plan: fills that replaced groove events and made notes whose
    ids carry the top bit, two contract attempts and the FILL STYLE control off neutral. */
inline ExpressionResult reportExpression (const TransitionPlan& plan)
{
    ExpressionResult e;
    e.basis.request = plan.request;
    e.basis.musicalEnd = plan.songPlan.musicalEnd;
    e.basis.replacements = {{grooveEventId (16, grooveLane::snare, 12), 3, "fill owns the snare"},
                            {grooveEventId (16, grooveLane::hiHat, 14), 3, "fill owns the hi-hat"}};
    e.basis.references = {{fillNoteEventId (3, 0), 3, 0}, {fillCrashEventId (3), 3, 1}};

    e.expressed.request = plan.request;
    e.expressed.request.keyPolicy = 5;
    e.expressed.request.expressionPolicy = 0xA5A5A5A5A5A5A5A5ull;
    e.expressed.musicalEnd = plan.songPlan.musicalEnd;
    e.dynamics = true;
    e.timing = true;
    e.timingControl = 500;
    e.fillStyleControl = 499;
    e.attempts = {{1, {"Too many hand hits on one tick", "Repetition rate exceeded"}}, {2, {}}};
    e.globalDivisor = 2;
    e.timingDivisor = 4;
    e.fillStyleRejected = {periodicId};
    return e;
}

} // namespace quellmarks::live::test
