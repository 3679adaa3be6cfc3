#pragma once

// The plan records the plan report tests read: the sixteen-bar fixture plan of the key
// tests under the control response {7, 750, 300, 900}, and a groove whose decision log is
// all the song plan block reads of it. Mirrored in golden/make_report_goldens.py.

#include "analysis/Fingerprints.h"
#include "analysis/TrackModel.h"
#include "performance/DrumPerformance.h"
#include "performance/EventIds.h"
#include "performance/expression/ExpressionResult.h"
#include "performance/plan/KeysFixture.h"
#include "performance/plan/SpaceBarPlan.h"
#include "performance/transitions/TransitionPlan.h"

namespace quellmarks::live::test
{

inline constexpr ControlResponse reportResponse{7, 750, 300, 900};

/** The key tests' plan with one return probe and two return decisions more, under the
    control response, which re-keys it. */
inline SongPlan reportSongPlan()
{
    auto plan = keysFixturePlan();
    plan.request.baseSeed = deriveSeed (plan.request.audio, plan.request.seedPolicy); // as the contract wants it
    auto& e = plan.foundation;
    e.returnProbes = {{{39'000'000, 41'000'000}, 170, 3000, 2, 4, true, false, true, false, true}};
    e.returnDecisions = {{39'000'000, 6, 6, true, true, true, "return-v2: evidence after break"},
                         {-1, 7, 7, false, false, false, "return-v2: no established foundation"}};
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
    m.requestedEnd = 62'503'125;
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

inline constexpr uint64_t periodicId = periodicTransitionIdBase + 8; // lands on host bar 8
inline constexpr uint64_t pickupId = returnPickupTransitionIdBase + 12;

/** Every optional block of the transition stage: FILLS amount use at 0 (off), the musical
    cadence at RISE 1001 and the RISE response. */
inline TransitionPlan reportTransitionPlan()
{
    constexpr int64_t m = 1'000'000;

    TransitionPlan plan;
    plan.songPlan = reportSongPlan();
    plan.request = plan.songPlan.request;
    plan.request.engineVersion = 3;
    plan.request.keyPolicy = 4;
    plan.request.transitionPolicy = reportTransitionPolicy;
    plan.options = {1, 1, 3, 1001, 1, 0, 1, 700};
    plan.structuralFingerprint = reportTransitionFingerprint;

    PlannedTransition section;
    section.id = 3;
    section.sourcePhrase = 3;
    section.targetPhrase = 4;
    section.sourceSection = 3;
    section.targetSection = 4;
    section.fillStart = 21 * m;
    section.landing = 23 * m;
    section.family = 2;
    section.maxHits = 6;
    section.landingBar = {23 * m, 27 * m};
    section.kick = 7 * 256 + 1;
    section.hat = 7 * 256 + 65;
    section.crash = true;
    section.reason = "section change: verse to chorus";
    section.kind = transitionKind::section;

    auto periodic = section;
    periodic.id = periodicId;
    periodic.sourcePhrase = periodic.targetPhrase = 5;
    periodic.sourceSection = periodic.targetSection = 5;
    periodic.fillStart = 29 * m;
    periodic.landing = 31 * m;
    periodic.family = 0;
    periodic.maxHits = 4;
    periodic.landingBar = {31 * m, 35 * m};
    periodic.kick = 9 * 256 + 1;
    periodic.hat = 9 * 256 + 65;
    periodic.crash = false;
    periodic.reason = "cadence: four-bar phrase end";
    periodic.kind = transitionKind::periodic;

    auto pickup = periodic;
    pickup.id = pickupId;
    pickup.sourcePhrase = 7;
    pickup.targetPhrase = 7;
    pickup.sourceSection = 7;
    pickup.targetSection = 7;
    pickup.fillStart = 45 * m;
    pickup.landing = 47 * m;
    pickup.family = 1;
    pickup.landingBar = {47 * m, 51 * m};
    pickup.kick = 13 * 256 + 1;
    pickup.hat = 13 * 256 + 65;
    pickup.reason = "return pickup";
    pickup.kind = transitionKind::returnPickup;

    // A kind byte no planner writes still reads as periodic.
    auto unknownKind = periodic;
    unknownKind.id = periodicTransitionIdBase + 15;
    unknownKind.fillStart = 57 * m;
    unknownKind.landing = 59 * m;
    unknownKind.landingBar = {59 * m, 62'500'000};
    unknownKind.kind = 7;

    plan.transitions = {section, periodic, pickup, unknownKind};
    plan.decisions = {{2, 15 * m, false, "phrase boundary inside one section"},
                      {3, 23 * m, true, "section change: verse to chorus"}};
    plan.riseDecisions = {{27 * m, 4, 4, false, "RISE: not a rising section"}};
    plan.cadenceAnchor = -1 * m;
    plan.cadenceDecisions = {{31 * m, 29 * m, transitionKind::periodic, true, true, "cadence: selected"},
                             {47 * m, 45 * m, transitionKind::returnPickup, true, false, "return pickup: spacing"}};
    plan.fillUseDecisions = {{23 * m, 21 * m, transitionKind::section, true, true, false, 1, "FILLS off"},
                             {31 * m, 29 * m, transitionKind::periodic, false, false, false, 65535, "not qualified"}};
    plan.riseResponseDecisions = {{31 * m, 29 * m, transitionKind::periodic, false, true, true, 640, "RISE 700"}};
    return plan;
}

/** The expressed run over the plan: fills that replaced groove events and made notes whose
    ids carry the top bit, two contract attempts and the FILL STYLE control off neutral. */
inline ExpressionResult reportExpression (const TransitionPlan& plan)
{
    ExpressionResult e;
    e.basis.request = plan.request;
    e.basis.musicalEnd = plan.songPlan.musicalEnd;
    e.basis.replacements = {{grooveEventId (6, grooveLane::snare, 12), 3, "fill owns the snare"},
                            {grooveEventId (6, grooveLane::hiHat, 14), 3, "fill owns the hi-hat"}};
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
