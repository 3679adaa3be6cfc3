// The musical cadence planner on the cases of CadenceFixture.h against the independent
// reference of golden/make_cadence_goldens.py: every cadence row and its text, every fill,
// the section decisions, the opportunities, the ids and the fingerprint; the plan's quiet
// and active-groove lookups; then the landing check, the owner, the gate, the conflict
// rule, the refusals and the selection's internal error.

#include "CadenceFixture.h"
#include "golden/CadenceGoldens.h"

#include "performance/DrumVocabulary.h"
#include "performance/EventIds.h"
#include "performance/plan/HostGrid.h"
#include "performance/transitions/CadenceFills.h"
#include "performance/transitions/FillRules.h"
#include "performance/transitions/GrooveMaterializer.h"

#include "../../analysis/Refusal.h"
#include "GrooveFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using namespace quellmarks::live;
using namespace quellmarks::live::test;

namespace
{
// The single refusal text shared by every request property the musical cadence planner needs:
// beats, beat unit, feel, identity, sampler and analysis policy.
const char* const requestRefusal = "MusicalCadenceV3 requires explicit straight4/4, sampler2, separated-v1, typed-v1";
const char* const higherPriority =
    "higher-priority return/section fill or two-bar spacing; merged by selecting one event";

// Finds the first cadence row with the given boundary and kind; throws when there is none, so a
// missing row fails the test instead of dereferencing the end.
const CadenceDecision& rowAt (const TransitionPlan& plan, int64_t boundary, uint8_t kind)
{
    const auto found =
        std::find_if (plan.cadenceDecisions.begin(), plan.cadenceDecisions.end(),
                      [&] (const CadenceDecision& d) { return d.boundary == boundary && d.kind == kind; });
    if (found == plan.cadenceDecisions.end())
        throw std::logic_error ("no such cadence row");
    return *found;
}

// Turns a flag vector into a string of '1' and '0', so it compares with the reference text and a
// mismatch prints readably.
std::string flagsOf (const std::vector<bool>& values)
{
    std::string text;
    for (const bool v : values)
        text += v ? '1' : '0';
    return text;
}
} // namespace

TEST (CadenceFills, PlansEveryCaseAsTheReference)
{
    // Cases and references are paired by index, so their counts and names must agree before any
    // plan is compared.
    const auto cases = cadenceCases();
    const auto& goldens = cadencegoldens::cadenceCases;
    ASSERT_EQ (cases.size(), goldens.size());

    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        const auto& golden = goldens[i];
        SCOPED_TRACE (c.name);
        ASSERT_EQ (c.name, golden.name);

        const auto songPlan = c.plan();

        // Whatever the list held before, it is overwritten.
        std::vector<PlannedTransition> opportunities (2);
        // The list pointer is passed only for listed cases; otherwise it stays null and the two
        // default entries must survive untouched.
        const auto plan = planCadenceAndReturnFills (songPlan, c.options, c.listed ? &opportunities : nullptr);

        EXPECT_EQ (plan.cadenceDecisions, golden.cadenceDecisions);
        EXPECT_EQ (plan.transitions, golden.transitions);
        EXPECT_EQ (plan.decisions, golden.decisions);
        EXPECT_EQ (plan.cadenceAnchor, golden.anchor);
        EXPECT_EQ (plan.structuralFingerprint, golden.fingerprint);
        if (c.listed)
            EXPECT_EQ (opportunities, golden.opportunities);
        else
            EXPECT_EQ (opportunities.size(), 2u);

        // The expected head is the song plan's request, with engine 3, key policy 4 and the
        // reference's transition policy set only when fills are enabled.
        auto head = songPlan.request;
        if (c.options.enabled != 0)
        {
            head.engineVersion = 3;
            head.keyPolicy = 4;
            head.transitionPolicy = golden.transitionPolicy;
        }
        EXPECT_EQ (plan.request, head);
        EXPECT_EQ (plan.songPlan, songPlan);
        EXPECT_EQ (plan.options, c.options);
        // The cadence planner fills none of the RISE, fill-use and RISE response decision lists.
        EXPECT_TRUE (plan.riseDecisions.empty() && plan.fillUseDecisions.empty() && plan.riseResponseDecisions.empty());
        // The stored fingerprint must equal the encoding of the finished plan itself.
        EXPECT_EQ (plan.structuralFingerprint, encodeTransitionPlan (plan));

        // Replanning a freshly built song plan with a fresh list must give an equal plan, so the
        // result depends on the inputs alone.
        std::vector<PlannedTransition> again;
        EXPECT_EQ (planCadenceAndReturnFills (c.plan(), c.options, c.listed ? &again : nullptr), plan)
            << "re-planning the same inputs gives the same plan";
    }
}

TEST (CadenceFills, AReturnOutranksTheSectionAndPeriodicFillsOnItsLanding)
{
    // The bridge's SPACE break ends at 88,000,000 where the chorus brings the groove back;
    // the standard planner's bridge-to-chorus fill and the cadence's two-bar approach land
    // there too.
    const auto plan = planCadenceAndReturnFills (cadenceCaseNamed ("base").plan(), riseOptions (3, 1000));

    // The return pickup at 88,000,000 qualifies and is selected, and its fill starts one beat
    // earlier, at 87,000,000.
    const auto& pickup = rowAt (plan, 88 * m, transitionKind::returnPickup);
    EXPECT_TRUE (pickup.qualified && pickup.selected);
    EXPECT_EQ (pickup.fillStart, 87 * m);

    // The section and periodic rows at the same landing also qualify but are not selected, each
    // naming the higher-priority rule.
    for (const auto kind : {transitionKind::section, transitionKind::periodic})
    {
        const auto& row = rowAt (plan, 88 * m, kind);
        EXPECT_TRUE (row.qualified && !row.selected);
        EXPECT_EQ (row.reason, higherPriority);
    }

    // Only one transition lands at 88,000,000, the return pickup; with the anchor at 0 its bar is
    // 88,000,000 / 4,000,000 = 22, the number added to its id base.
    const auto kept = std::find_if (plan.transitions.begin(), plan.transitions.end(),
                                    [] (const PlannedTransition& t) { return t.landing == 88 * m; });
    ASSERT_NE (kept, plan.transitions.end());
    EXPECT_EQ (kept->kind, transitionKind::returnPickup);
    EXPECT_EQ (kept->id, returnPickupTransitionIdBase + 22);
    EXPECT_FALSE (kept->crash);

    // The standard fill gives way, and its phrase decision says so.
    const auto& decision = *std::find_if (plan.decisions.begin(), plan.decisions.end(),
                                          [] (const TransitionDecision& d) { return d.boundary == 88 * m; });
    EXPECT_FALSE (decision.selected);
    EXPECT_EQ (decision.reason, "cadence-v3: return priority / unified spacing or budget");
}

TEST (CadenceFills, TheRiseLevelDecidesWhichCadenceStepsMayQualify)
{
    // The reason texts a periodic candidate can carry, and the one a periodic row gets outside the
    // cadence.
    const char* const anchored = "cadence-v3 periodic: anchored fourth-bar ending; short snare; no crash";
    const char* const approach =
        "cadence-v3 periodic: qualified two-bar build/transition approach; short snare; no crash";
    const char* const opportunity = "fill-use-v1 additional qualified two-bar opportunity; short snare; no crash";
    const char* const offCadence = "outside anchored four-bar cadence / no qualified two-bar approach";

    // Each level names how many fills an eight-bar window may keep, the spacing in bars of the
    // anchored cadence (0 for none), whether approaches can qualify, whether the opportunity list
    // is requested, and the reference's kept landings in bars.
    struct Level
    {
        const char* name;
        size_t budget;
        int64_t cadence; // the steps k of the anchored cadence
        bool approaches; // two-bar build/transition approaches can qualify
        bool listed;
        std::vector<int64_t> keptBars; // the reference's selection, landings in bars
    };

    // Bar 8 and bar 22 are section fills (22 the bridge's return pickup from level 1 on).
    const Level levels[] = {
        {"RISE level 0", 1, 0, false, false, {8, 22}},
        {"RISE level 0 with opportunities", 1, 0, false, true, {8, 22}},
        {"RISE level 1", 1, 8, false, false, {8, 16, 22, 32, 40, 56}},
        {"RISE level 1 with opportunities", 1, 8, false, true, {8, 12, 22, 28, 36, 44, 52, 60}},
        {"base", 4, 4, true, false, {8, 12, 16, 22, 24, 28, 32, 36, 40, 44, 46, 52, 56, 60}},
        {"RISE level 3 with opportunities", 4, 4, true, true, {8,  10, 12, 14, 16, 22, 24, 26, 28, 30, 32, 34,
                                                               36, 38, 40, 42, 44, 46, 52, 54, 56, 58, 60, 62}},
    };

    for (const auto& level : levels)
    {
        SCOPED_TRACE (level.name);
        const auto c = cadenceCaseNamed (level.name);
        std::vector<PlannedTransition> opportunities;
        const auto plan = planCadenceAndReturnFills (c.plan(), c.options, level.listed ? &opportunities : nullptr);

        // Qualified rows are counted except the duplicate quiet-fragment pickup, so the count
        // matches the length of the opportunity list checked below.
        size_t qualified = 0;
        size_t offCadenceQualified = 0;

        for (const auto& row : plan.cadenceDecisions)
        {
            if (row.qualified && row.reason != "quiet fragments share the same actual return; one pickup "
                                               "candidate retained")
                ++qualified;

            // Without a cadence, no return pickup may qualify.
            if (row.kind == transitionKind::returnPickup && level.cadence == 0)
            {
                EXPECT_FALSE (row.qualified) << row.boundary;
            }
            if (row.kind != transitionKind::periodic)
                continue;

            // k is the row's bar count from the anchor; a boundary at 48,000,000 with the anchor
            // at 0 gives k = 12.
            const auto k = (row.boundary - plan.cadenceAnchor) / hostBarLength;
            SCOPED_TRACE (k);
            // A step is on the cadence when k is a multiple of the level's spacing; with the list,
            // every step is offered at spacing 4, but at spacing 8 only every fourth bar is.
            const bool onCadence = level.cadence != 0 && k % level.cadence == 0;
            const bool offered = level.listed && (level.cadence != 8 || k % 4 == 0);

            // Every periodic row, qualified or not, starts its fill one beat before its boundary.
            EXPECT_EQ (row.fillStart, row.boundary - hostBeatLength);
            if (level.cadence == 0)
            {
                EXPECT_EQ (row.reason, "RISE below active range; periodic fills disabled");
            }
            else if (!onCadence && !offered && !level.approaches)
            {
                EXPECT_EQ (row.reason, offCadence);
            }

            // Only qualified rows count towards the steps let in off the cadence.
            if (!row.qualified)
                continue;

            if (!onCadence && !offered)
                ++offCadenceQualified;
        }

        // The opportunities are every qualified candidate, before the selection.
        if (level.listed)
        {
            // The list must hold exactly the qualified candidates counted above.
            EXPECT_EQ (opportunities.size(), qualified);
        }

        // Each periodic candidate names why it came in: the kept ones, and with the list all.
        for (const auto& t : level.listed ? opportunities : plan.transitions)
        {
            if (t.kind != transitionKind::periodic)
                continue;
            // A periodic id is its base plus k, so k taken back from the id must place the landing
            // k bars after the anchor.
            const auto k = static_cast<int64_t> (t.id - periodicTransitionIdBase);
            SCOPED_TRACE (k);
            EXPECT_EQ (t.landing, plan.cadenceAnchor + k * hostBarLength);
            if (level.cadence != 0 && k % level.cadence == 0)
            {
                EXPECT_EQ (t.reason, anchored);
            }
            else if (!level.approaches)
            {
                EXPECT_EQ (t.reason, opportunity);
            }
            else if (!level.listed)
            {
                EXPECT_EQ (t.reason, approach);
            }
            else
            {
                // With both approaches and the list, either reason can let a step off the cadence
                // in.
                EXPECT_TRUE (t.reason == approach || t.reason == opportunity) << t.reason;
            }
        }

        // Kept landings are turned into bars from the anchor and must match the reference's
        // selection in order.
        std::vector<int64_t> keptBars;
        for (const auto& t : plan.transitions)
            keptBars.push_back ((t.landing - plan.cadenceAnchor) / hostBarLength);
        EXPECT_EQ (keptBars, level.keptBars);

        // Without the list, only an approach lets a step off the cadence in.
        if (!level.listed && !level.approaches)
        {
            EXPECT_EQ (offCadenceQualified, 0u);
        }

        // The kept fills keep two bars apart and within the level's eight-bar budget.
        std::map<int64_t, size_t> perWindow;
        for (size_t i = 0; i < plan.transitions.size(); ++i)
        {
            const auto& t = plan.transitions[i];
            // Windows are counted from the first landing after the anchor: bars 1 to 8 fall in
            // window 0 and bar 16 in window 1, since (64,000,000 - 4,000,000) / 32,000,000 = 1.
            ++perWindow[(t.landing - plan.cadenceAnchor - hostBarLength) / (8 * hostBarLength)];
            if (i > 0)
            {
                // Consecutive kept landings lie at least two bars, 8,000,000, apart.
                EXPECT_GE (t.landing - plan.transitions[i - 1].landing, 2 * hostBarLength);
            }
        }
        for (const auto& [window, count] : perWindow)
            EXPECT_LE (count, level.budget) << window;
    }
}

TEST (CadenceFills, TheAnchorIsTheBarLineOfTheBarHoldingTimeZero)
{
    const auto plan =
        planCadenceAndReturnFills (cadenceCaseNamed ("grid phase 1,000,000").plan(), riseOptions (3, 1000));
    // The grid is shifted by 1,000,000, so the bar holding time zero begins at -1,000,000 and the
    // anchor is placed there.
    EXPECT_EQ (plan.cadenceAnchor, -1 * m);

    const auto first = std::find_if (plan.cadenceDecisions.begin(), plan.cadenceDecisions.end(),
                                     [] (const CadenceDecision& d) { return d.kind == transitionKind::periodic; });
    ASSERT_NE (first, plan.cadenceDecisions.end());
    // The first periodic row is two bars after the anchor, at 7,000,000, and its fill starts one
    // beat before, at 6,000,000.
    EXPECT_EQ (first->boundary, 7 * m);
    EXPECT_EQ (first->fillStart, 6 * m);
}

TEST (CadenceFills, QuietSpansNeedAWholeBar)
{
    struct Case
    {
        const char* name;
        int64_t landing;
        bool qualified;
        const char* reason;
    };

    // A break of exactly one bar, 4,000,000, is long enough for a return pickup; a quiet phrase
    // one unit shorter is not.
    const Case cases[] = {
        {"a one-bar break returns after exactly 4,000,000", 196 * m, true,
         "cadence-v3 return: audible pickup + previous groove + positive actual next-bar return; ordinary break "
         "activity not required; no crash"},
        {"a quiet phrase of 3,999,999 is not substantial", 152 * m + 1, false,
         "no substantial quiet span followed by an actual planned groove return"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto plan = planCadenceAndReturnFills (cadenceCaseNamed (c.name).plan(), riseOptions (3, 1000));
        const auto& row = rowAt (plan, c.landing, transitionKind::returnPickup);
        EXPECT_EQ (row.qualified, c.qualified);
        EXPECT_EQ (row.reason, c.reason);
    }
}

TEST (CadenceFills, RefusesBeforeItPlans)
{
    const auto base = cadenceCaseNamed ("base");

    struct Case
    {
        const char* name;
        std::function<void (SongPlan&, TransitionOptions&)> change;
        std::string refusal;
    };

    // Each case changes one property of the base case, so each refusal is traced to that property
    // alone; sampler 3 is refused with a text of its own rather than the request text.
    const Case cases[] = {
        {"three beats a bar", [] (SongPlan& p, TransitionOptions&) { p.request.numerator = 3; }, requestRefusal},
        {"eighth-note beats", [] (SongPlan& p, TransitionOptions&) { p.request.denominator = 8; }, requestRefusal},
        {"a swung feel", [] (SongPlan& p, TransitionOptions&) { p.request.feel = 1; }, requestRefusal},
        {"legacy identity", [] (SongPlan& p, TransitionOptions&) { p.request.identityPolicy = 0; }, requestRefusal},
        {"sampler 1", [] (SongPlan& p, TransitionOptions&) { p.request.configurationVersion = 1; }, requestRefusal},
        {"sampler 3", [] (SongPlan& p, TransitionOptions&) { p.request.configurationVersion = 3; },
         "Unsupported generation sampler configuration"},
        {"untyped analysis", [] (SongPlan& p, TransitionOptions&) { p.request.analysisPolicy = 0; }, requestRefusal},
        {"crash policy 2", [] (SongPlan&, TransitionOptions& o) { o.crashPolicy = 2; },
         "Invalid cadence crash/enable combination"},
        {"a crash with fills disabled", [] (SongPlan&, TransitionOptions& o) { o.enabled = 0; },
         "Invalid cadence crash/enable combination"},
        {"RISE above 1500", [] (SongPlan&, TransitionOptions& o) { o.riseAmount = 1501; },
         "Unknown RISE policy/amount; historical policy uses neutral 500"},
        {"a plan changed after its keys", [] (SongPlan& p, TransitionOptions&) { p.sections[1].intensity = 0.56f; },
         "invalid standard song plan"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto plan = base.plan();
        auto options = base.options;
        c.change (plan, options);
        EXPECT_EQ (refusalOf ([&] { planCadenceAndReturnFills (plan, options); }), c.refusal);
    }

    // Disabled fills without a crash are planned, every row declined.
    auto options = base.options;
    options.enabled = 0;
    options.crashPolicy = 0;
    // refusalOf gives "accepted" when the call returns without refusing.
    EXPECT_EQ (refusalOf ([&] { planCadenceAndReturnFills (base.plan(), options); }), "accepted");
}

TEST (CadenceFills, ACandidateWithoutItsQualifiedRowIsAnInternalError)
{
    const auto songPlan = cadenceCaseNamed ("base").plan();
    // A periodic candidate landing at 48,000,000, bar 12, with its id made from the same bar
    // number.
    auto candidate = findCadenceOwner (songPlan, 48 * m, transitionKind::periodic, periodicTransitionIdBase + 12);

    TransitionPlan plan;
    // Selecting a candidate from a plan with no cadence rows fails with the internal error text.
    EXPECT_EQ (refusalOf ([&] { quellmarks::live::detail::selectCadenceFills (plan, {candidate}, 3); }),
               "Cadence decision missing");

    // A row that did not qualify, or one of another kind, is no row for it either.
    plan.cadenceDecisions = {{48 * m, 47 * m, transitionKind::periodic, false, false, "declined"},
                             {48 * m, 47 * m, transitionKind::section, true, false, "another kind"}};
    EXPECT_EQ (refusalOf ([&] { quellmarks::live::detail::selectCadenceFills (plan, {candidate}, 3); }),
               "Cadence decision missing");

    // A qualified periodic row at the same boundary is the one the candidate needs; selection then
    // marks that row and keeps the candidate as the only transition.
    plan.cadenceDecisions.push_back ({48 * m, 47 * m, transitionKind::periodic, true, false, "qualified"});
    quellmarks::live::detail::selectCadenceFills (plan, {candidate}, 3);
    EXPECT_TRUE (plan.cadenceDecisions.back().selected);
    EXPECT_EQ (plan.transitions, std::vector<PlannedTransition>{candidate});
}

//==============================================================================

TEST (CadenceLookups, QuietAndActiveGrooveMatchTheReference)
{
    // Each reference samples quietness on every beat and the active groove on every whole bar over
    // the span from 0 to the end of the cadence cases.
    for (const auto& golden : cadencegoldens::lookups)
    {
        SCOPED_TRACE (golden.name);
        const auto plan = cadenceCaseNamed (golden.name).plan();

        std::vector<bool> quiet;
        for (int64_t t = 0; t < cadenceEnd; t += hostBeatLength)
            quiet.push_back (plan.isQuietAt (t));

        std::vector<bool> active;
        for (int64_t t = 0; t < cadenceEnd; t += hostBarLength)
            active.push_back (plan.isActiveGrooveSpan ({t, t + hostBarLength}));

        EXPECT_EQ (flagsOf (quiet), golden.quietByBeat);
        EXPECT_EQ (flagsOf (active), golden.activeByBar);
    }
}

namespace
{
/** Four bars of verse at 0.5, then four of break, keyed; the lookups read the rows as they
    stand, so the cases change them freely. */
SongPlan lookupPlan()
{
    return groovePlan ({{{"verse", 4, 0.5f}, {"break", 4, 0.2f}}});
}
} // namespace

TEST (CadenceLookups, QuietAtTakesTheFirstRuleThatApplies)
{
    struct Case
    {
        const char* name;
        std::function<void (SongPlan&)> change;
        int64_t t;
        bool quiet;
    };

    // Builds a change that sets one bar decision over the verse bar 4,000,000 to 8,000,000 with
    // the given break and release flags.
    const auto spaceBar = [] (bool addBreak, bool release) {
        return [=] (SongPlan& p) { p.barDecisions = {{{4 * m, 8 * m}, 0, addBreak, release}}; };
    };
    // Builds a change that orchestrates every phrase and then sets the first row's snare and kick.
    const auto orchestrated = [] (uint8_t snare, uint8_t kick)
    {
        return [=] (SongPlan& p)
        {
            orchestrateEveryPhrase (p);
            p.orchestration[0].snare = snare;
            p.orchestration[0].kick = kick;
        };
    };
    // Combines two changes, applied in the order given.
    const auto both = [] (std::function<void (SongPlan&)> a, std::function<void (SongPlan&)> b)
    {
        return [=] (SongPlan& p)
        {
            a (p);
            b (p);
        };
    };

    // The verse is quiet only below 0.45, and any time outside the eight bars counts as quiet; a
    // thinned phrase released by SPACE is not quiet, but only within the released bar.
    const Case cases[] = {
        {"a verse at 0.5", [] (SongPlan&) {}, 5 * m, false},
        {"a break", [] (SongPlan&) {}, 17 * m, true},
        {"the verse at exactly 0.45", [] (SongPlan& p) { p.sections[0].intensity = 0.45f; }, 5 * m, false},
        {"the verse just below 0.45", [] (SongPlan& p) { p.sections[0].intensity = 0.449f; }, 5 * m, true},
        {"no phrase before the song", [] (SongPlan&) {}, -1, true},
        {"no phrase at the end", [] (SongPlan&) {}, 32 * m, true},
        {"no section under a phrase",
         [] (SongPlan& p) {
             p.sections[0].window = {8 * m, 16 * m};
         },
         5 * m, true},
        {"a SPACE break texture in the verse", spaceBar (true, false), 5 * m, true},
        {"a SPACE break texture wins over release", spaceBar (true, true), 5 * m, true},
        {"a SPACE bar without break", spaceBar (false, false), 5 * m, false},
        {"a beat-four snare", orchestrated (1, 0), 5 * m, true},
        {"a bar-start kick", orchestrated (0, 1), 5 * m, true},
        {"the motif kept", orchestrated (0, 0), 5 * m, false},
        {"the break's motif kept: orchestration decides alone", orchestrated (0, 0), 17 * m, false},
        {"SPACE releases the thinned verse", both (orchestrated (2, 1), spaceBar (false, true)), 5 * m, false},
        {"the release reaches only its bar", both (orchestrated (2, 1), spaceBar (false, true)), 1 * m, true},
        {"a row of another phrase leaves the section rule",
         [] (SongPlan& p)
         {
             // Removing the second orchestration row leaves 17,000,000 to the section rule, which
             // finds the break quiet.
             orchestrateEveryPhrase (p);
             p.orchestration.erase (p.orchestration.begin() + 1);
         },
         17 * m, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto plan = lookupPlan();
        c.change (plan);
        EXPECT_EQ (plan.isQuietAt (c.t), c.quiet);
    }
}

TEST (CadenceLookups, AnActiveGrooveSpanPlaysThroughout)
{
    struct Case
    {
        const char* name;
        std::function<void (SongPlan&)> change;
        TimeRange span;
        bool active;
    };

    // Terminal evidence: backbeat everywhere but the two-beat window [6,000,000, 8,000,000).
    const auto evidence = [] (SongPlan& p)
    {
        // The windows run in two-beat steps over the eight bars, each held except the one starting
        // at 6,000,000.
        p.foundation.rhythmPolicy = 1;
        p.foundation.windows.clear();
        for (int64_t s = 0; s < 32 * m; s += 2 * m)
            p.foundation.windows.push_back ({{s, s + 2 * m}, s != 6 * m, 500, 1000, 2, 2, ""});
    };

    // A span counts only when it lies inside the song, is not empty and meets no break bar,
    // planned silence or withheld foundation; its end is exclusive, so 8,000,000 to 16,000,000
    // misses the window that ends at 8,000,000.
    const Case cases[] = {
        {"a verse bar", [] (SongPlan&) {}, {4 * m, 8 * m}, true},
        {"the whole verse", [] (SongPlan&) {}, {0, 16 * m}, true},
        {"into the break", [] (SongPlan&) {}, {12 * m, 20 * m}, false},
        {"a span starting before the song", [] (SongPlan&) {}, {-1, 4 * m}, false},
        {"a span past the end", [] (SongPlan&) {}, {28 * m, 32 * m + 1}, false},
        {"an empty span", [] (SongPlan&) {}, {4 * m, 4 * m}, false},
        {"a SPACE break texture inside",
         [] (SongPlan& p) {
             p.barDecisions = {{{8 * m, 12 * m}, 0, true, false}};
         },
         {4 * m, 12 * m},
         false},
        {"planned silence inside",
         [] (SongPlan& p) {
             p.silence = {{10 * m, 10 * m + 1}};
         },
         {8 * m, 12 * m},
         false},
        {"withheld foundation inside", evidence, {4 * m, 12 * m}, false},
        {"foundation held throughout", evidence, {8 * m, 16 * m}, true},
        {"foundation withheld at the span's last instant", evidence, {2 * m, 6 * m + 1}, false},
        {"no phrase at the end", [] (SongPlan& p) { p.phrases.pop_back(); }, {8 * m, 32 * m}, false},
        {"no phrase at all", [] (SongPlan& p) { p.phrases.clear(); }, {4 * m, 8 * m}, false},
        {"a quiet phrase is judged where the span meets it",
         [] (SongPlan& p) {
             // A break bar over 0 to 4,000,000 lies outside the span, so the span is still active.
             p.barDecisions = {{{0, 4 * m}, 0, true, false}};
         },
         {4 * m, 8 * m},
         true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto plan = lookupPlan();
        c.change (plan);
        EXPECT_EQ (plan.isActiveGrooveSpan (c.span), c.active);
    }
}

//==============================================================================

TEST (CheckFillLandingWindow, DeclinesTheFirstRuleThatFails)
{
    const auto base = cadenceCaseNamed ("base").plan();
    // The groove and the landing bar at 88,000,000 are taken from the base plan, which the cases
    // reuse or change.
    const auto groove = materializeGroove (base);
    const auto landingBar = *base.barStartingAt (88 * m);

    // Gives a copy of the groove with every event of the given id removed.
    const auto without = [&groove] (uint64_t id)
    {
        auto g = groove;
        std::erase_if (g.events, [id] (const PerformanceEvent& e) { return e.id == id; });
        return g;
    };
    // Plans the base case again with one explicit silence in its track.
    const auto withSilence = [] (TimeRange silence)
    {
        auto c = cadenceCaseNamed ("base");
        c.track = withSilences ({silence});
        return c.plan();
    };

    struct Case
    {
        const char* name;
        SongPlan plan;
        DrumPerformance groove;
        int64_t landing;
        TimeRange window;
        std::string reason;
    };

    // The case whose quiet phrase ends at 152,000,001, giving a bar line off the onset lattice.
    const auto offLatticePlan = cadenceCaseNamed ("a quiet phrase of 3,999,999 is not substantial").plan();
    const auto silenceInFill = withSilence ({87 * m + 500'000, 87 * m + 750'000});
    const auto silenceInLanding = withSilence ({90 * m, 91 * m});

    // An empty reason means the landing is accepted; each other case breaks one rule and gets that
    // rule's text.
    const Case cases[] = {
        {"a return landing", base, groove, 88 * m, {87 * m, 88 * m}, ""},
        {"off the host grid",
         base,
         groove,
         88 * m + 250'000,
         {87 * m, 88 * m},
         "actual boundary is not a representable host-bar start; no retiming"},
        {"a bar line off the onset lattice",
         offLatticePlan,
         materializeGroove (offLatticePlan),
         152 * m + 1,
         {151 * m + 1, 152 * m + 1},
         "actual boundary is not a representable host-bar start; no retiming"},
        {"no landing bar at the end",
         base,
         groove,
         cadenceEnd,
         {cadenceEnd - m, cadenceEnd},
         "partial/missing approach or complete landing bar"},
        {"no approach bar at the start", base, groove, 0, {-m, 0}, "partial/missing approach or complete landing bar"},
        {"a fill window before the song", base, groove, 4 * m, {-m, 4 * m}, "uncovered fill/landing analysis tail"},
        {"silence in the fill window",
         silenceInFill,
         materializeGroove (silenceInFill),
         88 * m,
         {87 * m, 88 * m},
         "explicit/confirmed silence in fill or landing; pickup forbidden"},
        {"silence in the landing bar",
         silenceInLanding,
         materializeGroove (silenceInLanding),
         88 * m,
         {87 * m, 88 * m},
         "explicit/confirmed silence in fill or landing; pickup forbidden"},
        {"no landing kick",
         base,
         without (grooveEventId (landingBar.id, grooveLane::kick, 0)),
         88 * m,
         {87 * m, 88 * m},
         "actual planned landing kick/hat absent; activity and onset remain unchanged"},
        {"no landing hat",
         base,
         without (grooveEventId (landingBar.id, grooveLane::hiHat, 0)),
         88 * m,
         {87 * m, 88 * m},
         "actual planned landing kick/hat absent; activity and onset remain unchanged"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (checkFillLandingWindow (c.plan, c.groove, c.landing, c.window), c.reason);
    }

    // The kick must be the groove's own, on the bar line: a kick moved off it does not count.
    auto moved = groove;
    // The landing kick is moved a sixteenth after the bar line; it is still in the groove but no
    // longer counts as the landing kick.
    for (auto& e : moved.events)
        if (e.id == grooveEventId (landingBar.id, grooveLane::kick, 0))
            e.nominal += sixteenthLength;
    EXPECT_EQ (checkFillLandingWindow (base, moved, 88 * m, {87 * m, 88 * m}),
               "actual planned landing kick/hat absent; activity and onset remain unchanged");
}

TEST (FindCadenceOwner, OwnsTheFillFromBothSidesOfItsLanding)
{
    const auto plan = cadenceCaseNamed ("base").plan();
    const auto& bar = *plan.barStartingAt (88 * m);
    // Owns a return pickup landing at 88,000,000 with the given id, 77.
    const auto t = findCadenceOwner (plan, 88 * m, transitionKind::returnPickup, 77);

    PlannedTransition expected;
    expected.id = 77;
    expected.kind = transitionKind::returnPickup;
    // Source section and phrase are read one unit before the landing and the targets at the
    // landing itself.
    expected.sourceSection = plan.sectionHolding (88 * m - 1)->id;
    expected.targetSection = plan.sectionHolding (88 * m)->id;
    expected.sourcePhrase = plan.phraseHolding (88 * m - 1)->id;
    expected.targetPhrase = plan.phraseHolding (88 * m)->id;
    expected.fillStart = 87 * m;
    expected.landing = 88 * m;
    expected.maxHits = 3;
    expected.landingBar = bar.coverage;
    // The kick and hat ids follow the landing bar's id: times 256, plus 1 and plus 65.
    expected.kick = bar.id * 256 + 1;
    expected.hat = bar.id * 256 + 65;
    EXPECT_EQ (t, expected);
    // In the base case this landing joins two sections.
    EXPECT_NE (expected.sourceSection, expected.targetSection);

    // A landing at 0 has nothing before it and one at the end has nothing after it, so both are
    // refused.
    for (const int64_t landing : {int64_t{0}, cadenceEnd})
    {
        SCOPED_TRACE (landing);
        EXPECT_EQ (refusalOf ([&] { findCadenceOwner (plan, landing, transitionKind::periodic, 1); }),
                   "Cadence ownership missing");
    }
}

TEST (FillsGateReason, BlocksWholeSongsOnly)
{
    struct Case
    {
        const char* name;
        TransitionOptions options;
        std::string reason;
    };

    // Each case plan is looked up by name; the peak-only exemption lets the unsure section through
    // with no reason.
    const Case cases[] = {
        {"base", riseOptions (3, 1000), ""},
        {"fills disabled", riseOptions (3, 1000, 0, 0), "fills disabled"},
        {"capture-relative grid", riseOptions (3, 1000), "unknown grid or fallback structure"},
        {"an unsure section", riseOptions (3, 1000),
         "global uncalibrated confidence below .65; local boundary unknown"},
        {"an unsure section under the peak-only exemption", riseOptions (3, 1000), ""},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (fillsGateReason (cadenceCaseNamed (c.name).plan(), c.options), c.reason);
    }
}

TEST (FillRules, ConflictsWithAnOverlappingOrTooCloseFill)
{
    // The kept fill runs from 38,000,000 and lands at 40,000,000.
    PlannedTransition kept;
    kept.fillStart = 38 * m;
    kept.landing = 40 * m;

    struct Case
    {
        int64_t fillStart;
        int64_t landing;
        bool conflict;
    };

    // A conflict needs overlapping windows or landings less than two bars, 8,000,000, apart; a
    // window starting exactly at the kept landing does not overlap it.
    const Case cases[] = {
        {31 * m, 32 * m, false},        // exactly two bars before
        {31 * m, 32 * m + 1, true},     // 7,999,999 before
        {47 * m, 48 * m, false},        // exactly two bars after
        {47 * m - 1, 48 * m - 1, true}, // 7,999,999 after
        {39 * m, 40 * m, true},         // the same landing
        {36 * m, 48 * m, true},         // a window reaching over the kept one
        {40 * m, 48 * m, false},        // starting where the kept one lands
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.landing);
        PlannedTransition candidate;
        candidate.fillStart = c.fillStart;
        candidate.landing = c.landing;
        EXPECT_EQ (conflictsWithAny ({kept}, candidate), c.conflict);
    }

    PlannedTransition candidate;
    candidate.fillStart = 39 * m;
    candidate.landing = 40 * m;
    // An empty kept list never conflicts.
    EXPECT_FALSE (conflictsWithAny ({}, candidate));
}
