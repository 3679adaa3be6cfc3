// The standard transition planner and the RISE phrase fills on the cases of StandardFixture.h
// against the independent reference of golden/make_standard_transition_goldens.py: every
// decision row and its text, every fill, every RISE row, the ids and the fingerprint; then
// the refusals, the RISE gates and the two eight-bar window origins.

#include "StandardFixture.h"
#include "golden/StandardTransitionGoldens.h"

#include "performance/plan/HostGrid.h"
#include "performance/transitions/FillRules.h"
#include "performance/transitions/RiseFills.h"
#include "performance/transitions/StandardTransitions.h"

#include "../../analysis/Refusal.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace quellmarks::live;
using namespace quellmarks::live::test;

namespace
{
// The test compares these texts with refusalOf's result character for character, so they must
// match the thrown messages exactly.
const char* const phraseFillsRefusal = "RISE PhraseFillsV1 requires typed-v1, separated-v1 and sampler 2";
const char* const riseLevelRefusal = "Unknown RISE policy/amount; historical policy uses neutral 500";

// Rebuilds the whole case list on each call and returns a copy of the first case with that name.
// An unknown name throws, so a mistyped name fails the test instead of yielding an empty case.
StandardCase caseNamed (const std::string& name)
{
    for (auto& c : standardCases())
        if (c.name == name)
            return c;

    throw std::logic_error ("no such case: " + name);
}
} // namespace

TEST (StandardTransitions, PlansEveryCaseAsTheReference)
{
    const auto cases = standardCases();
    const auto& goldens = standardgoldens::standardCases;
    // This is asserted rather than expected, so the loop below never indexes past the shorter
    // list.
    ASSERT_EQ (cases.size(), goldens.size());

    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        const auto& golden = goldens[i];
        SCOPED_TRACE (c.name);
        // Pairs cases by position, so a case added or moved without its golden fails here before
        // any plan is compared.
        ASSERT_EQ (c.name, golden.name);

        const auto songPlan = c.plan();
        const auto plan = planStandardTransitions (songPlan, c.options);

        EXPECT_EQ (plan.decisions, golden.decisions);
        EXPECT_EQ (plan.transitions, golden.transitions);
        EXPECT_EQ (plan.riseDecisions, golden.riseDecisions);
        EXPECT_EQ (plan.structuralFingerprint, golden.fingerprint);

        // The head is re-keyed only when fills are enabled; the rest of it stays the plan's.
        auto head = songPlan.request;
        // With fills disabled, including both "fills disabled" cases, every head field must stay
        // as the song plan had it, the transition policy too. When fills are enabled, only these
        // three fields may differ.
        if (c.options.enabled != 0)
        {
            head.engineVersion = 3;
            head.keyPolicy = 4;
            head.transitionPolicy = golden.transitionPolicy;
        }
        EXPECT_EQ (plan.request, head);
        EXPECT_EQ (plan.songPlan, songPlan);
        EXPECT_EQ (plan.options, c.options);
        // No standard case selects RISE policy 3 or a response version, so the cadence and
        // response rows stay empty and the anchor stays 0.
        EXPECT_EQ (plan.cadenceAnchor, 0);
        EXPECT_TRUE (plan.cadenceDecisions.empty() && plan.fillUseDecisions.empty() &&
                     plan.riseResponseDecisions.empty());
        // The stored fingerprint must be the plan's own encoding, not merely equal to the golden.
        EXPECT_EQ (plan.structuralFingerprint, encodeTransitionPlan (plan));

        // Re-planning the same inputs gives the same plan, fingerprint included.
        EXPECT_EQ (planStandardTransitions (c.plan(), c.options), plan);
    }
}

TEST (StandardTransitions, RefusesBeforeItPlans)
{
    // Each case below starts from a fresh base plan and a copy of its options, so the changes
    // never accumulate.
    const auto base = caseNamed ("base");

    struct Case
    {
        const char* name;
        std::function<void (SongPlan&, TransitionOptions&)> change;
        std::string refusal;
    };

    const Case cases[] = {
        {"a plan changed after its keys", [] (SongPlan& p, TransitionOptions&) { p.sections[1].intensity = 0.71f; },
         "invalid standard song plan"},
        {"crash policy 2", [] (SongPlan&, TransitionOptions& o) { o.crashPolicy = 2; }, "unknown crash policy"},
        {"crash policy 2 with fills disabled",
         [] (SongPlan&, TransitionOptions& o)
         {
             // With fills off and crash policy 2, the unknown-policy text is the one raised, so
             // the crash policy's value is checked before the rule that a crash needs enabled
             // transitions.
             o.enabled = 0;
             o.crashPolicy = 2;
         },
         "unknown crash policy"},
        {"a crash with fills disabled", [] (SongPlan&, TransitionOptions& o) { o.enabled = 0; },
         "crash policy requires enabled transitions"},
        {"historical RISE off neutral", [] (SongPlan&, TransitionOptions& o) { o.riseAmount = 501; }, riseLevelRefusal},
        {"phrase fills v1 above 1000",
         [] (SongPlan&, TransitionOptions& o)
         {
             o.risePolicy = 1;
             // 1001 is one above phrase v1's accepted range, which ends at 1000.
             o.riseAmount = 1001;
         },
         riseLevelRefusal},
        {"the musical cadence",
         [] (SongPlan&, TransitionOptions& o)
         {
             // Policy 3 is a policy riseLevel knows, yet the standard planner refuses it for
             // phrase fills.
             o.risePolicy = 3;
             o.riseAmount = 1000;
         },
         "RISE phrase fills require phrase policy v1 or v2"},
        {"phrase fills on an untyped analysis",
         [] (SongPlan& p, TransitionOptions& o)
         {
             p.request.analysisPolicy = 0;
             p.request.analysisMetadataFingerprint = 0;
             p.analysisMetadata = {};
             // The plan is re-keyed after the edit so the key check passes, and the refusal then
             // comes from the phrase-fills gate.
             rekeySongPlan (p);
             o.risePolicy = 1;
             o.riseAmount = 600;
         },
         phraseFillsRefusal},
        {"a FILLS amount off neutral without its version", [] (SongPlan&, TransitionOptions& o) { o.fillAmount = 499; },
         "Legacy FILLS amount must remain inert neutral"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto plan = base.plan();
        auto options = base.options;
        c.change (plan, options);
        // refusalOf yields the thrown text, or "accepted" when nothing is thrown, as the RiseFills
        // cases show.
        EXPECT_EQ (refusalOf ([&] { planStandardTransitions (plan, options); }), c.refusal);
    }
}

TEST (RiseFills, RefusesARequestOutsideThePhrasePoliciesAndASecondPass)
{
    const auto level3 = caseNamed ("RISE level 3");
    // Planning level 3 under the historical 0/500 gives a plan without RISE rows. Restoring level
    // 3's options afterwards then yields the first-pass input that planRiseFills accepts.
    auto walked = level3.options;
    walked.risePolicy = 0;
    walked.riseAmount = 500;
    auto fresh = planStandardTransitions (level3.plan(), walked);
    fresh.options = level3.options;

    struct Case
    {
        const char* name;
        std::function<void (TransitionPlan&)> change;
        std::string refusal;
    };

    const Case cases[] = {
        {"a fresh walk", [] (TransitionPlan&) {}, "accepted"},
        {"legacy identity", [] (TransitionPlan& p) { p.songPlan.request.identityPolicy = 0; }, phraseFillsRefusal},
        {"sampler 1", [] (TransitionPlan& p) { p.songPlan.request.configurationVersion = 1; }, phraseFillsRefusal},
        {"sampler 3", [] (TransitionPlan& p) { p.songPlan.request.configurationVersion = 3; },
         "Unsupported generation sampler configuration"},
        {"sampler 3 under legacy identity",
         [] (TransitionPlan& p)
         {
             // Under legacy identity the phrase-fills refusal is raised even with sampler 3, so
             // the identity gate comes before the sampler-configuration check.
             p.songPlan.request.identityPolicy = 0;
             p.songPlan.request.configurationVersion = 3;
         },
         phraseFillsRefusal},
        {"untyped analysis", [] (TransitionPlan& p) { p.songPlan.request.analysisPolicy = 0; }, phraseFillsRefusal},
        {"rows already planned", [] (TransitionPlan& p) { p.riseDecisions.push_back ({}); }, "RISE already planned"},
        {"the historical policy plans nothing, whatever the request",
         [] (TransitionPlan& p)
         {
             p.options.risePolicy = 0;
             p.options.riseAmount = 500;
             p.songPlan.request.analysisPolicy = 0;
         },
         "accepted"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto plan = fresh;
        c.change (plan);
        const auto before = plan;
        const auto refusal = refusalOf ([&] { planRiseFills (plan); });
        EXPECT_EQ (refusal, c.refusal);

        // A refusal, or the historical policy that plans nothing, must leave the plan exactly as
        // it was. Only an accepted phrase-policy walk may add rows, so that case is not compared.
        if (refusal != "accepted" || plan.options.risePolicy == 0)
        {
            EXPECT_EQ (plan, before);
        }
    }

    // The pass the standard planner ran is its only one.
    auto planned = planStandardTransitions (level3.plan(), level3.options);
    EXPECT_EQ (refusalOf ([&] { planRiseFills (planned); }), "RISE already planned");
}

TEST (FillRules, BothWindowOriginsAtGridPhaseOneMillion)
{
    // RISE counts from the first bar line at or after 0, the cadence from the bar holding 0.
    EXPECT_EQ (riseWindowOrigin (1 * m), 3 * m);
    EXPECT_EQ (cadenceWindowOrigin (1 * m), -1 * m);
    EXPECT_EQ (riseWindowOrigin (0), 0);
    EXPECT_EQ (cadenceWindowOrigin (0), 0);

    struct Case
    {
        int64_t landing;
        int64_t riseWindow;
        int64_t cadenceWindow;
    };

    // (landing - origin - 4,000,000) / 32,000,000, truncated toward zero (so -20,000,000 is in 0).
    const Case cases[] = {
        {3 * m, 0, 0},  {7 * m, 0, 0},  {11 * m, 0, 0}, {35 * m, 0, 1},
        {39 * m, 1, 1}, {67 * m, 1, 2}, {71 * m, 2, 2}, {-20 * m, 0, 0},
    };

    // Both budgets hold one landing at 35,000,000. In millions, (35 - 3 - 4) / 32 is 0 for RISE
    // and (35 + 1 - 4) / 32 is 1 for the cadence, so countAt returns 1 only in those windows.
    EightBarBudget rise (riseWindowOrigin (1 * m));
    EightBarBudget cadence (cadenceWindowOrigin (1 * m));
    rise.add (35 * m);
    cadence.add (35 * m);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.landing);
        // For example, 39,000,000 gives (39 - 3 - 4) / 32 = 1 for RISE and (39 + 1 - 4) / 32 =
        // 36/32, which truncates to 1 for the cadence. 35,000,000 splits the two, giving 0 and 1.
        EXPECT_EQ (eightBarWindowOf (c.landing, riseWindowOrigin (1 * m)), c.riseWindow);
        EXPECT_EQ (eightBarWindowOf (c.landing, cadenceWindowOrigin (1 * m)), c.cadenceWindow);
        EXPECT_EQ (rise.countAt (c.landing), c.riseWindow == 0 ? 1u : 0u);
        EXPECT_EQ (cadence.countAt (c.landing), c.cadenceWindow == 1 ? 1u : 0u);
    }
}

TEST (FillRules, SpacingKeepsTheWholeDistance)
{
    // The walk only meets bar lines, whole bars apart (StandardFixture's base declines 28,000,000
    // and plans 32,000,000); the rule itself holds to the last micro-quarter-note.
    FillSpacing spacing (8 * hostBarLength);
    // With nothing kept yet, every time is admitted, a negative one too.
    EXPECT_TRUE (spacing.admits (-5 * m));

    spacing.keep (32 * m);
    // One micro-quarter-note short of 32,000,000 is refused while exactly 32,000,000 is admitted,
    // so the distance is inclusive; the kept time itself is refused.
    EXPECT_FALSE (spacing.admits (32 * m + 31'999'999));
    EXPECT_TRUE (spacing.admits (32 * m + 32'000'000));
    EXPECT_FALSE (spacing.admits (32 * m));
}
