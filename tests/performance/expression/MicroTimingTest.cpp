// Micro-timing: the rounding, the repetition margin and anchors, the group pulse and the
// timing request, the fit of an offset into its span, the global divisor attempts and the
// TIMING control. Seeded and rounded values come from golden/make_expression_goldens.py;
// the hand-built results are worked out from the rules by hand.

#include "performance/expression/MicroTiming.h"
#include "ExpressionFixture.h"
#include "analysis/Refusal.h"
#include "performance/EventContract.h"
#include "performance/expression/ExpressionSpans.h"
#include "performance/expression/golden/ExpressionGoldens.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace quellmarks::live;
using namespace quellmarks::live::test;

namespace
{
// Builds a hit one thirty-second long whose articulation follows its instrument code: closed hat
// for the hi-hat, 8 for the ride, the crash articulation for every code from crash1 upward, and
// the plain drum articulation for the rest. The role defaults to main.
PerformanceEvent hit (uint64_t id, uint8_t code, int64_t nominal, uint8_t role = eventRole::main)
{
    const uint8_t art = code == instrument::hiHat    ? articulation::closedHat
                        : code == instrument::ride   ? uint8_t{8}
                        : code >= instrument::crash1 ? articulation::crash
                                                     : articulation::drum;
    auto e = drumHit (id, code, art, nominal, thirtySecondLength);
    e.role = role;
    return e;
}

/** A hit of a hand-built result and its row as the stage leaves it before the attempts. */
struct Timed
{
    PerformanceEvent event;
    // resultOf copies these bounds into the row's spanStart and spanEnd. The fit refuses any hit
    // whose unshifted onset or gate already lies outside them.
    TimeRange span;
    int64_t requestedOffset = 0;
    bool landingAnchor = false;
    bool repetitionAnchor = false;
};

// Builds a result as the stage leaves it before the divisor attempts. Timing is on, and basis and
// expressed share the fixture's request, the given end and the same events. There is one row per
// hit in input order, so row i describes basis event i and expressed event i.
ExpressionResult resultOf (const std::vector<Timed>& hits, int64_t musicalEnd)
{
    ExpressionResult result;
    result.timing = true;
    result.basis.request = expressionPlan().request;
    result.basis.musicalEnd = musicalEnd;

    for (const auto& h : hits)
    {
        result.basis.events.push_back (h.event);
        // Each row starts from newExpressionRow. Only the span, the requested offset and the two
        // anchor flags are overwritten, so applied offsets stay as newExpressionRow leaves them.
        auto row = newExpressionRow (h.event);
        row.spanStart = h.span.start;
        row.spanEnd = h.span.end;
        row.requestedOffset = h.requestedOffset;
        row.landingAnchor = h.landingAnchor;
        row.repetitionAnchor = h.repetitionAnchor;
        result.rows.push_back (row);
    }

    result.expressed.request = result.basis.request;
    result.expressed.musicalEnd = musicalEnd;
    // Expressed onsets start equal to the basis ones. runDivisorAttempts, or a test that sets
    // applied offsets by hand, must shift them to match.
    result.expressed.events = result.basis.events;
    return result;
}

// Collects the applied offsets in row order, so that a case can compare a whole result with one
// vector.
std::vector<int64_t> appliedOffsets (const ExpressionResult& result)
{
    std::vector<int64_t> offsets;

    for (const auto& row : result.rows)
        offsets.push_back (row.appliedOffset);

    return offsets;
}

void expectOnsetsFollowRows (const ExpressionResult& result)
{
    ASSERT_EQ (result.rows.size(), result.expressed.events.size());

    for (size_t i = 0; i < result.rows.size(); ++i)
    {
        const auto& e = result.expressed.events[i];
        // This invariant pairs rows and events by index, so it holds only while both keep one
        // order.
        EXPECT_EQ (e.onset, e.nominal + result.rows[i].appliedOffset) << "event " << e.id;
    }
}
} // namespace

TEST (MicroTiming, RoundingToNearestMatchesTheReference)
{
    for (const auto& c : expressiongoldens::roundingCases)
        EXPECT_EQ (roundedQuotient (c.a, c.b), c.rounded) << c.a << " / " << c.b;

    // The static_assert shows that roundedQuotient is constexpr, that it rounds halves away from
    // zero (-3/2 gives -2, 3/2 gives 2), and that it gives 0 for a zero divisor.
    static_assert (roundedQuotient (-3, 2) == -2 && roundedQuotient (3, 2) == 2 && roundedQuotient (9, 0) == 0);
}

TEST (MicroTiming, RepetitionMarginAndAnchors)
{
    for (const auto& c : expressiongoldens::marginCases)
        EXPECT_EQ (repetitionMargin (c.milliBpm), c.margin) << c.milliBpm;

    // The margin is 178,750 micro-QN at 120 BPM and 267,083 at 180 BPM, so the faster tempo widens
    // it. These two values decide every anchor case below.
    EXPECT_EQ (repetitionMargin (120'000), 178'750);
    EXPECT_EQ (repetitionMargin (180'000), 267'083);

    using namespace instrument;
    // Out of time order, as fill notes follow the groove.
    const std::vector<PerformanceEvent> hits{
        hit (1, snare, 1'250'000),      hit (2, kick, 1'100'000),    hit (3, snare, 1'000'000),
        hit (4, hiHat, 5'000'000),      hit (5, hiHat, 5'178'750),   hit (6, ride, 9'000'000),
        hit (7, ride, 9'178'751),       hit (8, crash2, 13'000'000), hit (9, crash2, 13'000'000),
        hit (10, floorTom, 20'000'000),
    };

    struct Case
    {
        uint32_t milliBpm;
        std::vector<bool> anchors;
    };
    const Case cases[] = {
        // The two snares 250,000 apart are anchors at 180 BPM only; the pair exactly one
        // margin apart is at both tempos; one micro-QN more is not at 120 BPM.
        {120'000, {false, false, false, true, true, false, false, true, true, false}},
        {180'000, {true, false, true, true, true, true, true, true, true, false}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.milliBpm);
        auto plan = expressionPlan();
        plan.request.bpm = c.milliBpm;
        ExpressionResult result;
        result.basis.events = hits;

        for (const auto& e : hits)
            result.rows.push_back (newExpressionRow (e));

        // Anchors pair hits of one instrument that lie within a margin of each other, whatever
        // their list order. The kick at 1,100,000 between the two snares is never marked. The two
        // crashes on one onset always are, and the lone floor tom never is.
        markRepetitionAnchors (plan, result);

        for (size_t i = 0; i < hits.size(); ++i)
            EXPECT_EQ (result.rows[i].repetitionAnchor, c.anchors[i]) << "event " << hits[i].id;
    }
}

TEST (MicroTiming, TimingRequestMatchesTheReference)
{
    for (const auto& c : expressiongoldens::timingRequestCases)
    {
        SCOPED_TRACE (testing::Message() << "variant " << c.variant << " group " << c.group << " at " << c.nominal
                                         << " phase " << c.gridPhase << " instrument " << int{c.instrument} << " role "
                                         << int{c.role});
        // Each golden case varies the variant, the grid phase and the tempo. It then checks the
        // group pulse, the instrument's lean in microseconds, and the micro-QN request that
        // timingRequest combines them into, each on its own.
        auto plan = expressionPlan (c.variant);
        plan.songPlan.gridPhase = c.gridPhase;
        plan.request.bpm = c.milliBpm;
        const auto e = hit (1, c.instrument, c.nominal, c.role);
        const EventOwner owner{1, c.group, c.group, c.group, 1, false};

        EXPECT_EQ (pulseOffset (plan, e, owner), c.commonUs);
        EXPECT_EQ (instrumentLeanUs (e), c.instrumentUs);
        EXPECT_EQ (timingRequest (plan, e, owner), (TimingRequest{c.commonUs, c.instrumentUs, c.requestedOffset}));
    }
}

TEST (MicroTiming, MainSnareOnAZeroPulseRequestsTwoThousand)
{
    const auto plan = expressionPlan();
    const auto snare = hit (1, instrument::snare, expressiongoldens::verseZeroPulseBeat);
    const EventOwner owner{1, 1, 1, 1, 1, false};

    // 1000 us at 120 BPM: 1000 x 120,000 / 60,000 micro-QN, about two ticks late.
    const auto request = timingRequest (plan, snare, owner);
    EXPECT_EQ (request, (TimingRequest{0, 1000, 2000}));

    // The span comes from checkPlannedSilence and the musical end is far away, so the whole 2000
    // fits. The local divisor is 1, there is no boundary constraint, and the onset moves by the
    // full request.
    auto result = resultOf ({{snare, checkPlannedSilence (plan, snare, owner), request.requestedOffset}}, 32'000'000);
    runDivisorAttempts (result);
    EXPECT_EQ (result.rows[0].appliedOffset, 2000);
    EXPECT_EQ (result.rows[0].localDivisor, 1u);
    EXPECT_EQ (result.rows[0].timingReason, "shared_pulse_and_role");
    EXPECT_EQ (result.rows[0].boundaryConstraint, "");
    EXPECT_EQ (result.expressed.events[0].onset, expressiongoldens::verseZeroPulseBeat + 2000);
}

TEST (MicroTiming, PulseRefusals)
{
    const auto e = hit (1, instrument::snare, 1'000'000);

    auto sampler = expressionPlan();
    // With the song plan's configuration version set to 3, pulseOffset refuses with the message
    // below.
    sampler.songPlan.request.configurationVersion = 3;
    EXPECT_EQ (refusalOf (
                   [&] {
                       pulseOffset (sampler, e, {1, 1, 1, 1, 1, false});
                   }),
               "Unsupported generation sampler configuration");

    const auto plan = expressionPlan();
    // With 9 in its fourth field, the owner has no group choice in the fixture plan, so
    // timingRequest refuses.
    EXPECT_EQ (refusalOf ([&] { timingRequest (plan, e, {1, 1, 1, 9, 1, false}); }), "group choice owner missing");
}

TEST (MicroTiming, FitTimingOffsetMatchesTheReference)
{
    // Each golden case fixes a nominal onset and gate, a span and a request. It expects the
    // offset, the local divisor and the boundary constraint that the reference chose.
    for (const auto& c : expressiongoldens::fitCases)
    {
        SCOPED_TRACE (c.name);
        const auto e = drumHit (1, instrument::snare, articulation::drum, c.nominal, c.duration);
        EXPECT_EQ (fitTimingOffset (e, {c.spanStart, c.spanEnd}, c.request),
                   (TimingFit{c.offset, c.divisor, c.constraint}));
    }
}

TEST (MicroTiming, FitTimingOffsetRefusesWhatCannotHoldTheEventUnmoved)
{
    const auto gate = thirtySecondLength;
    struct Case
    {
        const char* name;
        int64_t nominal;
        int64_t duration;
        TimeRange span;
        int64_t request;
    };
    // Every case breaks one precondition: a span that starts before zero, is empty or runs past
    // the last MIDI tick, a request beyond the accepted magnitude, a zero gate, or an unshifted
    // onset or gate outside the span. In the last case the raw gate ends 300 micro-QN inside the
    // span, and only its tick rounding carries it past the end.
    const Case cases[] = {
        {"span before the capture", 0, gate, {-1, 4'000'000}, 0},
        {"empty span", 0, gate, {4'000'000, 4'000'000}, 0},
        {"span past the last MIDI tick", 0, gate, {0, maxMidiTime + 1}, 0},
        {"request too late", 1'000'000, gate, {0, 4'000'000}, 178'956'972},
        {"request too early", 1'000'000, gate, {0, 4'000'000}, -178'956'972},
        {"no gate", 1'000'000, 0, {0, 4'000'000}, 0},
        {"onset before the span", 999'999, gate, {1'000'000, 4'000'000}, 0},
        {"onset at the span end", 4'000'000, gate, {0, 4'000'000}, 0},
        {"gate past the span end", 3'900'000, gate, {0, 4'000'000}, 0},
        {"gate ticks past an end off the grid", 3'875'600, gate, {0, 4'000'900}, -1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto e = drumHit (1, instrument::snare, articulation::drum, c.nominal, c.duration);
        EXPECT_EQ (refusalOf ([&] { fitTimingOffset (e, c.span, c.request); }), "Invalid nominal timing span/request");
    }

    // The largest requests are accepted, and an event filling its span stays where it is.
    const auto e = drumHit (1, instrument::snare, articulation::drum, 1'000'000, gate);
    // 178,956,971 is the largest magnitude accepted in either direction. Late, the whole request
    // fits inside the 400,000,000 span. Early, it would carry the onset far before the span start
    // at 0, and the fit gives 0 rather than moving the hit part of the way.
    EXPECT_EQ (fitTimingOffset (e, {0, 400'000'000}, 178'956'971).offset, 178'956'971);
    EXPECT_EQ (fitTimingOffset (e, {0, 400'000'000}, -178'956'971).offset, 0);
    // The span is exactly one gate long from the onset, so this shows the gate is 125,000
    // micro-QN. Any late shift crosses the span end, so the fit abstains with divisor 0 and names
    // the raw overrun.
    EXPECT_EQ (fitTimingOffset (e, {1'000'000, 1'125'000}, 2000), (TimingFit{0, 0, "raw_after_span_end"}));
}

TEST (MicroTiming, FixtureTimingPassesTheContractAtTheFirstAttempt)
{
    const auto plan = expressionPlan();
    // At control 500 the fixture must pass the contract with divisor 1, which leaves a single
    // attempt that lists no failures.
    const auto result = timedFixture (plan, 500);

    ASSERT_EQ (result.attempts.size(), 1u);
    EXPECT_EQ (result.attempts[0], (ExpressionAttempt{1, {}}));
    EXPECT_EQ (result.globalDivisor, 1u);
    expectOnsetsFollowRows (result);

    size_t landings = 0;
    size_t whole = 0;

    for (size_t i = 0; i < result.rows.size(); ++i)
    {
        const auto& row = result.rows[i];
        const auto& e = result.basis.events[i];
        const TimeRange span{row.spanStart, row.spanEnd};
        SCOPED_TRACE (testing::Message() << "event " << e.id);

        // Whatever the reason, the applied offset must keep the hit representable in ticks inside
        // its span.
        EXPECT_TRUE (isTickRepresentable (e, row.appliedOffset, span));
        EXPECT_FALSE (row.repetitionAnchor);

        if (row.landingAnchor)
        {
            ++landings;
            EXPECT_EQ (row.timingReason, "planned_landing_anchor");
            EXPECT_EQ (row.appliedOffset, 0);
            continue;
        }

        // Rows whose request was applied whole are counted here. The check below needs more than
        // half of all rows to be like this.
        if (row.timingReason == "shared_pulse_and_role")
        {
            ++whole;
            EXPECT_EQ (row.appliedOffset, row.requestedOffset);
            EXPECT_EQ (row.localDivisor, 1u);
            EXPECT_EQ (row.boundaryConstraint, "");
            continue;
        }

        // Only hits on the start of their span (the capture start, a fill's start) are held
        // back, and only when they lean early.
        EXPECT_EQ (e.nominal, row.spanStart);
        EXPECT_LT (row.requestedOffset, 0);
        EXPECT_EQ (row.boundaryConstraint, "raw_before_span_start");
        EXPECT_EQ (row.appliedOffset, 0);
        EXPECT_EQ (row.timingReason, row.localDivisor == 0 ? "boundary_abstain" : "boundary_reduce");
    }

    // Each fill's landing kick and hat, and the section fill's crash in place of its hat.
    EXPECT_EQ (landings, 6u);
    EXPECT_GT (whole, result.rows.size() / 2);

    // The verse's pulse at the capture start leans early (the reference's -750 us): the
    // first kick cannot follow it.
    const auto& first = result.rows[positionOf (result.basis, grooveEventId (1, grooveLane::kick, 0))];
    // The reference's -750 us at 120 BPM doubles to -1500 micro-QN. The kick sits on the span
    // start, so any early offset would move it before the span, and the fit abstains with divisor
    // 0.
    EXPECT_EQ (first.requestedOffset, -1500);
    EXPECT_EQ (first.timingReason, "boundary_abstain");
    EXPECT_EQ (first.localDivisor, 0u);
}

TEST (MicroTiming, ContractFailureDividesEveryOffset)
{
    using namespace instrument;
    const TimeRange bar1{0, 4'000'000};

    // The snare's request lands it on the tick of the hat and the crash: three hands at once.
    // Half of it does not.
    auto result = resultOf (
        {
            {hit (1, snare, 1'000'000), bar1, 2084},
            {hit (2, hiHat, 1'002'084, eventRole::accent), bar1, 0},
            {hit (3, crash1, 1'002'084, eventRole::accent), bar1, 1500, true},
            {hit (4, snare, 3'874'000), bar1, 4000},
            {hit (5, kick, 2'000'000), bar1, 1500, false, true},
            {hit (6, floorTom, 3'875'000), bar1, 1000},
        },
        4'000'000);

    // With divisor 2, every request that is not an anchor is halved before the local fit. The
    // snare's 2084 becomes 1042, which lands it 1042 micro-QN short of the hat and crash and
    // clears the limbs check.
    runDivisorAttempts (result);

    ASSERT_EQ (result.attempts.size(), 2u);
    EXPECT_EQ (result.attempts[0], (ExpressionAttempt{1, {"Implausible simultaneous limbs"}}));
    EXPECT_EQ (result.attempts[1], (ExpressionAttempt{2, {}}));
    EXPECT_EQ (result.globalDivisor, 2u);
    expectOnsetsFollowRows (result);

    struct Expected
    {
        int64_t offset;
        uint32_t divisor;
        const char* constraint;
        const char* reason;
    };
    // The anchors stay at 0 and get no global suffix. The second snare's 4000 halves to 2000, but
    // its gate ends at 3,999,000, only 1000 before the bar end, so a local divisor of 2 brings it
    // to 1000. The floor tom's gate already ends on the bar end, so even 500 is too late and it
    // abstains.
    const Expected expected[] = {
        {1042, 1, "", "shared_pulse_and_role;global_coordination_reduce"},
        {0, 1, "", "shared_pulse_and_role;global_coordination_reduce"},
        {0, 1, "", "planned_landing_anchor"},
        {1000, 2, "raw_after_span_end", "boundary_reduce;global_coordination_reduce"},
        {0, 1, "", "repetition_margin_anchor"},
        {0, 0, "raw_after_span_end", "boundary_abstain;global_coordination_reduce"},
    };

    for (size_t i = 0; i < result.rows.size(); ++i)
    {
        SCOPED_TRACE (testing::Message() << "event " << result.rows[i].id);
        const auto& row = result.rows[i];
        EXPECT_EQ (row.appliedOffset, expected[i].offset);
        EXPECT_EQ (row.localDivisor, expected[i].divisor);
        EXPECT_EQ (row.boundaryConstraint, expected[i].constraint);
        EXPECT_EQ (row.timingReason, expected[i].reason);
    }
}

TEST (MicroTiming, ContractFailureWithoutAnyOffsetIsRefused)
{
    using namespace instrument;
    const TimeRange bar1{0, 4'000'000};
    auto result = resultOf (
        {
            {hit (1, snare, 1'000'000), bar1, 0},
            {hit (2, hiHat, 1'000'000, eventRole::accent), bar1, 0},
            {hit (3, crash1, 1'000'000, eventRole::accent), bar1, 0},
        },
        4'000'000);

    // Every offset is already zero, so no divisor can separate the three hits on one onset. The
    // attempts run out and the stage refuses.
    EXPECT_EQ (refusalOf ([&] { runDivisorAttempts (result); }), "Implausible simultaneous limbs");
    ASSERT_EQ (result.attempts.size(), 5u);
    // Five attempts are recorded, and the last uses divisor 0.
    EXPECT_EQ (result.attempts.back().divisor, 0u);
}

TEST (MicroTiming, TimingControlScalesWhatWasApplied)
{
    using namespace instrument;
    const auto plan = expressionPlan();
    const TimeRange twoBars{0, 8'000'000};

    // After the attempts: offsets, anchors and spans as the attempts left them.
    const std::vector<Timed> hits{
        {hit (1, kick, 4'000'000), twoBars},                      // beat 1
        {hit (2, snare, 5'000'000), twoBars},                     // beat 2
        {hit (3, hiHat, 6'000'000, eventRole::accent), twoBars},  // beat 3
        {hit (4, snare, 7'871'000), twoBars},                     // near the span's end
        {hit (5, kick, 7'000'000), twoBars, 0, true},             // a landing anchor
        {hit (6, hiHat, 4'500'000, eventRole::support), twoBars}, // off the beat
        {hit (7, kick, 2'000'000), twoBars},                      // beat 3 of the first bar
        {hit (8, ride, 3'000'000), twoBars, 0, false, true},      // a repetition anchor
    };
    // These are the offsets as the attempts left them. Hits 5 and 8 are anchors and keep 300 and
    // -400 at every control.
    const std::vector<int64_t> applied{1000, 2000, -500, 2000, 300, -1001, 700, -400};

    struct Case
    {
        uint16_t control;
        std::vector<int64_t> offsets;
    };
    // Up to 500, every offset that is not an anchor scales by control/500, with halves rounded
    // away from zero. At 250, -1001 becomes -500.5 and then -501; at 499, 700 becomes 698.6 and
    // then 699. Above 500 only hits off beats 1 and 3 grow, linearly up to three times at 1000:
    // 2000 becomes 4000 at 750 and 6000 at 1000. Hits 1, 3 and 7, which sit on those beats, keep
    // their offsets.
    const Case cases[] = {
        {0, {0, 0, 0, 0, 300, 0, 0, -400}},
        {250, {500, 1000, -250, 1000, 300, -501, 350, -400}},
        {499, {998, 1996, -499, 1996, 300, -999, 699, -400}},
        {500, applied},
        {750, {1000, 4000, -500, 4000, 300, -2002, 700, -400}},
        // Tripled off the beats, except where half the change is all the span takes.
        {1000, {1000, 6000, -500, 4000, 300, -3003, 700, -400}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.control);
        auto result = resultOf (hits, 8'000'000);
        result.timingControl = c.control;

        for (size_t i = 0; i < hits.size(); ++i)
        {
            result.rows[i].appliedOffset = applied[i];
            result.rows[i].timingReason = "shared_pulse_and_role";
            result.expressed.events[i].onset += applied[i];
        }

        // Hit 4's gate ends at 7,996,000, 4000 before the span end. At control 1000 its tripled
        // 6000 does not fit, so it takes half the change and gets 4000.
        applyTimingControl (plan, result);

        EXPECT_EQ (appliedOffsets (result), c.offsets);
        EXPECT_EQ (result.timingDivisor, 1u);
        expectOnsetsFollowRows (result);

        for (size_t i = 0; i < hits.size(); ++i)
        {
            const bool changed = c.offsets[i] != applied[i];
            // The control's suffix is added only to rows whose offset it changed. Control 500 and
            // the two anchors leave every reason as it was.
            EXPECT_EQ (result.rows[i].timingReason,
                       changed ? "shared_pulse_and_role;timing_control_v1" : "shared_pulse_and_role")
                << "event " << hits[i].event.id;
        }
    }
}

TEST (MicroTiming, TimingControlKeepsTheContract)
{
    using namespace instrument;
    const auto plan = expressionPlan();
    const TimeRange bar1{0, 4'000'000};

    // Tripled, the snare meets the hat and the crash on one tick; half the change does not.
    auto result = resultOf (
        {
            {hit (1, snare, 1'000'000), bar1},
            {hit (2, hiHat, 1'002'100, eventRole::accent), bar1},
            {hit (3, crash1, 1'002'100, eventRole::accent), bar1},
        },
        4'000'000);
    // Tripling 700 gives 2100, which lands the snare on 1,002,100 with the hat and the crash. With
    // timingDivisor 2 it takes half the change instead: 700 + 1400 / 2 = 1400.
    result.rows[0].appliedOffset = 700;
    result.expressed.events[0].onset += 700;
    result.timingControl = 1000;

    applyTimingControl (plan, result);
    EXPECT_EQ (result.timingDivisor, 2u);
    EXPECT_EQ (appliedOffsets (result), (std::vector<int64_t>{1400, 0, 0}));
    expectOnsetsFollowRows (result);

    // Offsets the contract already refuses cannot be a reference.
    auto refused = resultOf (
        {
            {hit (1, snare, 1'000'000), bar1},
            {hit (2, hiHat, 1'000'000, eventRole::accent), bar1},
            {hit (3, crash1, 1'000'000, eventRole::accent), bar1},
        },
        4'000'000);
    refused.timingControl = 0;
    // These offsets already fail the limbs check before any scaling, so applyTimingControl throws
    // even at control 0.
    EXPECT_THROW (applyTimingControl (plan, refused), std::logic_error);

    // Without timing the control is not applied at all.
    refused.timing = false;
    EXPECT_NO_THROW (applyTimingControl (plan, refused));
    EXPECT_EQ (refused.timingDivisor, 1u);
}

TEST (MicroTiming, TimingControlOnTheFixture)
{
    const auto plan = expressionPlan();
    // The reference is the fixture at control 500, and the control leaves its offsets as they are.
    const auto reference = timedFixture (plan, 500);

    for (const uint16_t control : {0, 500, 1000})
    {
        SCOPED_TRACE (control);
        auto result = timedFixture (plan, control);
        applyTimingControl (plan, result);

        EXPECT_EQ (result.timingDivisor, 1u);
        EXPECT_EQ (result.attempts, reference.attempts);
        expectOnsetsFollowRows (result);

        for (size_t i = 0; i < result.rows.size(); ++i)
        {
            const auto& row = result.rows[i];
            const auto& before = reference.rows[i];
            const auto& e = result.expressed.events[i];
            SCOPED_TRACE (testing::Message() << "event " << e.id);

            // Nominal onsets on multiples of 2,000,000 micro-QN count as beats 1 and 3. Above 500,
            // these hits and the landing anchors keep their offsets while all other hits triple.
            const bool beatOneOrThree = e.nominal % 2'000'000 == 0;
            const auto expected = control == 500                        ? before.appliedOffset
                                  : control == 0                        ? 0
                                  : row.landingAnchor || beatOneOrThree ? before.appliedOffset
                                                                        : 3 * before.appliedOffset;
            EXPECT_EQ (row.appliedOffset, expected);
            // A reason gains the control's suffix only when the control changed the offset.
            EXPECT_EQ (row.timingReason, expected == before.appliedOffset ? before.timingReason
                                                                          : before.timingReason + ";timing_control_v1");

            if (row.landingAnchor)
            {
                EXPECT_EQ (row.appliedOffset, 0);
            }
        }
    }
}
