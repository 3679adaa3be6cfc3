// The transition block of the plan report: the whole block against a reference written from
// its key tables, the optional blocks and the transition kind that the FILLS, RISE and RISE
// response policies put in or leave out, the kind texts and the refusal that ends the block.

#include "performance/reports/TransitionBasisBlock.h"

#include "JsonDocuments.h"
#include "PlanReportFixture.h"
#include "analysis/PolicyKeys.h"
#include "analysis/Refusal.h"
#include "performance/transitions/GrooveMaterializer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace quellmarks::live;
using test::keysOf;
using test::refusalOf;

namespace
{
// Builds the "offline" basis block with the expression the report fixture derives from the plan,
// then reparses it as a reader of the JSON text would see it.
juce::var blockOf (const TransitionPlan& plan)
{
    return test::reparsed (buildTransitionBasisJson ("offline", plan, test::reportExpression (plan)));
}
} // namespace

TEST (TransitionBasisBlock, MatchesTheReferenceBlock)
{
    const auto plan = test::reportTransitionPlan();
    // The reference's boundaryDecisions are taken from the groove materialised from the same song
    // plan, so that part of the document follows the groove materialiser's output.
    const auto golden =
        test::goldenDocument ("transition_basis_block.json",
                              {{"boundaryDecisions", test::grooveDecisionsJson (materializeGroove (plan.songPlan))}});
    const auto block = blockOf (plan);
    EXPECT_EQ (test::jsonDifference (golden, block), "");

    // Keys, fingerprints and fill-owned event ids at and above 2^63 keep all their digits.
    EXPECT_EQ (block["policy"].toString(), "11400714819323198485");
    // The first reference's event id is compared with the decimal text of fillNoteEventId (3, 0),
    // so no digit is lost in the id.
    EXPECT_EQ (block["references"][0]["event"].toString().toStdString(), std::to_string (fillNoteEventId (3, 0)));
}

TEST (TransitionBasisBlock, OptionalBlocksFollowThePolicies)
{
    // All sixteen combinations of fill use 0 or 1, RISE policy 0 to 3 and RISE response 0 or 1 are
    // built and their members checked.
    for (const uint8_t fillUse : {0, 1})
        for (const uint8_t rise : {0, 1, 2, 3})
            for (const uint8_t response : {0, 1})
            {
                SCOPED_TRACE (::testing::Message() << "fill use " << (int)fillUse << ", RISE " << (int)rise
                                                   << ", RISE response " << (int)response);
                auto plan = test::reportTransitionPlan();
                plan.options.fillUseVersion = fillUse;
                // With fill use on, the amount is 0, so the fillUse block must report itself off;
                // with fill use off, 500 is used.
                plan.options.fillAmount = fillUse == 1 ? 0 : 500;
                plan.options.risePolicy = rise;
                // RISE policy 0 takes 500 and policy 1 takes 700; policies 2 and 3 take 1001, an
                // amount the refusal test below shows policy 1 rejecting.
                plan.options.riseAmount = rise == 0 ? 500 : rise == 1 ? 700 : 1001;
                plan.options.riseResponseVersion = response;
                plan.options.riseResponseAmount = response == 1 ? 700 : 500;
                const auto block = blockOf (plan);

                // Expected key order: fillUse, then cadence only for RISE 3, then riseResponse,
                // the fixed head, rise for any non-zero policy and the four lists last.
                std::vector<std::string> keys{"case"};
                if (fillUse == 1)
                    keys.push_back ("fillUse");
                if (rise == 3)
                    keys.push_back ("cadence");
                if (response != 0)
                    keys.push_back ("riseResponse");
                for (const auto* k : {"foundation", "identity", "variation", "structuralFingerprint", "policy",
                                      "keyPolicy", "engineVersion", "enabled", "crashPolicy"})
                    keys.push_back (k);
                if (rise != 0)
                    keys.push_back ("rise");
                for (const auto* k : {"transitions", "decisions", "replacements", "references"})
                    keys.push_back (k);
                EXPECT_EQ (keysOf (block), keys);

                // A transition carries "kind" only under the cadence policy or with fill use; when
                // it does, "kind" is its last member, otherwise "reason" is.
                const auto withKind = rise == 3 || fillUse == 1;
                for (const auto& t : *block["transitions"].getArray())
                    EXPECT_EQ (test::hasKey (t, "kind"), withKind);
                // The fixture plan holds four transitions in every combination, which the check of
                // the first one relies on.
                ASSERT_EQ (block["transitions"].getArray()->size(), 4);
                EXPECT_EQ (keysOf (block["transitions"][0]).back(), withKind ? "kind" : "reason");

                if (fillUse == 1)
                {
                    const std::vector<std::string> fillUseKeys{"policy",
                                                               "version",
                                                               "amount",
                                                               "off",
                                                               "policyHex",
                                                               "planHex",
                                                               "maximumPerEightBars",
                                                               "minimumSpacingBars",
                                                               "decisions"};
                    EXPECT_EQ (keysOf (block["fillUse"]), fillUseKeys);
                    EXPECT_EQ ((int)block["fillUse"]["amount"], 0);
                    EXPECT_TRUE ((bool)block["fillUse"]["off"]);
                }
                if (response != 0)
                {
                    EXPECT_EQ (keysOf (block["riseResponse"]),
                               (std::vector<std::string>{"version", "amount", "decisions"}));
                    EXPECT_EQ ((int)block["riseResponse"]["amount"], 700);
                }
                if (rise != 0)
                {
                    // Names indexed by RISE policy; entry 0 is never read because no rise block is
                    // written at policy 0.
                    const char* names[] = {"", "phrase-v1", "centered-phrase-v2", "musical-cadence-v3"};
                    const std::vector<std::string> riseKeys{"policy",    "version", "amount",   "level",
                                                            "policyHex", "planHex", "decisions"};
                    EXPECT_EQ (keysOf (block["rise"]), riseKeys);
                    EXPECT_EQ (block["rise"]["policy"].toString(), names[rise]);
                    EXPECT_EQ ((int)block["rise"]["version"], rise);
                    // The level follows the amount: 700 gives 2 and 1001 gives 4.
                    EXPECT_EQ ((int)block["rise"]["level"], rise == 1 ? 2 : 4); // 700 and 1001
                }
            }
}

TEST (TransitionBasisBlock, FillUseIsOnlyOffAtZero)
{
    // Only the amount 0 turns fill use off; 1, the smallest amount above it, already counts as on.
    for (const uint16_t amount : {0, 1, 500, 1000})
    {
        SCOPED_TRACE (amount);
        auto plan = test::reportTransitionPlan();
        plan.options.fillAmount = amount;
        const auto block = blockOf (plan);
        EXPECT_EQ ((int)block["fillUse"]["amount"], amount);
        EXPECT_EQ ((bool)block["fillUse"]["off"], amount == 0);
    }
}

TEST (TransitionBasisBlock, OnlyTheCaptureRelativeGridChangesTheAnchorReason)
{
    // Plans of the planner itself, so that their groove can be materialised.
    struct Case
    {
        const char* name;
        std::function<void (test::PlannerInputs&)> change;
        uint8_t gridSource;
    };
    // Grid sources 0 and 1 share the known-bar text; only source 2, the capture-relative grid,
    // gets the fallback text, while the anchor stays at -1,000,000 in all three.
    const Case cases[]{
        {"the host's bar at the first stored sample", [] (test::PlannerInputs&) {}, 0},
        {"a provided position",
         [] (test::PlannerInputs& in)
         {
             // A provided position with observation policy 4 makes the planner choose grid source
             // 1, as the assertion below checks.
             in.model.request.positionSource = 1;
             in.model.timing.observationPolicy = 4;
         },
         1},
        {"no alignment, the capture-relative grid permitted",
         [] (test::PlannerInputs& in)
         {
             test::unaligned (in);
             in.options.gridPolicy = 1;
         },
         2},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto inputs = test::plannerInputs();
        c.change (inputs);
        auto plan = test::reportTransitionPlan();
        plan.songPlan = inputs.build();
        // Asserts that the change produced the intended grid source, otherwise the anchor reason
        // below would be checking a different case.
        ASSERT_EQ (plan.songPlan.gridSource, c.gridSource);

        const auto block = blockOf (plan);
        EXPECT_EQ (block["cadence"]["anchorReason"].toString(),
                   c.gridSource == 2 ? "unknown host alignment; capture-relative fallback, fills refused"
                                     : "known bar containing first stored sample; four-bar phase never reset by "
                                       "analysis sections");
        EXPECT_EQ ((juce::int64)block["cadence"]["anchor"], -1'000'000);
    }
}

TEST (TransitionBasisBlock, KindTexts)
{
    struct Case
    {
        uint8_t kind;
        const char* text;
    };
    // Codes 0 and 2 have their own texts; 1, 3 and 255 all give "periodic".
    for (const auto& c :
         {Case{0, "transition"}, Case{1, "periodic"}, Case{2, "return"}, Case{3, "periodic"}, Case{255, "periodic"}})
        EXPECT_STREQ (transitionKindName (c.kind), c.text) << (int)c.kind;
}

TEST (TransitionBasisBlock, EmptyListsStayArrays)
{
    auto plan = test::reportTransitionPlan();
    plan.transitions.clear();
    plan.decisions.clear();
    // An empty expression result leaves replacements and references empty as well as the two
    // cleared lists.
    const auto block = test::reparsed (buildTransitionBasisJson ("offline", plan, ExpressionResult()));
    for (const auto* key : {"transitions", "decisions", "replacements", "references"})
    {
        SCOPED_TRACE (key);
        ASSERT_TRUE (block[key].isArray());
        EXPECT_EQ (block[key].getArray()->size(), 0);
    }
}

TEST (TransitionBasisBlock, RefusalsEndTheBlock)
{
    struct Case
    {
        const char* name;
        std::function<void (TransitionPlan&)> change;
        std::string refusal;
    };
    // The first case sets a FILLS amount that is also out of range, yet gets the key policy
    // refusal, so the request check comes before the FILLS check.
    const Case cases[]{
        {"an unkeyable request, before any encoder",
         [] (TransitionPlan& p)
         {
             p.request.transitionPolicy = 0;
             p.options.fillAmount = 1001;
         },
         "Transition policy requires explicit key policy v4"},
        {"a FILLS amount above 1000", [] (TransitionPlan& p) { p.options.fillAmount = 1001; },
         "Unknown FILLS activation policy/amount"},
        {"a RISE amount the policy does not take",
         [] (TransitionPlan& p)
         {
             // RISE policy 1 does not take 1001, while the cadence policy in the test above does.
             p.options.risePolicy = 1;
             p.options.riseAmount = 1001;
         },
         "Unknown RISE policy/amount; historical policy uses neutral 500"},
        {"a song plan the groove refuses", [] (TransitionPlan& p) { p.songPlan.gridSource = 1; },
         "grid contradicts alignment provenance"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto plan = test::reportTransitionPlan();
        c.change (plan);
        // The build runs inside refusalOf, so only the refusal text is compared.
        EXPECT_EQ (refusalOf ([&] { buildTransitionBasisJson ("offline", plan, ExpressionResult()); }), c.refusal);
    }
}
