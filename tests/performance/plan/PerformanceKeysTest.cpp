// The performance policy fingerprint, the binding key and the song plan key, and the control
// response bytes they hash. The byte and key goldens come from
// tests/performance/plan/golden/make_plan_key_goldens.py.

#include "KeysFixture.h"
#include "golden/PlanKeyGoldens.h"

#include "performance/plan/ControlResponsePolicy.h"
#include "performance/plan/PerformanceKeys.h"
#include "performance/plan/SongPlan.h"
#include "performance/plan/SpaceBarPlan.h"

#include "../../analysis/Refusal.h"
#include "../../analysis/SameBytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

using namespace quellmarks::live;
using quellmarks::live::test::keysFixturePlan;
using quellmarks::live::test::refusalOf;
using quellmarks::live::test::sameBytes;

namespace
{
// Holds the two keys that rekeySongPlan stores in the plan.
struct Keys
{
    uint64_t binding = 0;
    uint64_t songPlan = 0;
};

// The plan is taken by value, so rekeying never changes the caller's copy. The binding key is read
// from request.performancePolicy and the song plan key from structuralFingerprint.
Keys keysOf (SongPlan plan)
{
    rekeySongPlan (plan);
    return {plan.request.performancePolicy, plan.structuralFingerprint};
}

// Sets mask 7 with space 750, rise 300 and impact 900, in the field order used by the refusal
// test's trace.
constexpr ControlResponse goldenResponse{7, 750, 300, 900};
} // namespace

TEST (PerformanceKeys, MatchTheReferenceOnTheFixture)
{
    auto plan = keysFixturePlan();

    // Orchestration policies 0 and 3 give two distinct golden fingerprints for the same grid
    // policy and silence.
    EXPECT_EQ (performancePolicyFingerprint (plan.gridPolicy, plan.silence, 0), plankeygoldens::policyFingerprint);
    EXPECT_EQ (performancePolicyFingerprint (plan.gridPolicy, plan.silence, 3), plankeygoldens::quietPolicyFingerprint);

    // The bare keys are taken before any control response is applied. Applying one later moves
    // both keys to the full goldens.
    const auto bare = keysOf (plan);
    EXPECT_EQ (bare.binding, plankeygoldens::bareBindingKey);
    EXPECT_EQ (bare.songPlan, plankeygoldens::bareSongPlanKey);

    applyControlResponse (plan, goldenResponse);
    EXPECT_TRUE (sameBytes (encodeControlResponsePolicy (goldenResponse), plankeygoldens::responsePolicyBytes));
    EXPECT_TRUE (sameBytes (encodeControlBarPlan (plan), plankeygoldens::barPlanBytes));
    EXPECT_TRUE (sameBytes (detail::songPlanKeyBytes (plan), plankeygoldens::songPlanBytes));
    EXPECT_EQ (plan.request.performancePolicy, plankeygoldens::bindingKey);
    EXPECT_EQ (plan.structuralFingerprint, plankeygoldens::songPlanKey);
    // songPlanKey recomputes the key, and it must agree with the value rekeySongPlan stored.
    EXPECT_EQ (songPlanKey (plan), plan.structuralFingerprint);
}

TEST (PerformanceKeys, BindingBlockOnlyForEvidenceOrQuietAmount)
{
    // Policy 1 adds the quiet block to the fingerprint but binds no amount; 2 and 3 always
    // bind it; evidence always binds.
    for (const bool withEvidence : {false, true})
        for (const uint8_t policy : {0, 1, 2, 3})
        {
            SCOPED_TRACE (std::string (withEvidence ? "evidence" : "no evidence") + ", orchestration " +
                          std::to_string (policy));
            auto plan = keysFixturePlan();
            plan.orchestrationPolicy = policy;

            // Resetting the foundation removes all evidence from the plan.
            if (!withEvidence)
                plan.foundation = {};

            const auto fingerprint = performancePolicyFingerprint (plan.gridPolicy, plan.silence, policy);
            // The binding key equals the plain fingerprint only when there is no evidence and the
            // policy is 0 or 1. In every other case something more is bound.
            EXPECT_EQ (performanceBindingKey (plan) == fingerprint, !withEvidence && policy <= 1);

            if (policy == 1)
            {
                EXPECT_NE (fingerprint, performancePolicyFingerprint (plan.gridPolicy, plan.silence, 0));
            }
        }

    // A plan with nothing bound: the binding key is the planner's fingerprint.
    SongPlan bare;
    // The grid policy and orchestration are left at 0, so the fingerprint is called with zeros.
    bare.silence = {{0, 4'000'000}};
    EXPECT_EQ (performanceBindingKey (bare), performancePolicyFingerprint (0, bare.silence, 0));
}

TEST (PerformanceKeys, EachKeyCoversItsFieldsAndNoOther)
{
    // bindingMoves and songPlanMoves say whether each key must change after the change is applied.
    struct Case
    {
        const char* name;
        std::function<void (SongPlan&)> change;
        bool bindingMoves;
        bool songPlanMoves;
    };

    // Diagnostics, the variant and the stored keys move neither key. Reasons, group members,
    // clusters, a one-step float change, the bar hats, metadata and tempo source move only the
    // song plan key. Silence, grid policy, quiet amount, continuity and control response move
    // both.
    const Case cases[] = {
        {"a diagnostic", [] (SongPlan& p) { p.diagnostics.push_back ("another note"); }, false, false},
        {"the variant", [] (SongPlan& p) { p.request.variant = 1; }, false, false},
        {"the stored keys", [] (SongPlan& p) { p.structuralFingerprint = 1; }, false, false},
        {"a phrase reason", [] (SongPlan& p) { p.phrases[2].reason = "other"; }, false, true},
        {"a group reason", [] (SongPlan& p) { p.groups[0].reason = "other"; }, false, true},
        {"a group member", [] (SongPlan& p) { p.groups[1].sections.pop_back(); }, false, true},
        {"a section cluster", [] (SongPlan& p) { p.sections[1].cluster.reset(); }, false, true},
        {"a cluster value", [] (SongPlan& p) { p.sections[4].cluster = 3; }, false, true},
        {"an intensity bit", [] (SongPlan& p) { p.sections[0].intensity = std::nextafter (0.65f, 1.0f); }, false, true},
        {"a sign of zero", [] (SongPlan& p) { p.sections[0].confidence = -0.0f; }, false, true},
        {"a bar's hat", [] (SongPlan& p) { p.bars[3].allowOptionalHat = !p.bars[3].allowOptionalHat; }, false, true},
        {"the main groove", [] (SongPlan& p) { p.mainGrooveId = 2; }, false, true},
        {"an orchestration reason", [] (SongPlan& p) { p.orchestration[0].reason = "x"; }, false, true},
        {"the analysis metadata", [] (SongPlan& p) { p.analysisMetadata.peakMono = 0.75f; }, false, true},
        {"the head's tempo source", [] (SongPlan& p) { p.request.tempoSource = 1; }, false, true},
        {"a silence range", [] (SongPlan& p) { p.silence[0].end += 1; }, true, true},
        {"the grid policy", [] (SongPlan& p) { p.gridPolicy = 1; }, true, true},
        {"the quiet amount", [] (SongPlan& p) { p.spaceAmount = 999; }, true, true},
        {"a continuity level", [] (SongPlan& p) { p.foundation.continuity[0].fullRms += 1; }, true, true},
        {"a control response",
         [] (SongPlan& p) {
             p.controlResponse = {4, 500, 500, 600};
         },
         true, true},
    };

    // The base keys are computed once, and each case rebuilds the fixture so that its change
    // applies alone.
    const auto base = keysOf (keysFixturePlan());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto plan = keysFixturePlan();
        c.change (plan);
        const auto changed = keysOf (plan);
        EXPECT_EQ (changed.binding != base.binding, c.bindingMoves);
        EXPECT_EQ (changed.songPlan != base.songPlan, c.songPlanMoves);
    }
}

TEST (PerformanceKeys, AnalysisMetadataEntersOnlyTypedAnalyses)
{
    auto plan = keysFixturePlan();
    // With analysis policy 0 and a zero metadata fingerprint, a metadata change no longer reaches
    // the song plan key.
    plan.request.analysisPolicy = 0;
    plan.request.analysisMetadataFingerprint = 0;
    const auto legacy = keysOf (plan);

    plan.analysisMetadata.peakMono = 0.75f;
    EXPECT_EQ (keysOf (plan).songPlan, legacy.songPlan);
}

TEST (PerformanceKeys, ControlBarPlanFollowsTheDecisions)
{
    auto plan = keysFixturePlan();
    applyControlResponse (plan, goldenResponse);
    const auto keyed = keysOf (plan);
    const auto barPlan = encodeControlBarPlan (plan);

    auto moved = plan;
    // A single threshold step changes the bar plan bytes and therefore the binding key.
    moved.barDecisions[5].threshold += 1;
    EXPECT_NE (encodeControlBarPlan (moved), barPlan);
    EXPECT_NE (keysOf (moved).binding, keyed.binding);

    moved = plan;
    // Dropping one hold changes the bar plan and moves the song plan key.
    moved.audibleGrooveHolds.pop_back();
    EXPECT_NE (encodeControlBarPlan (moved), barPlan);
    EXPECT_NE (keysOf (moved).songPlan, keyed.songPlan);

    // The policy bytes open the bar plan; the decisions and holds follow as words.
    const auto policy = encodeControlResponsePolicy (plan.controlResponse);
    ASSERT_GT (barPlan.size(), policy.size());
    EXPECT_TRUE (std::equal (policy.begin(), policy.end(), barPlan.begin()));
    // A decision takes five words and a hold two, and each list is preceded by one count word. For
    // example, 2 decisions and 1 hold add 8 × (1 + 10 + 1 + 2) = 112 bytes after the policy bytes
    // and the fixed 32.
    const auto decisionWords = 5 * plan.barDecisions.size();
    const auto holdWords = 2 * plan.audibleGrooveHolds.size();
    EXPECT_EQ (barPlan.size(), policy.size() + 8 + 24 + 8 * (1 + decisionWords + 1 + holdWords));
}

TEST (ControlResponsePolicy, BlockIsTheIdAndTwentyNineWords)
{
    const ControlResponse response{1, 300, 500, 500};
    const auto bytes = encodeControlResponsePolicy (response);
    const std::string id = "live-control-response-v1";
    // The id has 24 characters, so the block is 8 + 24 + 232 = 264 bytes.
    ASSERT_EQ (bytes.size(), 8 + id.size() + 29 * 8);
    EXPECT_EQ (std::string (bytes.begin() + 8, bytes.begin() + 8 + static_cast<long> (id.size())), id);

    // Reads word i little-endian, shifting byte b left by 8 × b.
    auto word = [&] (size_t i)
    {
        uint64_t v = 0;
        for (size_t b = 0; b < 8; ++b)
            v |= uint64_t{bytes[8 + id.size() + 8 * i + b]} << (8 * b);
        return v;
    };

    // Words 2 to 4 carry the response's 300, 500 and 500. The remaining words are fixed by the
    // policy.
    const uint64_t expected[] = {1,   1,   300, 500, 500, 500, 1000, 8,  50, 400, 450, 0,  200, 350, 650,
                                 100, 400, 40,  3,   50,  100, 26,   18, 20, 14,  10,  12, 600, 400};

    for (size_t i = 0; i < 29; ++i)
    {
        SCOPED_TRACE ("word " + std::to_string (i));
        EXPECT_EQ (word (i), expected[i]);
    }
}

TEST (ControlResponsePolicy, BindsOnlyKnownResponses)
{
    const char* const unbound = "Unknown/unbound beta008 control response";

    struct Case
    {
        ControlResponse response;
        const char* refusal;
    };

    // Read as rules, mask bits 1, 2 and 4 free space, rise and impact to any value from 0 to 1000.
    // Any control whose bit is clear must stay at 500, and masks above 7 are refused.
    const Case cases[] = {
        {{0, 500, 500, 500}, "accepted"}, {{7, 0, 1000, 0}, "accepted"},     {{1, 1000, 500, 500}, "accepted"},
        {{2, 500, 0, 500}, "accepted"},   {{4, 500, 500, 1000}, "accepted"}, {{0, 300, 500, 500}, unbound},
        {{8, 500, 500, 500}, unbound},    {{255, 500, 500, 500}, unbound},   {{1, 1001, 500, 500}, unbound},
        {{2, 499, 0, 500}, unbound},      {{4, 500, 501, 0}, unbound},       {{3, 500, 500, 499}, unbound},
    };

    for (const auto& c : cases)
    {
        const auto& r = c.response;
        SCOPED_TRACE ("mask " + std::to_string (r.mask) + ", " + std::to_string (r.space) + "/" +
                      std::to_string (r.rise) + "/" + std::to_string (r.impact));
        EXPECT_EQ (refusalOf ([&] { checkControlResponseBinding (r); }), c.refusal);
        EXPECT_EQ (refusalOf ([&] { encodeControlResponsePolicy (r); }), c.refusal);

        // The same response must be refused with the same text by all four entry points.
        SongPlan plan;
        plan.controlResponse = r;
        EXPECT_EQ (refusalOf ([&] { encodeControlBarPlan (plan); }), c.refusal);
        EXPECT_EQ (refusalOf ([&] { performanceBindingKey (plan); }), c.refusal);
    }

    // Mask 0: nothing to bind, nothing to hash, whatever the plan holds.
    auto plan = keysFixturePlan();
    // A default response has mask 0, so both encodings stay empty even though a bar decision is
    // present.
    plan.barDecisions = {{{0, 3'000'000}, 100, true, false}};
    EXPECT_TRUE (encodeControlResponsePolicy ({}).empty());
    EXPECT_TRUE (encodeControlBarPlan (plan).empty());
}
