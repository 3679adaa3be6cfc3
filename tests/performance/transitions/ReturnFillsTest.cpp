// The return-v2 and continuity-v3 routes on the plans of ReturnFixture.h: the one pickup of
// a break into an active chorus with every field the route gives it; the terminal-v1
// counterfactual; a table of one-change variants each refusing the pickup at one of its
// seven checks, through the route where the standard planner lets the boundary through and
// on the boundary itself otherwise; spacing and budget at their edges; the continuity merge;
// and the restored project whose SPACE holds lean on the continuity windows.

#include "ReturnFixture.h"

#include "../../analysis/Refusal.h"
#include "performance/plan/PerformanceKeys.h"
#include "performance/plan/QuietOrchestration.h"
#include "performance/plan/SongPlanValidator.h"
#include "performance/plan/SpaceBarPlan.h"
#include "performance/transitions/StandardTransitions.h"
#include "performance/transitions/TransitionPlanning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace quellmarks::live;
using namespace quellmarks::live::test;

namespace
{
// Exercises the return and continuity planning routes on fixture plans from returnPlan and
// compares them with the ordinary planner run on the counterfactual that makeV1Counterfactual
// derives. The return route keeps the ordinary plan, adds a pickup fill at returnBoundary when
// every check passes, and otherwise appends to the refused break decision a note naming the
// failing check. checkReturnPickup runs those checks directly on a plan, the fills already present
// and one refused decision. The continuity route merges the standard fills of the plan itself into
// that result, dropping those that clash. The helpers look up decisions and fills by id and count
// pickups by reason prefix.
constexpr uint64_t breakPhrase = 6; // the break's last phrase, which ends at the boundary

// Must match verbatim on both the pickup fill and its decision; returnPickups recognises pickups
// by this text's prefix.
const char* const pickupReason = "return-v2: strict observed rhythmic pickup into established groove; existing "
                                 "short snare/ownership and next-bar landing, no crash";
// Sits between an ordinary refusal reason and the failing check's note, so a refused reason reads
// ordinary reason, entry, note.
const char* const entry = "; return-v2 entry: ";
// Reason given to a standard decision that the continuity merge deselects.
const char* const continuityText = "continuity-v3: existing qualified transition priority/spacing/budget";

// The first decision with the phrase wins; throwing instead of returning end makes a missing
// phrase fail the test rather than dereference past the vector.
const TransitionDecision& decisionFor (const TransitionPlan& plan, uint64_t phrase)
{
    const auto d = std::find_if (plan.decisions.begin(), plan.decisions.end(),
                                 [phrase] (const TransitionDecision& x) { return x.phrase == phrase; });
    if (d == plan.decisions.end())
        throw std::logic_error ("no such decision");
    return *d;
}

// Returns nullptr when no fill has the id; callers assert before dereferencing.
const PlannedTransition* transitionWithId (const TransitionPlan& plan, uint64_t id)
{
    const auto t = std::find_if (plan.transitions.begin(), plan.transitions.end(),
                                 [id] (const PlannedTransition& x) { return x.id == id; });
    return t == plan.transitions.end() ? nullptr : &*t;
}

// Counts by the return-v2: reason prefix, so any pickup whose reason loses that prefix is no
// longer counted.
size_t returnPickups (const TransitionPlan& plan)
{
    return static_cast<size_t> (std::count_if (plan.transitions.begin(), plan.transitions.end(),
                                               [] (const PlannedTransition& t)
                                               { return t.reason.starts_with ("return-v2:"); }));
}

// Wraps an edit of one planner section as a PlannerChange on the inputs' model; index is used
// unchecked with operator[], so it must name an existing section.
PlannerChange onReturnSection (size_t index, std::function<void (PlanSection&)> change)
{
    return [index, change] (PlannerInputs& in) { change (in.model.plan.sections[index]); };
}
} // namespace

TEST (ReturnFills, AStrictPickupIntoTheChorusGetsOneReturnFill)
{
    const auto songPlan = returnPlan();
    ASSERT_EQ (validateSongPlan (songPlan), std::vector<std::string>{});
    const auto options = standardOptions();
    const auto plan = planReturnFills (songPlan, options);

    // Equal results show that planTransitions sends this plan down the return route.
    EXPECT_EQ (planTransitions (songPlan, options), plan) << "rhythm policy 2 takes the return route";
    ASSERT_EQ (returnPickups (plan), 1u);

    const auto* landingBar = songPlan.barStartingAt (returnBoundary);
    ASSERT_NE (landingBar, nullptr);
    PlannedTransition expected;
    // The pickup takes the break's last phrase as id and source, and links section 3 to section 4.
    expected.id = breakPhrase;
    expected.sourcePhrase = breakPhrase;
    expected.targetPhrase = 7;
    expected.sourceSection = 3;
    expected.targetSection = 4;
    // The fill starts at 127*m and lands at returnBoundary, whose bar covers 128*m to 132*m as
    // asserted below.
    expected.fillStart = 127 * m;
    expected.landing = returnBoundary;
    expected.family = 0;
    expected.ownedInstruments = 118;
    expected.maxHits = 3;
    expected.maxHands = 1;
    expected.retainKick = true;
    expected.landingBar = landingBar->coverage;
    // Instrument keys are the landing bar's id times 256 plus an offset: for a bar id of 10, kick
    // is 2,561 and hat 2,625.
    expected.kick = landingBar->id * 256 + 1;
    expected.hat = landingBar->id * 256 + 65;
    expected.crash = false;
    expected.reason = pickupReason;
    expected.kind = transitionKind::section;
    ASSERT_NE (transitionWithId (plan, breakPhrase), nullptr);
    EXPECT_EQ (*transitionWithId (plan, breakPhrase), expected);
    EXPECT_EQ (landingBar->coverage, (TimeRange{128 * m, 132 * m}));

    const auto& answered = decisionFor (plan, breakPhrase);
    EXPECT_TRUE (answered.selected);
    EXPECT_EQ (answered.reason, pickupReason);

    // The rest is the terminal-v1 plan, with notes only on the boundaries it refused for
    // their foundation or a planned silence.
    const auto ordinary = planTransitions (makeV1Counterfactual (songPlan), options);
    auto others = plan.transitions;
    std::erase_if (others, [] (const PlannedTransition& t) { return t.id == breakPhrase; });
    // With the pickup removed by id, exactly the ordinary fills remain in order, so the route
    // changes no other fill.
    EXPECT_EQ (others, ordinary.transitions);

    // Same count and order, so decisions can be paired by index.
    ASSERT_EQ (plan.decisions.size(), ordinary.decisions.size());
    for (size_t i = 0; i < plan.decisions.size(); ++i)
    {
        const auto& before = ordinary.decisions[i];
        const auto& after = plan.decisions[i];
        SCOPED_TRACE (before.phrase);

        // The break decision was an ordinary foundation-v1 refusal, and is now selected as checked
        // above; selected decisions and other refusals are copied; any other foundation-v1 refusal
        // gets the entry text with the break-to-active note.
        if (before.phrase == breakPhrase)
            EXPECT_NE (before.reason.find ("foundation-v1"), std::string::npos) << before.reason;
        else if (before.selected || before.reason.find ("foundation-v1") == std::string::npos)
            EXPECT_EQ (after, before) << "selected or otherwise refused: untouched";
        else
            EXPECT_EQ (after.reason, before.reason + entry + "not a qualified break-to-active section boundary");
    }

    // The V2 plan is what is performed.
    EXPECT_EQ (plan.songPlan, songPlan);
    // The head is recomputed from song and options, not copied from the song's request.
    EXPECT_EQ (plan.request, transitionRequestHead (songPlan, options));
    EXPECT_EQ (plan.options, options);
    // The fingerprint is the plan's own encoding, and verification below accepts the whole result.
    EXPECT_EQ (plan.structuralFingerprint, encodeTransitionPlan (plan));
    EXPECT_TRUE (std::is_sorted (plan.transitions.begin(), plan.transitions.end(),
                                 [] (const PlannedTransition& a, const PlannedTransition& b)
                                 { return a.landing < b.landing; }));
    EXPECT_EQ (verifyFrozenTransitionPlan (plan), std::vector<std::string>{});

    // Without fills nothing is considered: the refusals stay as the ordinary route wrote them.
    const auto disabled = planReturnFills (songPlan, standardOptions (0, 0));
    // Compared with the ordinary route under the same disabled options, so a note appended without
    // fills would show.
    EXPECT_EQ (disabled.decisions, planTransitions (makeV1Counterfactual (songPlan), standardOptions (0, 0)).decisions);
    EXPECT_EQ (disabled.request, songPlan.request);
    EXPECT_TRUE (disabled.transitions.empty());
}

TEST (ReturnFills, TheCounterfactualIsTheTerminalPlanKeyedAsSuch)
{
    const auto songPlan = returnPlan();
    const auto v1 = makeV1Counterfactual (songPlan);

    // The counterfactual demotes the rhythm policy to 1, turns the return basis into its windows,
    // and empties all three return fields.
    EXPECT_EQ (v1.foundation.rhythmPolicy, 1);
    EXPECT_EQ (v1.foundation.windows, songPlan.foundation.returnBasis);
    EXPECT_TRUE (v1.foundation.returnBasis.empty() && v1.foundation.returnProbes.empty() &&
                 v1.foundation.returnDecisions.empty());
    // Both keys are recomputed for the new evidence, so the structural fingerprint no longer
    // matches the source plan's.
    EXPECT_EQ (v1.request.performancePolicy, performanceBindingKey (v1));
    EXPECT_EQ (v1.structuralFingerprint, songPlanKey (v1));
    EXPECT_NE (v1.structuralFingerprint, songPlan.structuralFingerprint);
    EXPECT_EQ (validateSongPlan (v1), std::vector<std::string>{});

    // Copying the three changed parts onto the original must give the counterfactual exactly.
    auto others = songPlan;
    others.foundation = v1.foundation;
    others.request = v1.request;
    others.structuralFingerprint = v1.structuralFingerprint;
    EXPECT_EQ (others, v1) << "only the evidence and the keys change";

    // Rhythm policies 0, 1 and 3 are each refused with the same message by both the counterfactual
    // and the return route.
    for (const uint8_t policy : {0, 1, 3})
    {
        SCOPED_TRACE (int (policy));
        auto other = songPlan;
        other.foundation.rhythmPolicy = policy;
        EXPECT_EQ (refusalOf ([&] { makeV1Counterfactual (other); }), "Expected V2 counterfactual source");
        EXPECT_EQ (refusalOf ([&] { planReturnFills (other, standardOptions()); }),
                   "Expected V2 counterfactual source");
    }
}

TEST (ReturnFills, EachCheckRefusesWithItsNote)
{
    // Changes that let the ordinary route reach the boundary's foundation or silence check,
    // so the route itself considers the pickup.
    struct Variant
    {
        const char* name;
        ReturnEvidence evidence;
        PlannerChange track;
        const char* note;
    };

    // Each name starts with the number of the check it reaches; a variant changes either the
    // fixture evidence or the planner inputs.
    const Variant variants[] = {
        {"1: the chorus at 0.44",
         {},
         onReturnSection (3, [] (PlanSection& s) { s.intensity = 0.44f; }),
         "not a qualified break-to-active section boundary"},
        {"1: a bridge, not a break",
         {},
         onReturnSection (2, [] (PlanSection& s) { s.type = "bridge"; }),
         "not a qualified break-to-active section boundary"},
        {"1: a break into a break",
         {},
         onReturnSection (3, [] (PlanSection& s) { s.type = "break"; }),
         "not a qualified break-to-active section boundary"},
        {"3: no strict probe",
         {.strictProbes = {}},
         {},
         "no strict fresh pickup attacks after previously established groove"},
        {"3: the strict probe a beat early",
         {.strictProbes = {126 * m}},
         {},
         "no strict fresh pickup attacks after previously established groove"},
        {"3: no groove established before the break",
         {.basisWithheld = {{0, 132 * m}}},
         {},
         "no strict fresh pickup attacks after previously established groove"},
        {"4: planned silence in the landing bar",
         {},
         [] (PlannerInputs& in) {
             // The silence lies inside the landing bar, 128*m to 132*m.
             in.options.silences = {{129 * m, 130 * m}};
         },
         "planned silence in actual fill/landing window"},
        {"5: the returned groove stops inside the landing bar",
         {.returnWithheld = {{96 * m, 128 * m}, {130 * m, 140 * m}}},
         {},
         "missing full valid landing/foundation or common-lattice host boundary"},
    };

    for (const auto& v : variants)
    {
        SCOPED_TRACE (v.name);
        const auto songPlan = returnPlan (v.evidence, v.track);
        ASSERT_EQ (validateSongPlan (songPlan), std::vector<std::string>{});
        const auto plan = planReturnFills (songPlan, standardOptions());
        // The ordinary plan is the reference for both the unselected decision and the unchanged
        // fills.
        const auto ordinary = planTransitions (makeV1Counterfactual (songPlan), standardOptions());

        EXPECT_EQ (returnPickups (plan), 0u);
        const auto& before = decisionFor (ordinary, breakPhrase);
        EXPECT_FALSE (before.selected);
        // The ordinary reason is kept and only extended by entry and the variant's note.
        EXPECT_EQ (decisionFor (plan, breakPhrase).reason, before.reason + entry + v.note);
        EXPECT_EQ (plan.transitions, ordinary.transitions);
    }

    // The same checks on the boundary itself, one change each, for those the ordinary route
    // never lets through (a quality refusal, a crowded neighbourhood, a partial bar).
    const auto songPlan = returnPlan();
    // The refused decision that checkReturnPickup is asked to answer, at the break phrase and
    // returnBoundary.
    const TransitionDecision refused{breakPhrase, returnBoundary, false, "foundation-v1: refused"};
    const auto noteOf = [&refused] (const SongPlan& plan, const std::vector<PlannedTransition>& present)
    {
        // Exactly one of pickup and note is set for every call, checked here before the note is
        // returned.
        const auto check = quellmarks::live::detail::checkReturnPickup (plan, present, refused);
        EXPECT_EQ (check.pickup.has_value(), check.note.empty());
        return check.note;
    };
    // Each present fill is one m long and ends at its landing.
    const auto fillAt = [] (uint64_t id, int64_t landing)
    {
        PlannedTransition t;
        t.id = id;
        t.landing = landing;
        t.fillStart = landing - m;
        return t;
    };
    const auto changed = [&songPlan] (const std::function<void (SongPlan&)>& change)
    {
        auto plan = songPlan;
        change (plan);
        return plan;
    };

    // The unchanged plan passes, which shows as an empty note.
    EXPECT_EQ (noteOf (songPlan, {}), "");
    EXPECT_EQ (noteOf (changed ([] (SongPlan& p) { p.sections[3].intensity = 0.44f; }), {}),
               "not a qualified break-to-active section boundary");
    // Quiet metadata of 2 reaches the quality check, which the ordinary route fails before the
    // variant table could reach it.
    EXPECT_EQ (noteOf (changed ([] (SongPlan& p) { p.analysisMetadata.quiet = 2; }), {}),
               "quality/alignment refusal retained");
    EXPECT_EQ (noteOf (changed ([] (SongPlan& p) { p.foundation.returnProbes.clear(); }), {}),
               "no strict fresh pickup attacks after previously established groove");
    EXPECT_EQ (noteOf (changed (
                           [] (SongPlan& p) {
                               // The silence falls inside the fill itself, before the landing bar.
                               p.silence = {{127 * m + 500'000, 128 * m}};
                           }),
                       {}),
               "planned silence in actual fill/landing window");
    // A grid phase of 1*m moves the bar lines off the common lattice at the boundary.
    EXPECT_EQ (noteOf (changed ([] (SongPlan& p) { p.gridPhase = 1 * m; }), {}),
               "missing full valid landing/foundation or common-lattice host boundary");
    // A section fill landing at 96*m + 1 is just inside 32*m of returnBoundary at 128*m, which is
    // too close.
    EXPECT_EQ (noteOf (songPlan, {fillAt (3, 96 * m + 1)}), "reserved fill priority/spacing or eight-bar total budget");
    EXPECT_EQ (noteOf (changed (
                           [] (SongPlan& p)
                           {
                               // Marking the bar that starts at the boundary partial leaves the
                               // landing without complete ownership.
                               for (auto& b : p.bars)
                                   if (b.origin == returnBoundary)
                                       b.partial = true;
                           }),
                       {}),
               "missing complete approach/landing ownership");
    EXPECT_EQ (noteOf (changed (
                           [] (SongPlan& p)
                           {
                               // A phrase starting one unit after the boundary no longer owns the
                               // landing.
                               for (auto& phrase : p.phrases)
                                   if (phrase.window.start == returnBoundary)
                                       phrase.window.start += 1;
                           }),
                       {}),
               "missing complete approach/landing ownership");
}

TEST (ReturnFills, SpacingAndBudgetAtTheirEdges)
{
    const auto songPlan = returnPlan();
    const TransitionDecision refused{breakPhrase, returnBoundary, false, "foundation-v1: refused"};
    // Builds one-m fills from id and landing pairs and reports only whether the pickup is
    // admitted.
    const auto admits = [&] (std::vector<std::pair<uint64_t, int64_t>> fills)
    {
        std::vector<PlannedTransition> present;
        for (const auto& [id, landing] : fills)
        {
            PlannedTransition t;
            t.id = id;
            t.landing = landing;
            t.fillStart = landing - m;
            present.push_back (t);
        }
        return quellmarks::live::detail::checkReturnPickup (songPlan, present, refused).pickup.has_value();
    };

    const auto h = returnBoundary;
    const auto periodic = periodicTransitionIdBase;
    // Section-fill ids need 32,000,000 on each side, and exactly that distance is admitted.
    EXPECT_FALSE (admits ({{3, h - 31'999'999}})) << "a section fill less than eight bars before";
    EXPECT_TRUE (admits ({{3, h - 32'000'000}}));
    EXPECT_FALSE (admits ({{7, h + 31'999'999}})) << "and after";
    EXPECT_TRUE (admits ({{7, h + 32'000'000}}));
    // Ids from periodicTransitionIdBase up need only 8,000,000; the case after the boundary at
    // exactly 8,000,000 is admitted too.
    EXPECT_FALSE (admits ({{periodic, h - 7'999'999}})) << "an id of 2^32 blocks within two bars";
    EXPECT_TRUE (admits ({{periodic, h - 8'000'000}}));
    EXPECT_TRUE (admits ({{periodic + 40, h + 8'000'000}}));

    // h's anchored window is [100,000,000, 132,000,000): four fills there refuse it, three do not.
    static_assert (anchoredEightBarIndex (returnBoundary, 0) == 3);
    const std::vector<std::pair<uint64_t, int64_t>> three{
        {periodic + 25, 100 * m}, {periodic + 26, 104 * m}, {periodic + 28, 112 * m}};
    EXPECT_TRUE (admits (three));
    auto four = three;
    four.push_back ({periodic + 27, 108 * m});
    EXPECT_FALSE (admits (four));
    // A fourth fill at 96*m falls in window 2, so window 3 again holds only three.
    four.back().second = 96 * m; // the window before
    EXPECT_TRUE (admits (four));

    // The window index truncates toward zero: the first two bars count with the first window.
    static_assert (anchoredEightBarIndex (0, 0) == 0 && anchoredEightBarIndex (-27'999'999, 0) == 0);
    // With anchor 0, window -1 ends at -28,000,000 and window 1 starts at 36,000,000, so window 0
    // spans the 64,000,000 between; with anchor 3,000,000 both edges move by 3,000,000.
    static_assert (anchoredEightBarIndex (-28'000'000, 0) == -1);
    static_assert (anchoredEightBarIndex (35'999'999, 0) == 0 && anchoredEightBarIndex (36'000'000, 0) == 1);
    static_assert (anchoredEightBarIndex (3'000'000, 3'000'000) == 0 &&
                   anchoredEightBarIndex (39'000'000, 3'000'000) == 1);
}

TEST (ReturnFills, RiseRefusalsOfTheTerminalFoundationAreMarkedRetained)
{
    // The terminal basis also withholds the beats around bar 36: RISE refuses that bar line for it.
    const auto songPlan = returnPlan ({.basisWithheld = {{96 * m, 132 * m}, {142 * m, 146 * m}}});
    const auto options = riseOptions (1, 1000);
    const auto ordinary = planTransitions (makeV1Counterfactual (songPlan), options);
    const auto plan = planReturnFills (songPlan, options);

    ASSERT_EQ (plan.riseDecisions.size(), ordinary.riseDecisions.size());
    size_t marked = 0;
    for (size_t i = 0; i < plan.riseDecisions.size(); ++i)
    {
        const auto& before = ordinary.riseDecisions[i];
        const auto& after = plan.riseDecisions[i];
        SCOPED_TRACE (before.boundary);

        // Only unselected foundation-v1 refusals get the retained prefix; all other RISE decisions
        // must be copied unchanged.
        if (!before.selected && before.reason.find ("foundation-v1") != std::string::npos)
        {
            EXPECT_EQ (after.reason,
                       "beta003 reference refusal retained (no unrelated RISE expansion): " + before.reason);
            ++marked;
        }
        else
            EXPECT_EQ (after, before);
    }
    // At least one marked decision shows the prefix branch actually ran, and the pickup is still
    // planned.
    EXPECT_GE (marked, 1u);
    EXPECT_EQ (returnPickups (plan), 1u);
}

//==============================================================================
namespace
{
/** A two-bar chorus and a second verse after the break; the continuity windows withhold
    the backbeat from the break's last three bars, so the standard route on the plan itself
    lands on the verse, two bars after the counterfactual's return pickup. */
SongPlan continuityPlan()
{
    const auto track = [] (PlannerInputs& in)
    {
        // The chorus becomes two bars, 32 to 34, and a verse from 34 to 48 follows it.
        auto& sections = in.model.plan.sections;
        sections[3] = planSection ("chorus", 32, 34, 0.8f, 0.8f);
        sections.push_back (planSection ("verse", 34, 48, 0.7f, 0.8f));
    };
    // basisWithheld keeps the counterfactual's pickup; continuityWithheld over 116*m to 128*m is
    // what moves the standard route's landing onto the verse.
    return returnPlan ({.basisWithheld = {{96 * m, 140 * m}}, .continuityWithheld = {{116 * m, 128 * m}}}, track, 3);
}
} // namespace

TEST (ContinuityFills, MergesTheStandardFillsIntoTheReturnPlan)
{
    const auto songPlan = continuityPlan();
    ASSERT_EQ (validateSongPlan (songPlan), std::vector<std::string>{});
    const auto options = standardOptions();
    const auto plan = planContinuityFills (songPlan, options);
    // Equal results show that planTransitions sends this plan down the continuity route.
    EXPECT_EQ (planTransitions (songPlan, options), plan) << "rhythm policy 3 takes the continuity route";

    // The standard fills of the plan itself are the ones the merge draws from.
    const auto standard = planStandardTransitions (songPlan, options);
    std::vector<uint64_t> ids;
    for (const auto& t : plan.transitions)
        ids.push_back (t.id);
    // Sorting a copy and finding no equal neighbours proves no id appears twice after the merge.
    auto unique = ids;
    std::sort (unique.begin(), unique.end());
    EXPECT_EQ (std::adjacent_find (unique.begin(), unique.end()), unique.end()) << "no id twice";

    // The return pickup stands; the standard fill two bars after it is dropped, its decision
    // deselected with the continuity text; the standard fill into the break joins.
    const auto* pickup = transitionWithId (plan, breakPhrase);
    ASSERT_NE (pickup, nullptr);
    EXPECT_EQ (pickup->reason, pickupReason);
    EXPECT_EQ (decisionFor (plan, breakPhrase).reason, pickupReason);
    EXPECT_TRUE (decisionFor (plan, breakPhrase).selected);

    // The standard fill at 136*m lands two bars after the pickup and must be gone, its decision
    // deselected with the continuity text.
    const auto atVerse = std::find_if (standard.transitions.begin(), standard.transitions.end(),
                                       [] (const PlannedTransition& t) { return t.landing == 136 * m; });
    ASSERT_NE (atVerse, standard.transitions.end());
    EXPECT_EQ (transitionWithId (plan, atVerse->id), nullptr);
    EXPECT_FALSE (decisionFor (plan, atVerse->sourcePhrase).selected);
    EXPECT_EQ (decisionFor (plan, atVerse->sourcePhrase).reason, continuityText);

    // The standard fill at 96*m lands on the break and must be kept identical and selected.
    const auto intoBreak = std::find_if (standard.transitions.begin(), standard.transitions.end(),
                                         [] (const PlannedTransition& t) { return t.landing == 96 * m; });
    ASSERT_NE (intoBreak, standard.transitions.end());
    ASSERT_NE (transitionWithId (plan, intoBreak->id), nullptr);
    EXPECT_EQ (*transitionWithId (plan, intoBreak->id), *intoBreak);
    EXPECT_TRUE (decisionFor (plan, intoBreak->sourcePhrase).selected);

    // Every standard fill is present, or was dropped by id, spacing or budget.
    for (const auto& s : standard.transitions)
    {
        SCOPED_TRACE (s.landing);
        const auto* kept = transitionWithId (plan, s.id);
        // Of the standard fills only the one at 136*m may be missing.
        EXPECT_TRUE (kept != nullptr || s.landing == 136 * m);
    }

    // The plan itself is the standard plan of the continuity plan, its fills re-merged.
    EXPECT_EQ (plan.songPlan, songPlan);
    // The request head is the standard route's, not one recomputed for the return route.
    EXPECT_EQ (plan.request, standard.request);
    EXPECT_EQ (plan.structuralFingerprint, encodeTransitionPlan (plan));
    EXPECT_TRUE (std::is_sorted (plan.transitions.begin(), plan.transitions.end(),
                                 [] (const PlannedTransition& a, const PlannedTransition& b)
                                 { return a.landing < b.landing; }));
    EXPECT_EQ (verifyFrozenTransitionPlan (plan), std::vector<std::string>{});
}

TEST (ContinuityFills, ARestoredProjectWithHeldGroovePlans)
{
    // Control mapping 0 with SPACE moved above 5: quiet-evidence orchestration at full amount,
    // the SPACE response at 700, RISE policy 1 untouched. SPACE's audible groove holds come
    // from the continuity windows that the return-v2 counterfactual empties.
    auto songPlan = returnPlan ({}, {}, 3);
    // Quiet orchestration and the control response are applied to the song plan before planning,
    // and the holds they produce are checked non-empty so the test really runs with them.
    applyQuietOrchestration (songPlan, 3, 1000);
    applyControlResponse (songPlan, {1, 700, 500, 500});
    ASSERT_FALSE (songPlan.audibleGrooveHolds.empty());
    ASSERT_EQ (validateSongPlan (songPlan), std::vector<std::string>{});

    const auto options = riseOptions (1, 500);
    TransitionPlan plan;
    // Planning must not throw on this restored plan, and the result must still verify and hold one
    // pickup.
    ASSERT_EQ (refusalOf ([&] { plan = planTransitions (songPlan, options); }), "accepted");
    EXPECT_EQ (verifyFrozenTransitionPlan (plan), std::vector<std::string>{});
    EXPECT_EQ (returnPickups (plan), 1u);
}
