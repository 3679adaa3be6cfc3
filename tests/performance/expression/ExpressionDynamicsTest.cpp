// IMPACT, phrase dynamics, the fill a note belongs to and the landing anchors, on the
// hand-built plan of ExpressionFixture.h. IMPACT's grid comes from
// golden/make_expression_goldens.py; the dynamics cases are worked out from the rules by hand.

#include "performance/expression/ExpressionDynamics.h"
#include "ExpressionFixture.h"
#include "analysis/Refusal.h"
#include "performance/EventContract.h"
#include "performance/expression/golden/ExpressionGoldens.h"
#include "performance/plan/ControlResponsePolicy.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace quellmarks::live;
using namespace quellmarks::live::test;

namespace
{
// The index-4 snare hits of bar 2 in the verse and bar 7 in the chorus. The phrase dynamics cases
// place them in a plain phrase and a dense phrase.
constexpr uint64_t verseBar2Snare = grooveEventId (2, grooveLane::snare, 4);  // 5,000,000
constexpr uint64_t chorusBar7Snare = grooveEventId (7, grooveLane::snare, 4); // 25,000,000

// A copy of the fixture's song plan in which only the control-response mask and the IMPACT amount
// are changed.
SongPlan withImpact (uint8_t mask, uint16_t amount)
{
    auto song = expressionSongPlan (0);
    song.controlResponse.mask = mask;
    song.controlResponse.impact = amount;
    return song;
}
} // namespace

// The fixture is a sanity check: the contract accepts it, and it holds exactly one owner per
// event.
TEST (ExpressionDynamics, FixtureIsAPerformanceTheContractAccepts)
{
    const auto plan = expressionPlan();
    const auto basis = expressionBasis (plan);
    EXPECT_EQ (validatePerformance (basis, contractOptions), std::vector<std::string>{});
    EXPECT_EQ (basis.events.size(), basis.owners.size());
}

TEST (ExpressionDynamics, ImpactChangeMatchesTheReference)
{
    for (const auto& c : expressiongoldens::impactCases)
    {
        SCOPED_TRACE (testing::Message() << "amount " << c.amount << " role " << int{c.role} << " intensity "
                                         << c.intensity);
        // Each reference row gives the velocity change for one combination of amount, role and
        // section intensity.
        EXPECT_EQ (impactVelocityChange (c.amount, c.role, c.intensity), c.change);
    }
}

TEST (ExpressionDynamics, ImpactReshapesVelocitiesBySectionIntensity)
{
    using controlResponseBit::impact;
    using controlResponseBit::space;

    struct Case
    {
        const char* name;
        uint8_t mask;
        uint16_t amount;
        uint8_t instrumentCode;
        uint8_t role;
        int64_t nominal; // the verse has intensity 250, the chorus 1000
        uint8_t velocity;
        int expected;
    };
    // Example from the cases: a velocity-100 kick becomes 114 in the chorus and 110 on the verse's
    // last tick at full IMPACT, and 74 at amount 0. Amount 500, or any amount with the IMPACT bit
    // clear, leaves it at 100.
    const Case cases[] = {
        {"full IMPACT lifts a main kick in the chorus", impact, 1000, instrument::kick, 0, 20'000'000, 100, 114},
        {"no IMPACT lowers it", impact, 0, instrument::kick, 0, 20'000'000, 100, 74},
        {"no IMPACT lowers a support hat", impact, 0, instrument::hiHat, 3, 20'500'000, 58, 40},
        {"an accent hat falls by its own factor", impact, 0, instrument::hiHat, 1, 20'000'000, 82, 62},
        {"a chorus start takes the chorus", impact, 1000, instrument::kick, 0, 16'000'000, 100, 114},
        {"the verse's last tick takes the verse", impact, 1000, instrument::kick, 0, 15'999'999, 100, 110},
        {"the highest velocity IMPACT allows", impact, 1000, instrument::kick, 0, 20'000'000, 113, 127},
        {"the lowest", impact, 0, instrument::kick, 0, 20'000'000, 27, 1},
        {"neutral amount", impact, 500, instrument::kick, 0, 20'000'000, 100, 100},
        {"IMPACT bit clear", space, 500, instrument::kick, 0, 20'000'000, 100, 100},
        {"IMPACT bit clear with an amount", 0, 1000, instrument::kick, 0, 20'000'000, 100, 100},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DrumPerformance basis;
        // Hi-hats get the closed-hat articulation; every other instrument here uses articulation
        // 0.
        auto e = drumHit (1, c.instrumentCode, c.instrumentCode == instrument::hiHat ? articulation::closedHat : 0,
                          c.nominal, 125'000, c.velocity);
        e.role = c.role;
        // Two hits with different ids show that every event is reshaped, and reshaped the same
        // way.
        basis.events = {e, e};
        basis.events[1].id = 2;

        applyImpact (withImpact (c.mask, c.amount), basis);
        EXPECT_EQ (basis.events[0].velocity, c.expected);
        EXPECT_EQ (basis.events[1].velocity, c.expected);
    }

    // The example of a main snare where no section plays: (2 x 500 x 600 x 14 + 500,000) / 10^6.
    auto silent = withImpact (impact, 1000);
    // With no sections left, no section covers the hit, which is the case the formula above works
    // through.
    silent.sections.clear();
    DrumPerformance snare;
    snare.events = {drumHit (1, instrument::snare, 0, 20'000'000, 125'000, 104)};
    applyImpact (silent, snare);
    EXPECT_EQ (snare.events[0].velocity, 112);
}

TEST (ExpressionDynamics, ImpactNeverClipsAVelocity)
{
    // In the cases above, 113 at full IMPACT becomes 127 and 27 at amount 0 becomes 1. So 114 and
    // 26 are the first velocities that would leave the MIDI range, and the call refuses rather
    // than clamping them.
    for (const auto& c : {std::pair<uint16_t, uint8_t>{1000, 114}, {0, 26}})
    {
        const auto response = withImpact (controlResponseBit::impact, c.first);
        DrumPerformance basis;
        basis.events = {drumHit (1, instrument::kick, 0, 20'000'000, 125'000, c.second)};
        EXPECT_EQ (refusalOf ([&] { applyImpact (response, basis); }),
                   "Impact design exceeds MIDI velocity; no writer clipping");
    }
}

TEST (ExpressionDynamics, PhraseDynamicsByRoleSectionAndBar)
{
    const auto plan = expressionPlan();
    const auto basis = expressionBasis (plan);

    struct Case
    {
        const char* name;
        std::function<PerformanceEvent()> event;
        bool landingAnchor;
        int64_t expected;
        const char* reason;
    };
    // Events are read from the basis only when a case runs. The basis is captured by reference and
    // outlives the table of cases.
    const auto fixtureEvent = [&] (uint64_t id) { return [&basis, id] { return eventWithId (basis, id); }; };
    // Builds hats that are not in the basis, with id 99 and a chosen time and role, so that role
    // and bar position can be tested on their own.
    const auto hat = [] (int64_t t, uint8_t role)
    {
        return [t, role]
        {
            auto e = drumHit (99, instrument::hiHat, articulation::closedHat, t);
            e.role = role;
            return e;
        };
    };

    // The same bar-8 kick gives 2 as a main-role hit but 4 when it is a landing anchor. The
    // landing flag changes both the delta and the reason.
    const Case cases[] = {
        {"main snare, third bar of a dense phrase", fixtureEvent (chorusBar7Snare), false, 3, velocityReason::mainRole},
        {"main snare, second bar of a plain phrase", fixtureEvent (verseBar2Snare), false, -2,
         velocityReason::mainRole},
        {"main kick, first bar of a plain phrase", fixtureEvent (grooveEventId (1, 0, 0)), false, -3,
         velocityReason::mainRole},
        {"main kick, fourth bar of a dense phrase", fixtureEvent (grooveEventId (8, 0, 0)), false, 2,
         velocityReason::mainRole},
        {"landing kick into a dense bar 1", fixtureEvent (grooveEventId (5, 0, 0)), true, 3,
         velocityReason::landingAccent},
        {"landing crash", fixtureEvent (fillCrashEventId (sectionFillId)), true, 3, velocityReason::landingAccent},
        {"landing kick into a dense bar 4", fixtureEvent (grooveEventId (8, 0, 0)), true, 4,
         velocityReason::landingAccent},
        {"landing hat into a plain bar 3", fixtureEvent (grooveEventId (3, 2, 0)), true, 3,
         velocityReason::landingAccent},
        {"accent hat, dense bar 3", hat (24'000'000, 1), false, 3, velocityReason::hatAccent},
        {"accent hat, plain bar 2", hat (4'000'000, 1), false, 0, velocityReason::hatAccent},
        {"off-beat support hat, plain", hat (4'500'000, 3), false, -3, velocityReason::hatSupport},
        {"off-beat support hat, dense bar 3", hat (24'500'000, 3), false, 0, velocityReason::hatSupport},
        {"on-beat support hat, plain", hat (5'000'000, 3), false, 0, velocityReason::hatSupport},
        {"on-beat support hat, dense bar 1", hat (17'000'000, 3), false, 1, velocityReason::hatSupport},
        {"fill start into a dense section", fixtureEvent (fillNoteEventId (sectionFillId, 0)), false, -2,
         velocityReason::fillDirection},
        {"1,500,000 into that fill", fixtureEvent (fillNoteEventId (sectionFillId, 1'500'000)), false, 4,
         velocityReason::fillDirection},
        {"fill start into a plain section", fixtureEvent (fillNoteEventId (beatFillId, 0)), false, -4,
         velocityReason::fillDirection},
        {"half way through a one-beat fill", fixtureEvent (fillNoteEventId (beatFillId, 500'000)), false, 0,
         velocityReason::fillDirection},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto e = c.event();
        const auto owner = ownerAt (plan.songPlan, e.id, e.nominal);
        // The phrase holding a fill note here is its source phrase, as the fill stage owns it.
        const auto* fill = findExpressionReference (plan, basis, e.id);
        // A sentinel value, so the reason check below shows that dynamicsDelta really wrote the
        // reason.
        std::string reason = "unset";

        EXPECT_EQ (dynamicsDelta (plan, e, owner, fill, c.landingAnchor, reason), c.expected);
        EXPECT_EQ (reason, c.reason);
    }
}

TEST (ExpressionDynamics, BarOfPhraseFollowsTheHostGridAndRepeatsEveryFourBars)
{
    auto plan = expressionPlan();
    auto& song = plan.songPlan;
    song.phrases[0].window = {0, 32'000'000}; // one eight-bar phrase over the verse
    song.gridPhase = 1'000'000;               // host bar lines at 3,000,000 + k x 4,000,000

    struct Case
    {
        int64_t nominal;
        int64_t expected; // the bar value minus 2 in the plain verse
    };
    // Host bars: [0, 3M) is bar 0, [3M, 7M) bar 1, ...; the phrase starts in bar 0.
    const Case cases[] = {{2'999'999, -3},  {3'000'000, -2},  {7'000'000, -1}, {11'000'000, -2},
                          {15'000'000, -3}, {19'000'000, -2}, {23'000'000, -1}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.nominal);
        const auto e = drumHit (7, instrument::snare, 0, c.nominal);
        std::string reason;
        // There is no fill and no landing anchor, so only the note's bar within the phrase decides
        // the delta.
        EXPECT_EQ (dynamicsDelta (plan, e, {7, 1, 1, 1, 1, false}, nullptr, false, reason), c.expected);
    }
}

TEST (ExpressionDynamics, SupportHatBeatsFollowTheHostGrid)
{
    auto plan = expressionPlan();
    plan.songPlan.gridPhase = 500'000; // host beats at 500,000 + k x 1,000,000

    // With beats moved by 500,000, 4,500,000 is now on the beat and gives 0, while 5,000,000 is
    // off the beat and gives -3. This is the reverse of the unshifted-grid cases in
    // PhraseDynamicsByRoleSectionAndBar.
    for (const auto& [nominal, expected] : {std::pair<int64_t, int64_t>{4'500'000, 0}, {5'000'000, -3}})
    {
        SCOPED_TRACE (nominal);
        auto e = drumHit (7, instrument::hiHat, articulation::closedHat, nominal);
        e.role = eventRole::support;
        std::string reason;
        EXPECT_EQ (dynamicsDelta (plan, e, {7, 1, 1, 1, 2, false}, nullptr, false, reason), expected);
        EXPECT_EQ (reason, velocityReason::hatSupport);
    }
}

TEST (ExpressionDynamics, RefusesRowsThePlanDoesNotHold)
{
    const auto plan = expressionPlan();
    const auto e = drumHit (1, instrument::snare, 0, 5'000'000);
    const EventOwner owner{1, 1, 1, 1, 2, false};
    auto intoNowhere = plan.transitions[0];
    // There is no section 9 in the fixture plan.
    intoNowhere.targetSection = 9;
    auto empty = plan.transitions[0];
    // A landing equal to fillStart leaves the fill window empty.
    empty.landing = empty.fillStart;

    struct Case
    {
        const char* name;
        EventOwner owner;
        const PlannedTransition* fill;
    };
    const Case cases[] = {
        {"no such section", {1, 9, 1, 1, 2, false}, nullptr},
        {"no such phrase", {1, 1, 9, 1, 2, false}, nullptr},
        {"a fill into no section", owner, &intoNowhere},
        {"a fill with an empty window", owner, &empty},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::string reason = "unchanged";
        EXPECT_EQ (refusalOf ([&] { dynamicsDelta (plan, e, c.owner, c.fill, false, reason); }),
                   "Expression reference missing from plan");
        // The reason stays untouched, because the refusal comes before any reason is written.
        EXPECT_EQ (reason, "unchanged");
    }
}

TEST (ExpressionDynamics, FindsTheFillOfAFillNoteOnly)
{
    const auto plan = expressionPlan();
    auto basis = expressionBasis (plan);

    const auto* fill = findExpressionReference (plan, basis, fillNoteEventId (chorusFillId, 1'000'000));
    ASSERT_NE (fill, nullptr);
    // The chorus fill is the third planned transition, and the pointer returned points into the
    // plan itself, not to a copy.
    EXPECT_EQ (fill, &plan.transitions[2]);

    // A fill's crash and a groove snare are not fill notes, so neither one finds a fill.
    EXPECT_EQ (findExpressionReference (plan, basis, fillCrashEventId (sectionFillId)), nullptr);
    EXPECT_EQ (findExpressionReference (plan, basis, verseBar2Snare), nullptr);

    // The first note reference decides; a stale one behind it is never read.
    basis.references.push_back ({fillNoteEventId (chorusFillId, 0), 12345, 0});
    EXPECT_EQ (findExpressionReference (plan, basis, fillNoteEventId (chorusFillId, 0)), &plan.transitions[2]);

    // Putting a reference that the plan cannot resolve ahead of the real one makes the lookup
    // refuse, even for a groove snare that otherwise has no fill.
    basis.references.insert (basis.references.begin(), {verseBar2Snare, 12345, 0});
    EXPECT_EQ (refusalOf ([&] { findExpressionReference (plan, basis, verseBar2Snare); }),
               "Expression reference missing from plan");
}

TEST (ExpressionDynamics, LandingAnchorsAreTheLandingBarsFirstKickHatAndCrash)
{
    const auto plan = expressionPlan();
    const auto basis = expressionBasis (plan);

    struct Case
    {
        const char* name;
        PerformanceEvent event;
        bool expected;
    };
    auto moved = [] (PerformanceEvent e, int64_t nominal)
    {
        e.nominal = nominal;
        e.onset = nominal;
        return e;
    };
    // Crash-1 hits with id 77, which is not in the basis, so only their instrument and time can
    // make them anchors.
    const auto crashAt = [] (int64_t t) { return drumHit (77, instrument::crash1, articulation::crash, t); };

    // Both the id and the time matter: the landing kick moved off its landing, and a different
    // kick placed at the landing, are both rejected. Any crash 1 counts, but only at a landing
    // that has a crash.
    const Case cases[] = {
        {"landing kick", eventWithId (basis, grooveEventId (5, 0, 0)), true},
        {"landing hat", eventWithId (basis, grooveEventId (3, 2, 0)), true},
        {"landing kick of the last fill", eventWithId (basis, grooveEventId (8, 0, 0)), true},
        {"the fill's crash", eventWithId (basis, fillCrashEventId (sectionFillId)), true},
        {"any crash 1 at a crash landing", crashAt (16'000'000), true},
        {"crash 1 at a landing without a crash", crashAt (28'000'000), false},
        {"crash 1 off the landing", crashAt (16'500'000), false},
        {"crash 2 at a crash landing", drumHit (78, instrument::crash2, articulation::crash, 16'000'000), false},
        {"the landing kick's id elsewhere", moved (eventWithId (basis, grooveEventId (5, 0, 0)), 16'250'000), false},
        {"another kick at the landing", drumHit (79, instrument::kick, 0, 16'000'000), false},
        {"a bar-line kick no fill lands on", eventWithId (basis, grooveEventId (2, 0, 0)), false},
        {"a fill note", eventWithId (basis, fillNoteEventId (sectionFillId, 0)), false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (plan.isLandingAnchor (c.event), c.expected);
    }
}
