// The expression stage in its order: on the hand-built plan of ExpressionFixture.h against the
// references of golden/make_expression_goldens.py (policy fingerprints, phrase dynamics,
// FILL STYLE voices) and the micro-timing steps of timedFixture, and on fills materialised
// from small keyed song plans (FillFixture.h) for the neutral stage, a new variant and the
// public entry. Hand-worked values are worked out from the rules.

#include "performance/expression/ExpressionStage.h"
#include "ExpressionFixture.h"
#include "FillVoices.h"
#include "analysis/PolicyKeys.h"
#include "analysis/Refusal.h"
#include "analysis/SeededChoice.h"
#include "performance/EventContract.h"
#include "performance/expression/ExpressionDynamics.h"
#include "performance/expression/FillStyle.h"
#include "performance/expression/MicroTiming.h"
#include "performance/expression/golden/ExpressionGoldens.h"
#include "performance/plan/ControlResponsePolicy.h"
#include "performance/plan/PerformanceKeys.h"
#include "performance/transitions/FillFixture.h"
#include "performance/transitions/FillMaterializer.h"
#include "performance/transitions/TransitionPlanning.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace quellmarks::live;
using namespace quellmarks::live::test;
namespace stage = quellmarks::live::detail;

namespace
{
// Default options: the first test below expects them to leave the basis as it is, with a FILL
// STYLE control of 500.
constexpr ExpressionOptions neutral{};
// Dynamics and timing on, and both controls at 1000, the top of the 0..1000 range the Refusals
// test accepts.
constexpr ExpressionOptions everything{1, 1, 1000, 1000};

/** A plain verse and a dense chorus (two bars of tail silence after them), a one-phrase
    fill inside the verse and a section fill with a crash into the chorus. */
TransitionPlan verseChorusFills (uint64_t variant, ControlResponse response = {})
{
    // The song plan for this variant; the variant is what the NewVariant test changes to redraw
    // keyed choices.
    auto song = groovePlan (verseChorusSpec (variant));
    // The response is set before rekeySongPlan so that rekeying sees the plan as it will be
    // expressed.
    song.controlResponse = response;
    rekeySongPlan (song);

    // The verse fill lands at 2 * bar and starts 2,000,000 us earlier. With a bar of 4,000,000 us,
    // it runs from 6,000,000 to 8,000,000, which is the span end the first test expects for the
    // first kick.
    auto inVerse = fillInto (song, 2 * bar, 1, 2 * bar - 2'000'000);
    // Retagged as a periodic transition with its own id, so the verse fill and the section fill
    // differ in both id and kind.
    inVerse.id = periodicTransitionIdBase + 2;
    inVerse.kind = transitionKind::periodic;
    // The second fill lands at 4 * bar, which is 16,000,000 at the chorus start, and its last
    // argument asks for the crash.
    return transitionPlanOf (song, {inVerse, fillInto (song, 4 * bar, 2, 4 * bar - 2'000'000, true)});
}

// Expresses the hand-built basis of ExpressionFixture.h, not a materialised one.
ExpressionResult expressFixture (const TransitionPlan& plan, const ExpressionOptions& options)
{
    return stage::expressFilledPerformance (plan, options, expressionBasis (plan));
}

// Expresses what the materialiser makes of the plan, so the fills come from the plan's keys.
ExpressionResult expressMaterialised (const TransitionPlan& plan, const ExpressionOptions& options)
{
    return stage::expressFilledPerformance (plan, options, stage::materializeFrozenFills (plan));
}

/** A row without what the group pulse decides. */
ExpressionRow withoutPulse (ExpressionRow row)
{
    // These fields, down to the timing reason, are cleared or reset to 1 so that two variants'
    // rows compare equal when only their pulse phase differs.
    row.commonUs = 0;
    row.requestedOffset = 0;
    row.appliedOffset = 0;
    row.localDivisor = 1;
    row.boundaryConstraint.clear();
    row.timingReason.clear();
    return row;
}

/** What micro-timing decides of a row. */
struct TimingOfRow
{
    // Only the fields micro-timing sets; velocity fields are left out, so the timing comparison
    // ignores dynamics.
    int64_t commonUs, instrumentUs, requestedOffset, appliedOffset, spanStart, spanEnd;
    std::string boundaryConstraint;
    uint32_t localDivisor;
    bool landingAnchor, repetitionAnchor;
    std::string timingReason;

    // The defaulted equality lets one EXPECT_EQ compare every timing field at once.
    friend bool operator== (const TimingOfRow&, const TimingOfRow&) = default;
};

// Copies the row's fields in the member order of TimingOfRow.
TimingOfRow timingOf (const ExpressionRow& r)
{
    return {r.commonUs,           r.instrumentUs, r.requestedOffset, r.appliedOffset,    r.spanStart,   r.spanEnd,
            r.boundaryConstraint, r.localDivisor, r.landingAnchor,   r.repetitionAnchor, r.timingReason};
}

uint64_t pulsePhaseOf (const TransitionPlan& plan, uint64_t group)
{
    // Recomputes a group's pulse phase outside the stage, from the variation key, the
    // "live-pulse-phase-v1" label, the group's owner and 8, under the request's sampler policy.
    return seededChoice (computeMotifKeys (plan.request).variation, "live-pulse-phase-v1",
                         plan.songPlan.groupOwner (group), 8, requireSamplerPolicy (plan.songPlan.request));
}

std::map<uint64_t, size_t> positionsById (const DrumPerformance& p)
{
    // Maps each event id to its index in the event list. If an id repeats, emplace keeps the first
    // index.
    std::map<uint64_t, size_t> positions;

    for (size_t i = 0; i < p.events.size(); ++i)
        positions.emplace (p.events[i].id, i);

    return positions;
}
} // namespace

TEST (ExpressionStage, NeutralOptionsLeaveTheBasisAsItIs)
{
    struct Case
    {
        const char* name;
        ControlResponse response;
        ExpressionOptions options;
    };
    // A neutral run, a TIMING control with timing itself off, and a neutral run after IMPACT. All
    // three must leave the events untouched.
    const Case cases[] = {
        {"neutral", {}, neutral},
        {"a TIMING control without timing", {}, {0, 0, 200, 500}},
        {"after IMPACT", {controlResponseBit::impact, 500, 500, 1000}, neutral},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto plan = verseChorusFills (0, c.response);
        const auto raw = stage::materializeFrozenFills (plan);
        const auto result = stage::expressFilledPerformance (plan, c.options, raw);

        // The basis is the materialised fills after IMPACT, and nothing more.
        auto impacted = raw;
        // IMPACT is applied to a copy, so the basis must equal the raw fills plus IMPACT and
        // nothing else.
        applyImpact (plan.songPlan, impacted);
        EXPECT_EQ (result.basis, impacted);
        // IMPACT changes events exactly when the response mask is set, which is only in the third
        // case.
        EXPECT_EQ (c.response.mask != 0, impacted.events != raw.events);

        EXPECT_EQ (result.expressed.request, result.basis.request);
        EXPECT_EQ (result.expressed.musicalEnd, result.basis.musicalEnd);
        EXPECT_EQ (result.expressed.events, result.basis.events);
        // The expressed performance carries no owner rows or decisions of its own.
        EXPECT_TRUE (result.expressed.owners.empty() && result.expressed.decisions.empty());

        // A TIMING control of 200 alone does not turn timing on.
        EXPECT_FALSE (result.dynamics || result.timing);
        EXPECT_EQ (result.timingControl, c.options.timingControl);
        EXPECT_EQ (result.fillStyleControl, 500);
        EXPECT_EQ (result.attempts, (std::vector<ExpressionAttempt>{{1, {}}}));
        EXPECT_EQ (result.globalDivisor, 1u);
        EXPECT_EQ (result.timingDivisor, 1u);
        EXPECT_TRUE (result.fillStyleRejected.empty());

        // Rows run parallel to the basis events, one per event at the same index.
        ASSERT_EQ (result.rows.size(), result.basis.events.size());
        size_t anchors = 0;

        for (size_t i = 0; i < result.rows.size(); ++i)
        {
            const auto& e = result.basis.events[i];
            const auto& row = result.rows[i];
            SCOPED_TRACE (testing::Message() << "event " << e.id);

            // The expected row is a fresh row with both disabled reasons. Spans and the landing
            // anchor are decided even when nothing is expressed, so they are taken from the row
            // and checked below.
            auto expected = newExpressionRow (e);
            expected.velocityReason = "dynamics_disabled";
            expected.timingReason = "timing_disabled";
            expected.spanStart = row.spanStart;
            expected.spanEnd = row.spanEnd;
            expected.spanStartReason = row.spanStartReason;
            expected.spanEndReason = row.spanEndReason;
            expected.landingAnchor = row.landingAnchor;
            EXPECT_EQ (row, expected);
            // The ownership span must hold the event from its nominal onset to the end of its
            // gate.
            EXPECT_TRUE (row.spanStart <= e.nominal && e.nominal + e.duration <= row.spanEnd);
            anchors += row.landingAnchor ? 1 : 0;
        }

        // The verse fill's landing kick and hat; the section fill's kick and its crash.
        EXPECT_EQ (anchors, 4u);

        // The first kick lives from the capture start to the verse fill; the crash from the
        // chorus start, where the section fill ends, to the tail silence.
        const auto& first = result.rows[positionOf (result.basis, grooveEventId (1, grooveLane::kick, 0))];
        // The kick at 0 is owned until the verse fill starts at 8,000,000 - 2,000,000 = 6,000,000.
        EXPECT_EQ ((TimeRange{first.spanStart, first.spanEnd}), (TimeRange{0, 6'000'000}));
        EXPECT_EQ (first.spanStartReason, "capture_start;section_start;phrase_start");
        EXPECT_EQ (first.spanEndReason, "fill_start");

        const auto& crash = result.rows[positionOf (result.basis, fillCrashEventId (plan.transitions[1].id))];
        EXPECT_TRUE (crash.landingAnchor);
        // 16,000,000 = 4 * bar: the crash's span opens where the section fill lands on the chorus.
        EXPECT_EQ (crash.spanStart, 16'000'000);
        EXPECT_EQ (crash.spanStartReason, "section_start;phrase_start;fill_end");
    }
}

TEST (ExpressionStage, ExpressedHeadCarriesTheExpressionPolicy)
{
    const auto plan = expressionPlan();

    for (const auto& c : expressiongoldens::policyCases)
    {
        SCOPED_TRACE (c.name);
        const ExpressionOptions options{c.dynamics, c.timing, c.timingControl, c.fillStyleControl};
        const auto result = expressFixture (plan, options);

        // A fingerprint of 0 expects the request unchanged. Any other fingerprint expects engine
        // version 4, key policy 5 and that fingerprint.
        auto expected = result.basis.request;

        if (c.fingerprint != 0)
        {
            expected.engineVersion = 4;
            expected.keyPolicy = 5;
            expected.expressionPolicy = c.fingerprint;
        }

        EXPECT_EQ (result.expressed.request, expected);
        // Only the expressed head carries the policy; the basis keeps the plan's request.
        EXPECT_EQ (result.basis.request, plan.request);
        EXPECT_EQ (result.dynamics, c.dynamics != 0);
        EXPECT_EQ (result.timing, c.timing != 0);
        EXPECT_EQ (result.timingControl, c.timingControl);
        EXPECT_EQ (result.fillStyleControl, c.fillStyleControl);
        // Every policy case must still satisfy the event contract.
        EXPECT_TRUE (validatePerformance (result.expressed, contractOptions).empty());
    }
}

TEST (ExpressionStage, PhraseDynamicsOfEveryEventMatchTheReference)
{
    const auto plan = expressionPlan();

    // Dynamics alone, then with timing too: the velocities must match the same reference either
    // way.
    for (const auto& options : {ExpressionOptions{1, 0, 500, 500}, everything})
    {
        SCOPED_TRACE (testing::Message() << "timing " << int{options.timing});
        const auto result = expressFixture (plan, options);
        // The golden table lists the fixture's events in basis order, one entry per row.
        ASSERT_EQ (result.rows.size(), std::size (expressiongoldens::fixtureDynamics));

        for (size_t i = 0; i < result.rows.size(); ++i)
        {
            const auto& golden = expressiongoldens::fixtureDynamics[i];
            const auto& row = result.rows[i];
            SCOPED_TRACE (testing::Message() << "event " << golden.id);

            EXPECT_EQ (row.id, golden.id);
            EXPECT_EQ (row.basisVelocity, result.basis.events[i].velocity);
            // The golden stores only the change. For example, the first kick's change of -3 turns
            // a basis velocity of 90 into 87.
            EXPECT_EQ (int{row.velocity}, row.basisVelocity + golden.change);
            EXPECT_EQ (row.velocityReason, golden.reason);
            EXPECT_EQ (row.landingAnchor, golden.landingAnchor);
            EXPECT_EQ (result.expressed.events[i].velocity, row.velocity);
            EXPECT_EQ (result.expressed.events[i].id, golden.id);
        }
    }
}

TEST (ExpressionStage, TimingFollowsTheMicroTimingSteps)
{
    const auto plan = expressionPlan();

    // Dynamics are off and FILL STYLE is neutral, so only the TIMING control varies across 0, 250,
    // 500 and 1000.
    for (const uint16_t control : {0, 250, 500, 1000})
    {
        SCOPED_TRACE (control);
        const auto result = expressFixture (plan, {0, 1, control, 500});

        auto reference = timedFixture (plan, control);
        // The reference runs timedFixture's micro-timing steps and then the TIMING control, in
        // that order.
        applyTimingControl (plan, reference);

        EXPECT_EQ (result.attempts, reference.attempts);
        EXPECT_EQ (result.globalDivisor, reference.globalDivisor);
        EXPECT_EQ (result.timingDivisor, reference.timingDivisor);
        EXPECT_EQ (result.expressed.events, reference.expressed.events);
        ASSERT_EQ (result.rows.size(), reference.rows.size());

        for (size_t i = 0; i < result.rows.size(); ++i)
        {
            SCOPED_TRACE (testing::Message() << "event " << result.rows[i].id);
            // Compares every micro-timing field of the row against the reference row at the same
            // index.
            EXPECT_EQ (timingOf (result.rows[i]), timingOf (reference.rows[i]));
            EXPECT_EQ (result.rows[i].velocityReason, "dynamics_disabled");
        }
    }
}

TEST (ExpressionStage, RepetitionAnchorsStayWhereThePlanPutThem)
{
    // Three rides in the verse's third bar: the first two within the repetition margin at
    // 120 BPM (178,750) yet slower than the contract's twelfth of a second, the third just
    // outside it.
    const auto plan = expressionPlan();
    auto basis = expressionBasis (plan);
    // The gaps are 170,000 us (9001 to 9002) and 180,000 us (9002 to 9003). The first is under the
    // 178,750 margin and the second is over it. Both gaps are longer than 1/12 s (about 83,333
    // us).
    const std::pair<uint64_t, int64_t> rides[] = {{9001, 9'000'000}, {9002, 9'170'000}, {9003, 9'350'000}};

    for (const auto& [id, t] : rides)
    {
        basis.events.push_back (drumHit (id, instrument::ride, 8, t, thirtySecondLength, 90));
        // An owner row is added with each ride, so owners stay parallel to the events.
        basis.owners.push_back (ownerAt (plan.songPlan, id, t));
    }

    // Timing is at its strongest control, 1000, so any offset the anchors do not hold back would
    // show.
    const auto result = stage::expressFilledPerformance (plan, {0, 1, 1000, 500}, basis);
    EXPECT_EQ (result.globalDivisor, 1u);
    EXPECT_EQ (result.timingDivisor, 1u);

    for (const auto& [id, t] : rides)
    {
        SCOPED_TRACE (id);
        const auto i = positionOf (result.expressed, id);
        const auto& row = result.rows[i];
        // 9001 and 9002 sit within the margin of each other, so both are anchored; 9003 is not.
        const bool anchor = id != 9003;
        EXPECT_EQ (row.repetitionAnchor, anchor);

        if (anchor)
        {
            EXPECT_EQ (row.timingReason, "repetition_margin_anchor");
            // An anchored ride keeps its planned onset exactly.
            EXPECT_EQ (result.expressed.events[i].onset, t);
        }
        else
        {
            EXPECT_NE (row.requestedOffset, 0);
            EXPECT_EQ (result.expressed.events[i].onset, t + row.appliedOffset);
            // rfind with position 0 checks only the start of the reason, so this asserts that the
            // reason does not begin with the anchor tag.
            EXPECT_EQ (row.timingReason.rfind ("repetition_margin_anchor", 0), std::string::npos);
        }
    }
}

TEST (ExpressionStage, FillStyleRevoicesTheExpressedFills)
{
    for (const auto& c : expressiongoldens::fillStyleCases)
    {
        SCOPED_TRACE (testing::Message() << "FILL STYLE " << c.control << ", variant " << c.variant);
        const auto plan = expressionPlan (c.variant);
        // Dynamics on and timing off, with the FILL STYLE control of the golden case.
        const auto result = expressFixture (plan, {1, 0, 500, c.control});

        expectVoices (result.expressed, beatFillId, c.beatFill);
        expectVoices (result.expressed, sectionFillId, c.sectionFill);
        expectVoices (result.expressed, chorusFillId, c.chorusFill);
        EXPECT_TRUE (result.fillStyleRejected.empty());

        // The basis keeps what the fills were planned on.
        EXPECT_EQ (result.basis.events, expressionBasis (plan).events);
    }
}

TEST (ExpressionStage, NewVariantRedrawsOnlyVariationKeyedChoices)
{
    const auto first = verseChorusFills (0);

    // The first later variant on which a fill's detail and a group's pulse phase are drawn
    // afresh.
    auto redrawn = [&first] (const TransitionPlan& plan)
    {
        // A fill detail counts as redrawn when any transition's detail differs from the one at the
        // same index in variant 0.
        bool detail = false;
        for (size_t k = 0; k < plan.transitions.size(); ++k)
            detail = detail || fillDetailOf (plan, plan.transitions[k]) != fillDetailOf (first, first.transitions[k]);

        bool phase = false;
        for (const auto& g : plan.songPlan.groups)
            phase = phase || pulsePhaseOf (plan, g.id) != pulsePhaseOf (first, g.id);

        // Both redraws must happen on the same variant, so that one comparison covers fills and
        // pulse together.
        return detail && phase;
    };

    uint64_t variant = 1;
    while (!redrawn (verseChorusFills (variant)))
    {
        // Gives up with a failure if no variant below 64 redraws both.
        ASSERT_LT (++variant, 64u);
    }

    const auto second = verseChorusFills (variant);
    const auto a = expressMaterialised (first, {1, 1, 500, 500});
    const auto b = expressMaterialised (second, {1, 1, 500, 500});
    // The transitions themselves are identical, so every difference below comes from
    // variation-keyed draws.
    ASSERT_EQ (second.transitions, first.transitions);

    const auto inA = positionsById (a.basis);
    const auto inB = positionsById (b.basis);
    const auto fillNotes = [] (const ExpressionResult& r)
    {
        // Fill notes are the referenced events with contribution 0, recorded together with their
        // instrument.
        std::set<std::pair<uint64_t, uint8_t>> notes;
        for (const auto& ref : r.basis.references)
            if (ref.contribution == 0)
                notes.emplace (ref.event, r.basis.events[positionsById (r.basis).at (ref.event)].instrument);
        return notes;
    };
    // The redrawn detail must change at least one fill note or its voice.
    EXPECT_NE (fillNotes (a), fillNotes (b));

    bool pulseMoved = false;

    for (const auto& [id, i] : inA)
    {
        const auto& e = a.basis.events[i];
        // "Drawn" events may come and go between variants: fill-owned notes other than the crash,
        // and groove hi-hats.
        const bool drawn =
            isFillOwnedEvent (id) ? e.instrument != instrument::crash1 : e.instrument == instrument::hiHat;
        const auto other = inB.find (id);

        // Only the fill details and the groove's hat details come and go.
        if (other == inB.end())
        {
            EXPECT_TRUE (drawn) << "event " << id << " only in the first";
            continue;
        }

        if (drawn)
            continue;

        SCOPED_TRACE (testing::Message() << "event " << id);
        const auto j = other->second;
        auto moved = b.expressed.events[j];
        // The onset is copied over because the pulse may move it; every other field must match.
        moved.onset = a.expressed.events[i].onset;
        EXPECT_EQ (moved, a.expressed.events[i]);
        // Rows match once the pulse-decided fields are cleared.
        EXPECT_EQ (withoutPulse (b.rows[j]), withoutPulse (a.rows[i]));

        // The direction of the pulse belongs to the capture: an unchanged phase gives the
        // same pulse.
        const auto group = a.basis.owners[i].group;
        // A group whose phase was not redrawn must keep its common offset.
        if (pulsePhaseOf (first, group) == pulsePhaseOf (second, group))
        {
            EXPECT_EQ (b.rows[j].commonUs, a.rows[i].commonUs);
        }
        else
        {
            pulseMoved = pulseMoved || b.rows[j].commonUs != a.rows[i].commonUs;
        }
    }

    for (const auto& [id, j] : inB)
    {
        if (!inA.contains (id))
        {
            // Anything only in the second variant must likewise be a fill note or a groove hi-hat.
            EXPECT_TRUE (isFillOwnedEvent (id) || b.basis.events[j].instrument == instrument::hiHat)
                << "event " << id << " only in the second";
        }
    }

    // At least one group whose phase was redrawn must actually have moved.
    EXPECT_TRUE (pulseMoved);
    // The expression policy is the same for both variants; the requests differ only in what the
    // variant keys.
    EXPECT_EQ (a.expressed.request.expressionPolicy, b.expressed.request.expressionPolicy);
    EXPECT_NE (a.expressed.request, b.expressed.request); // the variant
}

TEST (ExpressionStage, Refusals)
{
    const auto controlRange = "Expression control outside 0..1000";
    const auto notNominal = "Expression v1 requires nominal M4 single-hit basis with ordered references";
    // The verse snare sits at 5,000,000, inside the planned silence 4,900,000..5,100,000 used
    // below.
    const auto snare = grooveEventId (2, grooveLane::snare, 4);       // 5,000,000, the verse
    // Worked: a velocity of 125 plus the +3 from dynamics is 128, which is refused. A velocity of
    // 124 reaches 127, which is accepted.
    const auto chorusSnare = grooveEventId (7, grooveLane::snare, 4); // dynamics +3
    // Worked: a velocity of 3 minus 3 is 0, below 1, which is refused.
    const auto firstKick = grooveEventId (1, grooveLane::kick, 0);    // dynamics -3
    // Worked: a velocity of 114 plus the +14 from IMPACT is 128, which is refused.
    const auto chorusKick = grooveEventId (6, grooveLane::kick, 0);   // IMPACT +14

    struct Case
    {
        const char* name;
        ExpressionOptions options;
        std::function<void (TransitionPlan&, FilledPerformance&)> change;
        std::string refusal;
    };
    const auto event = [] (FilledPerformance& b, uint64_t id) -> PerformanceEvent&
    { return b.events[positionOf (b, id)]; };
    const auto none = [] (TransitionPlan&, FilledPerformance&) {};

    // Cases expecting "accepted" pin the edge just inside each refusal. The order of some pairs
    // shows which check comes first: controls before the basis, and an off-nominal onset before
    // silence.
    const Case cases[] = {
        {"TIMING control 1001", {0, 1, 1001, 500}, none, controlRange},
        {"FILL STYLE control 1001", {0, 0, 500, 1001}, none, controlRange},
        {"both controls at their top", {1, 1, 1000, 1000}, none, "accepted"},
        {"a refused control before a refused basis",
         {0, 0, 1001, 500},
         [&] (TransitionPlan&, FilledPerformance& b) { event (b, snare).onset += 1; },
         controlRange},
        {"an onset off its nominal", neutral,
         [&] (TransitionPlan&, FilledPerformance& b) { event (b, snare).onset += 1; }, notNominal},
        {"a figure", neutral,
         [&] (TransitionPlan&, FilledPerformance& b)
         {
             // A flam figure leaves the basis no longer single-hit, which is the nominal rule.
             event (b, snare).figure = eventFigure::flam;
             event (b, snare).figureId = 7;
         },
         notNominal},
        {"owner rows out of order", neutral,
         [] (TransitionPlan&, FilledPerformance& b) { std::swap (b.owners[3], b.owners[4]); }, notNominal},
        {"an owner row short", neutral, [] (TransitionPlan&, FilledPerformance& b) { b.owners.pop_back(); },
         notNominal},
        {"an off-nominal onset in planned silence", neutral,
         [&] (TransitionPlan& p, FilledPerformance& b)
         {
             // The silence is inserted at the front of the list and covers the snare at 5,000,000.
             // The off-nominal onset is still reported first.
             p.songPlan.silence.insert (p.songPlan.silence.begin(), {4'900'000, 5'100'000});
             event (b, snare).onset += 1;
         },
         notNominal},
        {"a note in planned silence", neutral,
         [] (TransitionPlan& p, FilledPerformance&) {
             p.songPlan.silence.insert (p.songPlan.silence.begin(), {4'900'000, 5'100'000});
         },
         "M4 note in planned silence"},
        {"a gate into the next fill", neutral,
         [&] (TransitionPlan&, FilledPerformance& b) { event (b, snare).duration = 2'000'001; },
         "M4 gate crosses expression ownership span"},
        {"a gate up to the next fill", neutral,
         [&] (TransitionPlan&, FilledPerformance& b) { event (b, snare).duration = 2'000'000; }, "accepted"},
        {"dynamics above 127",
         {1, 0, 500, 500},
         [&] (TransitionPlan&, FilledPerformance& b) { event (b, chorusSnare).velocity = 125; },
         "Expression velocity outside MIDI range; no clipping"},
        {"dynamics up to 127",
         {1, 0, 500, 500},
         [&] (TransitionPlan&, FilledPerformance& b) { event (b, chorusSnare).velocity = 124; },
         "accepted"},
        {"dynamics below 1",
         {1, 0, 500, 500},
         [&] (TransitionPlan&, FilledPerformance& b) { event (b, firstKick).velocity = 3; },
         "Expression velocity outside MIDI range; no clipping"},
        {"a velocity without dynamics is kept", neutral,
         [&] (TransitionPlan&, FilledPerformance& b) { event (b, chorusSnare).velocity = 127; }, "accepted"},
        {"IMPACT past 127", neutral,
         [&] (TransitionPlan& p, FilledPerformance& b)
         {
             p.songPlan.controlResponse = {controlResponseBit::impact, 500, 500, 1000};
             // With IMPACT enabled, 114 + 14 = 128, so the refusal comes from IMPACT even with
             // dynamics off.
             event (b, chorusKick).velocity = 114;
         },
         "Impact design exceeds MIDI velocity; no writer clipping"},
        {"the contract without timing", neutral,
         [] (TransitionPlan&, FilledPerformance& b)
         {
             // Two more hands on the verse snare's tick.
             b.events.push_back (drumHit (9001, instrument::crash2, articulation::crash, 5'000'000, 125'000, 90));
             b.events.push_back (drumHit (9002, instrument::ride, 8, 5'000'000, 125'000, 90));
             // Two more hands at 5,000,000 break the contract even with neutral options.
             b.owners.push_back ({9001, 1, 1, 1, 2, false});
             b.owners.push_back ({9002, 1, 1, 1, 2, false});
         },
         "Implausible simultaneous limbs"},
        {"a fill note of an unplanned transition",
         {1, 0, 500, 500},
         [] (TransitionPlan&, FilledPerformance& b) { b.references.front().transition = 12345; },
         "Expression reference missing from plan"},
        {"an owner section the plan lacks", neutral,
         [] (TransitionPlan&, FilledPerformance& b) { b.owners[0].section = 9; },
         "Expression reference missing from plan"},
        {"a sampler the pulse cannot draw with",
         {0, 1, 500, 500},
         [] (TransitionPlan& p, FilledPerformance&) { p.songPlan.request.configurationVersion = 3; },
         "Unsupported generation sampler configuration"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto plan = expressionPlan();
        auto basis = expressionBasis (plan);
        // Each case changes a fresh plan and basis, so the cases do not leak into each other.
        c.change (plan, basis);
        // Cases that expect "accepted" are those the stage must let through.
        EXPECT_EQ (refusalOf ([&] { stage::expressFilledPerformance (plan, c.options, basis); }), c.refusal);
    }
}

TEST (ExpressionStage, ControlsAreRefusedBeforeAnythingIsMaterialised)
{
    // A plan whose fill the materialiser refuses: its note runs past the landing.
    const auto song = groovePlan (verseChorusSpec (0));
    // The fill starts at 16,000,000 - 1,500,000 = 14,500,000 and lands at 4 * bar.
    const auto plan = transitionPlanOf (song, {fillInto (song, 4 * bar, 1, 4 * bar - 1'500'000)});

    // A control of 1001 is refused even though the materialiser would refuse this plan too, which
    // shows the controls are checked first.
    EXPECT_EQ (refusalOf ([&] { expressPerformance (plan, {0, 1, 1001, 500}); }), "Expression control outside 0..1000");
    EXPECT_EQ (refusalOf ([&] { expressPerformance (plan, {0, 0, 500, 1001}); }), "Expression control outside 0..1000");

    const auto inRange = refusalOf ([&] { expressPerformance (plan, {0, 1, 1000, 1000}); });
    EXPECT_NE (inRange, "Expression control outside 0..1000");
    // With controls in range, the refusal comes from the materialiser: it is neither the control
    // refusal nor "accepted".
    EXPECT_NE (inRange, "accepted");
}

// On a planner-made plan, which the frozen-plan check accepts: the section fill into the chorus.
TEST (ExpressionStage, PublicStageExpressesTheMaterialisedFills)
{
    auto song = groovePlan (verseChorusSpec (0));
    // Only the IMPACT bit is set, so the public entry is tested with IMPACT in play.
    song.controlResponse = {controlResponseBit::impact, 500, 500, 250};
    rekeySongPlan (song);

    TransitionOptions transitions;
    transitions.enabled = 1;
    transitions.crashPolicy = 1;
    const auto plan = planTransitions (song, transitions);
    // The planner makes exactly one transition here: the section fill into the chorus.
    ASSERT_EQ (plan.transitions.size(), 1u);

    // A plan changed after planning is refused before anything is expressed.
    auto stale = plan;
    // Lowering maxHits breaks the frozen plan; the refusal must be the first message the
    // frozen-plan check gives.
    stale.transitions.front().maxHits -= 1;
    EXPECT_EQ (refusalOf ([&] { expressPerformance (stale, neutral); }), verifyFrozenTransitionPlan (stale).front());

    for (const auto& options : {neutral, ExpressionOptions{1, 1, 250, 750}, everything})
    {
        SCOPED_TRACE (testing::Message() << int{options.dynamics} << int{options.timing} << " " << options.timingControl
                                         << " " << options.fillStyleControl);
        const auto result = expressPerformance (plan, options);

        // The public entry must equal materialising and then expressing.
        EXPECT_EQ (result, expressMaterialised (plan, options));
        // Repeating the call gives the same result.
        EXPECT_EQ (result, expressPerformance (plan, options));
        EXPECT_TRUE (validatePerformance (result.expressed, contractOptions).empty());
        // Expression never adds or drops events.
        EXPECT_EQ (result.expressed.events.size(), result.basis.events.size());
    }
}
