// The song plan block of the plan report: the whole block against a reference written from
// its key tables, the members that the analysis and identity policies, the orchestration
// policy and the control response put in or leave out, the bar decision texts and the
// refusals that end the block.

#include "performance/reports/SongPlanBlock.h"

#include "JsonDocuments.h"
#include "PlanReportFixture.h"
#include "analysis/PolicyKeys.h"
#include "analysis/Refusal.h"
#include "performance/plan/PerformanceKeys.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace quellmarks::live;
using test::keysOf;
using test::refusalOf;

namespace
{
// Builds the "offline" case block with the groove the report fixture derives from the plan, then
// reparses it so the checks see what a reader of the JSON text would see.
juce::var blockOf (const SongPlan& plan)
{
    return test::reparsed (buildSongPlanCaseJson ("offline", plan, test::reportGroove (plan)));
}

/** Legacy analysis and identity: the typed metadata and the musical binding leave the head. */
void makeLegacy (SongPlan& plan)
{
    // Zero analysis and identity policies with configuration 1 take the typed metadata and the
    // identity policy out of the request; the response and bar decisions are emptied to match.
    plan.request.analysisPolicy = 0;
    plan.request.analysisMetadataFingerprint = 0;
    plan.request.identityPolicy = 0;
    plan.request.configurationVersion = 1;
    plan.controlResponse = {};
    plan.barDecisions.clear();
    plan.audibleGrooveHolds.clear();
    // Called after the edits so that the plan is keyed for the request as it now stands.
    rekeySongPlan (plan);
}
} // namespace

TEST (SongPlanBlock, MatchesTheReferenceBlock)
{
    const auto plan = test::reportSongPlan();
    // An empty difference text means the built block and the reference document agree member for
    // member.
    EXPECT_EQ (test::jsonDifference (test::goldenDocument ("song_plan_block.json"), blockOf (plan)), "");
}

TEST (SongPlanBlock, MembersFollowThePoliciesAndTheResponse)
{
    // Each case names the members the changed plan is expected to carry, so the expected key lists
    // below can be assembled from its flags.
    struct Case
    {
        const char* name;
        std::function<void (SongPlan&)> change;
        bool analysisMetadata;
        bool identityPolicy;
        const char* orchestration; // null: no orchestration members
        int orchestrationVersion;
        bool controlResponse;
    };

    // An unknown orchestration policy 9 is written as quiet-v1 version 1, and a response with mask
    // 0 drops its member whatever its other amounts hold.
    const Case cases[]{
        {"the fixture", [] (SongPlan&) {}, true, true, "quiet-evidence-v3", 3, true},
        {"legacy analysis and identity", makeLegacy, false, false, "quiet-evidence-v3", 3, false},
        {"quiet-space-v2", [] (SongPlan& p) { p.orchestrationPolicy = 2; }, true, true, "quiet-space-v2", 2, true},
        {"quiet-v1", [] (SongPlan& p) { p.orchestrationPolicy = 1; }, true, true, "quiet-v1", 1, true},
        {"an unknown orchestration policy", [] (SongPlan& p) { p.orchestrationPolicy = 9; }, true, true, "quiet-v1", 1,
         true},
        {"no orchestration", [] (SongPlan& p) { p.orchestrationPolicy = 0; }, true, true, nullptr, 0, true},
        {"mask 0 whatever the amounts",
         [] (SongPlan& p)
         {
             p.orchestrationPolicy = 0;
             p.controlResponse = {0, 900, 100, 0};
         },
         true, true, nullptr, 0, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto plan = test::reportSongPlan();
        c.change (plan);
        const auto block = blockOf (plan);

        // Key lists are compared as ordered vectors, so the checks pin the order as well as the
        // set: analysisMetadata comes right after structureFallback, the orchestration trio after
        // the lists and controlResponse last.
        std::vector<std::string> keys{
            "case",       "structuralFingerprint", "identity",   "variation",        "musicalEnd", "gridPhase",
            "gridSource", "mainGrooveId",          "gridPolicy", "structureFallback"};
        if (c.analysisMetadata)
            keys.push_back ("analysisMetadata");
        for (const auto* k :
             {"request", "groups", "sections", "phrases", "bars", "silence", "diagnostics", "boundaryDecisions"})
            keys.push_back (k);
        if (c.orchestration != nullptr)
            for (const auto* k : {"orchestrationPolicy", "orchestrationVersion", "orchestration"})
                keys.push_back (k);
        if (c.controlResponse)
            keys.push_back ("controlResponse");
        EXPECT_EQ (keysOf (block), keys);

        // In the request, identityPolicy comes before analysisPolicy and its fingerprint, and all
        // three sit between variant and bpm.
        std::vector<std::string> requestKeys{
            "audio",      "analysis",      "analysisVersion",      "context",        "performancePolicy", "baseSeed",
            "seedPolicy", "engineVersion", "configurationVersion", "profileVersion", "keyPolicy",         "variant"};
        if (c.identityPolicy)
            requestKeys.push_back ("identityPolicy");
        if (c.analysisMetadata)
        {
            requestKeys.push_back ("analysisPolicy");
            requestKeys.push_back ("analysisMetadataFingerprint");
        }
        for (const auto* k :
             {"bpm", "numerator", "denominator", "style", "feel", "alignment", "controls", "boundaries"})
            requestKeys.push_back (k);
        EXPECT_EQ (keysOf (block["request"]), requestKeys);

        // The identity and variation members are compared with the decimal text of keys computed
        // afresh from the request, not with values stored in the plan.
        const auto keysOfPlan = computeRequestKeys (plan.request);
        EXPECT_EQ (block["identity"].toString().toStdString(), std::to_string (keysOfPlan.identity));
        EXPECT_EQ (block["variation"].toString().toStdString(), std::to_string (keysOfPlan.variation));

        if (c.orchestration != nullptr)
        {
            EXPECT_EQ (block["orchestrationPolicy"].toString(), c.orchestration);
            // The version is read as a number, while the policy is read as its name.
            EXPECT_EQ ((int)block["orchestrationVersion"], c.orchestrationVersion);
        }
    }
}

TEST (SongPlanBlock, EmptyListsStayArrays)
{
    auto plan = test::reportSongPlan();
    // All three silence sources are cleared and the plan is keyed again before building.
    plan.silence.clear();
    plan.diagnostics.clear();
    plan.foundation.silences.clear();
    rekeySongPlan (plan);

    // An empty groove gives no boundary decisions, so all three lists are empty here; each must
    // still be an array, not null or left out.
    const auto block = test::reparsed (buildSongPlanCaseJson ("offline", plan, DrumPerformance()));
    for (const auto* key : {"silence", "diagnostics", "boundaryDecisions"})
    {
        SCOPED_TRACE (key);
        ASSERT_TRUE (block[key].isArray());
        EXPECT_EQ (block[key].getArray()->size(), 0);
    }
}

TEST (SongPlanBlock, BarDecisionTextFollowsTheFlags)
{
    // The three texts that the bar decision reasons can take.
    const char* negative = "SPACE negative: music-ranked sparse two-bar cell; hat and allowed bar-start kick retained";
    const char* positive = "SPACE positive: quiet orchestration released; foundation hold requires prior groove and "
                           "measured audible level";
    const char* retained = "retain beta007 texture; effective threshold not crossed";

    struct Case
    {
        bool addBreak, releaseQuiet;
        const char* reason;
    };
    // The break flag decides alone when it is set, even with the release flag on; the release flag
    // alone gives the positive text, and neither flag gives the retained text.
    for (const auto& c : {Case{false, false, retained}, Case{true, false, negative}, Case{false, true, positive},
                          Case{true, true, negative}})
    {
        SCOPED_TRACE (::testing::Message() << c.addBreak << c.releaseQuiet);
        EXPECT_STREQ (controlBarDecisionReason ({{0, 4'000'000}, 120, c.addBreak, c.releaseQuiet}), c.reason);
    }
}

TEST (SongPlanBlock, RefusalsEndTheBlock)
{
    struct Case
    {
        const char* name;
        std::function<void (SongPlan&)> change;
        std::string refusal;
    };
    // Each change makes building the block stop with the given refusal text rather than with a
    // partial block.
    const Case cases[]{
        {"an unknown key policy", [] (SongPlan& p) { p.request.keyPolicy = 9; }, "Unsupported key policy"},
        // Only the separated identity is ever reported as a member; any other non-zero
        // policy cannot be keyed.
        {"identity policy 2", [] (SongPlan& p) { p.request.identityPolicy = 2; },
         "Separated identity requires known policy and explicit sampler 2"},
        {"metadata the encoder refuses", [] (SongPlan& p) { p.analysisMetadata.calibrated = 1; },
         "unsupported confidence/relation metadata"},
        {"an unbound control response",
         [] (SongPlan& p) {
             p.controlResponse = {1, 500, 700, 500};
         },
         "Unknown/unbound beta008 control response"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto plan = test::reportSongPlan();
        c.change (plan);
        // The whole build runs inside refusalOf, so the refusal text is compared with nothing of
        // the block left to inspect.
        EXPECT_EQ (refusalOf ([&] { buildSongPlanCaseJson ("offline", plan, DrumPerformance()); }), c.refusal);
    }
}
