// FILL STYLE on the hand-built plan of ExpressionFixture.h: the voices against the reference
// drawn from the rules (golden/make_expression_goldens.py), the cymbal's conditions, and the
// transitions the event contract sends back.

#include "performance/expression/FillStyle.h"
#include "ExpressionFixture.h"
#include "FillVoices.h"
#include "analysis/Refusal.h"
#include "performance/EventContract.h"
#include "performance/expression/golden/ExpressionGoldens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <stdexcept>
#include <vector>

using namespace quellmarks::live;
using namespace quellmarks::live::test;

namespace
{
using expressiongoldens::Voice;

/** Everything but the fill notes' instruments and articulations is as it was. */
void expectOnlyVoicesChanged (const std::vector<PerformanceEvent>& before, const std::vector<PerformanceEvent>& after)
{
    // The sizes are checked first so that the element loop can index both vectors.
    ASSERT_EQ (before.size(), after.size());

    for (size_t i = 0; i < before.size(); ++i)
    {
        auto voiced = after[i];

        // A fill note's instrument and articulation are copied back, so these are the only
        // differences allowed.
        if (isFillNote (before[i].id))
        {
            voiced.instrument = before[i].instrument;
            voiced.articulation = before[i].articulation;
        }

        EXPECT_EQ (voiced, before[i]) << "event " << before[i].id;
    }
}
} // namespace

TEST (FillStyle, KitVoicingRunsFromSnareToFloorTom)
{
    using namespace instrument;
    // For m notes, note j's voice in order. Worked: 4 notes run snare, high tom, mid tom, floor
    // tom. 5 notes double the snare, and 6 notes triple the high tom.
    const std::vector<std::vector<uint8_t>> expected{
        {snare},
        {snare, floorTom},
        {snare, highTom, floorTom},
        {snare, highTom, midTom, floorTom},
        {snare, snare, highTom, midTom, floorTom},
        {snare, highTom, highTom, highTom, midTom, floorTom},
    };

    for (const auto& voices : expected)
    {
        const auto m = voices.size();
        SCOPED_TRACE (m);

        // Every note index of every length from 1 to 6 is checked.
        for (size_t j = 0; j < m; ++j)
            EXPECT_EQ (int{kitVoice (j, m)}, int{voices[j]}) << "note " << j;
    }
}

TEST (FillStyle, VoicesMatchTheReference)
{
    for (const auto& c : expressiongoldens::fillStyleCases)
    {
        SCOPED_TRACE (testing::Message() << "FILL STYLE " << c.control << ", variant " << c.variant);
        const auto plan = expressionPlan (c.variant);
        auto result = expressionResultOf (plan, c.control);
        // The snapshot lets the test check that nothing but the fill voices changed.
        const auto before = result;

        applyFillStyle (plan, result);

        expectVoices (result.expressed, beatFillId, c.beatFill);
        expectVoices (result.expressed, sectionFillId, c.sectionFill);
        expectVoices (result.expressed, chorusFillId, c.chorusFill);
        expectOnlyVoicesChanged (before.expressed.events, result.expressed.events);
        // FILL STYLE rewrites only the expressed events; the basis stays as it was.
        EXPECT_EQ (result.basis, before.basis);
        EXPECT_TRUE (result.fillStyleRejected.empty());
        EXPECT_EQ (validatePerformance (result.expressed, contractOptions), std::vector<std::string>{});
    }
}

TEST (FillStyle, OnlyAFillIntoADenseSectionWithoutCrashOrReturnEndsOnTheCymbal)
{
    using namespace instrument;
    // The plain four-note kit voicing: the expected voices whenever a case keeps the cymbal off.
    const std::vector<Voice> kit{{snare, 0}, {highTom, 0}, {midTom, 0}, {floorTom, 0}};

    struct Case
    {
        const char* name;
        std::function<void (TransitionPlan&, ExpressionResult&)> change;
        std::vector<Voice> chorus;
    };
    // Only the undisturbed dense-section fill without crash or return ends on crash1. Each other
    // case removes one condition and falls back to the kit.
    const Case cases[] = {
        {"as drawn",
         [] (TransitionPlan&, ExpressionResult&) {},
         {{snare, 0}, {highTom, 0}, {midTom, 0}, {crash1, articulation::crash}}},
        {"its notes referenced out of onset order",
         [] (TransitionPlan&, ExpressionResult& r) { std::ranges::reverse (r.basis.references); },
         {{snare, 0}, {highTom, 0}, {midTom, 0}, {crash1, articulation::crash}}},
        {"a return pickup",
         [] (TransitionPlan& p, ExpressionResult&) { p.transitions[2].kind = transitionKind::returnPickup; }, kit},
        {"a fill that lands with a crash", [] (TransitionPlan& p, ExpressionResult&) { p.transitions[2].crash = true; },
         kit},
        {"into a section without dense hats",
         [] (TransitionPlan& p, ExpressionResult&) { p.songPlan.sections[1].denseHat = false; }, kit},
        {"a fill of two notes",
         [] (TransitionPlan&, ExpressionResult& r)
         {
             // Drops the chorus fill's references from 1,000,000 on, leaving two. Those two take
             // the two-note voicing of snare and floor tom; the unreferenced notes stay on snare.
             std::erase_if (
                 r.basis.references, [] (const FillReference& f)
                 { return f.transition == chorusFillId && f.event >= fillNoteEventId (chorusFillId, 1'000'000); });
         },
         {{snare, 0}, {floorTom, 0}, {snare, 0}, {snare, 0}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The variant whose chorus fill draws the cymbal when nothing is changed.
        auto plan = expressionPlan (expressiongoldens::cymbalVariant);
        auto result = expressionResultOf (plan, 1000);
        c.change (plan, result);

        applyFillStyle (plan, result);
        expectVoices (result.expressed, chorusFillId, c.chorus);
    }
}

TEST (FillStyle, TheContractSendsBackOnlyTheTransitionsItRefuses)
{
    using namespace instrument;

    // A hit added beside the fills for the contract to trip over once a fill is re-voiced.
    const auto addHit = [] (ExpressionResult& r, uint64_t id, uint8_t code, uint8_t art, int64_t t)
    { r.expressed.events.push_back (drumHit (id, code, art, t, 125'000)); };

    // The only way new voices add a hand to a tick: a note a foot played. The chorus fill's
    // second note on the pedal hat beside a ride and a crash 2 holds two hands; its high tom
    // would make three.
    const auto handLimitOnChorus = [&] (ExpressionResult& r)
    {
        // The chorus note at 500,000 into the fill is moved to the pedal hat, so the tick holds a
        // foot plus the ride and crash 2.
        auto& note = r.expressed.events[positionOf (r.expressed, fillNoteEventId (chorusFillId, 500'000))];
        note.instrument = hiHat;
        note.articulation = articulation::pedalHat;
        addHit (r, 9001, ride, 8, 26'500'000);
        addHit (r, 9002, crash2, 8, 26'500'000);
    };
    // A high tom still sounding where the section fill's second note turns into one.
    const auto samePitchOnSection = [&] (ExpressionResult& r) { addHit (r, 9003, highTom, 0, 14'437'500); };

    struct Case
    {
        const char* name;
        std::function<void (ExpressionResult&)> change;
        std::vector<uint64_t> rejected;
    };
    const Case cases[] = {
        {"the hand limit on the chorus fill", handLimitOnChorus, {chorusFillId}},
        {"a same-pitch overlap on the section fill", samePitchOnSection, {sectionFillId}},
        {"both",
         [&] (ExpressionResult& r)
         {
             handLimitOnChorus (r);
             samePitchOnSection (r);
         },
         {sectionFillId, chorusFillId}},
    };

    const Voice kitBeat[] = {{snare, 0}, {floorTom, 0}};
    const Voice kitFour[] = {{snare, 0}, {highTom, 0}, {midTom, 0}, {floorTom, 0}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto plan = expressionPlan (expressiongoldens::plainVariant);
        auto result = expressionResultOf (plan, 1000);
        c.change (result);
        // Each change must still satisfy the contract before FILL STYLE, so any refusal comes from
        // the re-voicing.
        ASSERT_EQ (validatePerformance (result.expressed, contractOptions), std::vector<std::string>{});
        const auto before = result.expressed;

        applyFillStyle (plan, result);

        EXPECT_EQ (result.fillStyleRejected, c.rejected);
        EXPECT_EQ (validatePerformance (result.expressed, contractOptions), std::vector<std::string>{});
        // The beat fill is re-voiced in every case because nothing is set against it.
        expectVoices (result.expressed, beatFillId, kitBeat);

        for (const auto t : {sectionFillId, chorusFillId})
        {
            if (std::ranges::find (c.rejected, t) == c.rejected.end())
            {
                expectVoices (result.expressed, t, kitFour);
                continue;
            }

            // A rejected fill keeps every note exactly as it was before FILL STYLE.
            for (const auto id : fillNoteIds (t))
                EXPECT_EQ (eventWithId (result.expressed, id), eventWithId (before, id));
        }
    }
}

TEST (FillStyle, NeutralOrWithoutTransitionsChangesNothing)
{
    // A neutral control with transitions, then both extremes with no transitions at all.
    for (const auto& [control, withTransitions] : {std::pair{500, true}, std::pair{0, false}, std::pair{1000, false}})
    {
        SCOPED_TRACE (control);
        auto plan = expressionPlan();
        auto result = expressionResultOf (plan, static_cast<uint16_t> (control));

        if (!withTransitions)
            plan.transitions.clear();

        // Nothing is drawn, so not even a request no sampler could draw for is refused.
        plan.request.configurationVersion = 7;
        const auto before = result;
        applyFillStyle (plan, result);
        EXPECT_EQ (result, before);
    }
}

TEST (FillStyle, RefusesWhatNoMaterialisedBasisHolds)
{
    struct Case
    {
        const char* name;
        std::function<void (TransitionPlan&, ExpressionResult&)> change;
        const char* refusal; // null for std::out_of_range
    };
    const Case cases[] = {
        {"a sampler outside 1..2", [] (TransitionPlan& p, ExpressionResult&) { p.request.configurationVersion = 3; },
         "Unsupported generation sampler configuration"},
        {"a fill into a section the plan lacks",
         [] (TransitionPlan& p, ExpressionResult&)
         {
             // Identity policy 0 makes owners the fill's own id, so only the target section is
             // missing from the plan.
             p.songPlan.request.identityPolicy = 0; // legacy owners: the fill's own id, whatever its sections
             p.transitions[1].targetSection = 9;
         },
         "Expression reference missing from plan"},
        {"a fill note missing from the expressed events",
         [] (TransitionPlan&, ExpressionResult& r) { r.expressed.events.pop_back(); }, nullptr},
        {"a planned transition without notes",
         [] (TransitionPlan& p, ExpressionResult&)
         { p.transitions.push_back (plannedFill (99, 2, 2, 30'000'000, 0, 2, false, transitionKind::section)); },
         nullptr},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto plan = expressionPlan();
        auto result = expressionResultOf (plan, 1000);
        c.change (plan, result);

        // A null refusal expects std::out_of_range rather than a refusal message.
        if (c.refusal != nullptr)
            EXPECT_EQ (refusalOf ([&] { applyFillStyle (plan, result); }), c.refusal);
        else
            EXPECT_THROW (applyFillStyle (plan, result), std::out_of_range);
    }
}
