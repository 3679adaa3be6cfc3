// The song plan validator on plans fresh from the planner: each valid as planned, and each
// changed in one field (re-keyed where the change is to reach the later stages) reports
// exactly the texts its rules give, in their order, stage by stage, and never changes the
// plan. The expected lists are worked out by hand from the rules.

#include "performance/plan/SongPlanValidator.h"
#include "performance/plan/PerformanceKeys.h"
#include "performance/plan/PlannerFixture.h"
#include "performance/plan/SpaceBarPlan.h"

#include "analysis/Refusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace quellmarks::live;
using test::million;
using test::refusalOf;

namespace
{
// Builds the plan of the named planner case by applying that case's change to fresh planner
// inputs. A name with no matching case throws logic_error, so a misspelt planCase fails the test
// instead of silently validating some other plan.
SongPlan planOfCase (const std::string& name)
{
    for (const auto& [caseName, change] : test::plannerCases())
    {
        if (caseName != name)
            continue;

        // Fresh inputs for every call, so changes made for one mutation never reach the next.
        auto inputs = test::plannerInputs();
        change (inputs);
        return inputs.build();
    }

    throw std::logic_error ("no planner case " + name);
}

/** Terminal evidence over the base plan's 64 seconds, in two-beat windows. */
FoundationEvidence coveringEvidence (const SongPlan& plan)
{
    FoundationEvidence e;
    e.rhythmPolicy = 1;
    e.endPolicy = 1;
    e.audioFingerprint = plan.request.audio;
    e.sampleRate = 48'000;
    // 64 times 48,000 frames, with the last active frame 100 frames before the capture ends.
    e.captureFrames = 64 * 48'000;
    e.lastActiveFrameExclusive = e.captureFrames - 100;
    // The detected end equals the request's capture duration, which the windows below must tile
    // exactly.
    e.detectedEndMicroQn = plan.request.captureDuration;

    // Steps of 2 million starting at 0, so each window begins where the previous one ended. The
    // gap, low-ratio and short-capture mutations each break exactly one of these properties.
    for (int64_t t = 0; t < plan.request.captureDuration; t += 2 * million)
    {
        FoundationWindow w;
        w.window = {t, t + 2 * million};
        w.ordinaryBackbeat = true;
        // 400 lies within 0..1000; the mutation that sets 1001 is reported as invalid coverage.
        w.lowRatioPermille = 400;
        e.windows.push_back (w);
    }

    return e;
}

// One entry per phrase, naming the phrase and its section, with both mode values 0 and the reason
// "ordinary". Once orchestrationPolicy is 1, the validator requires an entry for every phrase.
std::vector<OrchestrationEntry> ownEveryPhrase (const SongPlan& plan)
{
    std::vector<OrchestrationEntry> entries;
    for (const auto& p : plan.phrases)
        entries.push_back ({p.id, p.section, 0, 0, "ordinary"});
    return entries;
}

void withEvidence (SongPlan& plan)
{
    plan.foundation = coveringEvidence (plan);
}

// Sets the policy and the entries together. Either one without the other is reported as not owning
// every phrase.
void withOrchestration (SongPlan& plan)
{
    plan.orchestrationPolicy = 1;
    plan.orchestration = ownEveryPhrase (plan);
}

// Goes through applyControlResponse with mask 1 and amount 300. That call fills the bar decisions
// and rebinds the plan keys itself, so its mutation is not rekeyed.
void withSpace (SongPlan& plan)
{
    applyControlResponse (plan, {1, 300, 500, 500});
}

// expected is the full list of texts in the order the validator reports them; an empty list means
// the plan is valid. When rekey is set, rekeySongPlan runs after the change.
struct Mutation
{
    const char* name;
    const char* planCase;
    std::function<void (SongPlan&)> change;
    bool rekey;
    std::vector<std::string> expected;
};

// Texts shared by several mutations, kept in one place so every expected list spells them the same
// way.
const std::string keyPolicyText = "plan requires performance-policy v3 and engine version 2";
const std::string gridBytesText = "invalid grid phase/source/policy";
const std::string rebuildText = "plan changed after whole-song planning; rebuild explicitly";
const std::string barDetailText = "bar detail ownership/hat budget contradicts plan policy";

std::vector<Mutation> mutations()
{
    constexpr auto m = million;
    return {
        // Fresh plans with what later steps add, re-keyed: still valid.
        {"valid foundation evidence", "base", withEvidence, true, {}},
        {"valid orchestration", "base", withOrchestration, true, {}},
        {"valid SPACE bar plan", "base", withSpace, false, {}},
        {"a diagnostic changed", "base", [] (SongPlan& p) { p.diagnostics[0] += "!"; }, false, {}},

        // Stage 1, which always runs.
        {"key policy 2",
         "base",
         [] (SongPlan& p) { p.request.keyPolicy = 2; },
         false,
         {keyPolicyText, "Invalid request key policy"}},
        {"wrong key policy and grid source 3",
         "base",
         [] (SongPlan& p)
         {
             // Two stage-1 faults at once. Both are reported, the key-policy texts before the grid
             // text, which shows that stage 1 does not stop at its first fault.
             p.request.keyPolicy = 4;
             p.gridSource = 3;
         },
         false,
         {keyPolicyText, "Invalid request key policy", gridBytesText}},
        {"engine version 3", "base", [] (SongPlan& p) { p.request.engineVersion = 3; }, false, {keyPolicyText}},
        {"metadata differs from the binding",
         "base",
         [] (SongPlan& p) { p.analysisMetadata.quiet = 2; },
         false,
         {"analysis metadata differs from full request binding"}},
        {"metadata that cannot be encoded",
         "base",
         [] (SongPlan& p) { p.analysisMetadata.clusterSemantics = 3; },
         false,
         {"unsupported confidence/relation metadata"}},
        {"SPACE amount 1501",
         "base",
         [] (SongPlan& p) { p.spaceAmount = 1501; },
         false,
         {"unknown orchestration policy"}},
        {"orchestration policy 4",
         "base",
         [] (SongPlan& p) { p.orchestrationPolicy = 4; },
         false,
         {"unknown orchestration policy", "orchestration must explicitly own every phrase"}},
        {"orchestration without entries",
         "base",
         [] (SongPlan& p) { p.orchestrationPolicy = 1; },
         false,
         {"orchestration must explicitly own every phrase"}},
        {"entries without orchestration",
         "base",
         [] (SongPlan& p) { p.orchestration = ownEveryPhrase (p); },
         false,
         {"orchestration must explicitly own every phrase"}},
        {"an entry with snare mode 3",
         "base",
         [] (SongPlan& p)
         {
             withOrchestration (p);
             // Index 2 is the third phrase's entry; a snare mode of 3 is rejected as an invalid
             // mode.
             p.orchestration[2].snare = 3;
         },
         false,
         {"invalid orchestration owner or mode"}},
        {"an entry of another phrase",
         "base",
         [] (SongPlan& p)
         {
             withOrchestration (p);
             // Entry 0 now names phrase 2 while keeping its original section.
             p.orchestration[0].phrase = 2;
         },
         false,
         {"invalid orchestration owner or mode"}},
        {"evidence of other audio",
         "base",
         [] (SongPlan& p)
         {
             withEvidence (p);
             // Flipping the lowest bit is enough to make the fingerprint differ from the request's
             // audio.
             p.foundation.audioFingerprint ^= 1;
         },
         false,
         {"audio evidence does not belong to request PCM or known policy"}},
        {"evidence windows with a gap",
         "base",
         [] (SongPlan& p)
         {
             withEvidence (p);
             // Moving one start by a single unit opens a one-unit gap after window 4.
             p.foundation.windows[5].window.start += 1;
         },
         false,
         {"invalid rhythmic decision coverage"}},
        {"evidence low ratio above 1000",
         "base",
         [] (SongPlan& p)
         {
             withEvidence (p);
             p.foundation.windows[0].lowRatioPermille = 1001;
         },
         false,
         {"invalid rhythmic decision coverage"}},
        {"evidence short of the capture",
         "base",
         [] (SongPlan& p)
         {
             withEvidence (p);
             // The last window now ends 2 short of the capture duration. The windows are still
             // contiguous, so only the coverage text is reported.
             p.foundation.windows.back().window.end -= 2;
         },
         false,
         {"rhythmic evidence does not cover capture duration"}},
        {"negative grid phase", "base", [] (SongPlan& p) { p.gridPhase = -1; }, false, {gridBytesText}},
        {"grid policy 2", "base", [] (SongPlan& p) { p.gridPolicy = 2; }, false, {gridBytesText}},

        // Stage 2.
        {"capture-relative source on a host grid",
         "base",
         [] (SongPlan& p) { p.gridSource = 2; },
         true,
         {"grid contradicts alignment provenance"}},
        {"grid source other than the head's",
         "base",
         [] (SongPlan& p) { p.gridSource = 1; },
         true,
         {"grid contradicts alignment provenance"}},
        {"a SPACE decision changed",
         "base",
         [] (SongPlan& p)
         {
             withSpace (p);
             // Flips one break decision after the response was applied, so the stored decisions no
             // longer follow from the response. The rekey keeps the key checks from reporting the
             // change first.
             p.barDecisions[3].addBreak = !p.barDecisions[3].addBreak;
         },
         true,
         {"control bar decisions contradict versioned response"}},
        {"performance policy changed",
         "base",
         [] (SongPlan& p)
         {
             p.request.performancePolicy ^= 1;
             // Only the structural fingerprint is recomputed, by hand, so the single text left is
             // the mismatch between the explicit policy and the request key.
             p.structuralFingerprint = songPlanKey (p);
         },
         false,
         {"explicit performance policy differs from request key"}},
        {"main backbone changed",
         "base",
         [] (SongPlan& p) { p.mainGrooveId ^= 1; },
         false,
         {"main backbone differs from identity choice", rebuildText}},
        {"a phrase reason changed", "base", [] (SongPlan& p) { p.phrases[0].reason += "!"; }, false, {rebuildText}},

        // Stage 3.
        {"touching silences",
         "base",
         [] (SongPlan& p) {
             // Two ranges where one ends exactly as the next begins. Normalisation would have
             // joined them, so this stored form is not canonical.
             p.silence = {{0, 4 * m}, {4 * m, 8 * m}};
         },
         true,
         {"invalid/noncanonical plan silence"}},
        {"silence past the end",
         "base",
         [] (SongPlan& p) {
             // A range from 120 to 130 million, which lies past the end of the base song.
             p.silence = {{120 * m, 130 * m}};
         },
         true,
         {"invalid/noncanonical plan silence"}},
        {"empty silence",
         "base",
         [] (SongPlan& p) {
             // A zero-length range, invalid even though it lies inside the song.
             p.silence = {{4 * m, 4 * m}};
         },
         true,
         {"invalid/noncanonical plan silence"}},
        {"a group id repeated",
         "base",
         [] (SongPlan& p) { p.groups[1].id = 3; },
         true,
         {"group IDs must be unique and ordered", "group membership inconsistent with sections",
          "group backbone differs from fixed identity choice"}},
        {"a group backbone changed",
         "base",
         [] (SongPlan& p) { p.groups[1].grooveId ^= 1; },
         true,
         {"group backbone differs from fixed identity choice"}},
        {"a group member missing",
         "base",
         [] (SongPlan& p) { p.groups[1].sections = {2}; },
         true,
         {"group membership inconsistent with sections"}},

        // Stage 4: the sections and their phrases.
        {"intensity above the dense threshold",
         "base",
         [] (SongPlan& p) { p.sections[0].intensity = 0.9f; },
         true,
         {"density/cluster treatment contradicts confidence/fallback policy"}},
        {"a cluster under the fallback structure",
         "fallback structure",
         [] (SongPlan& p) { p.sections[1].cluster = 1; },
         true,
         {"density/cluster treatment contradicts confidence/fallback policy"}},
        {"intensity not a number",
         "base",
         [] (SongPlan& p) { p.sections[0].intensity = std::numeric_limits<float>::quiet_NaN(); },
         true,
         {"invalid source heuristic scores"}},
        {"source index out of step",
         "base",
         [] (SongPlan& p) { p.sections[4].sourceIndex = 9; },
         true,
         {"invalid source section identity/indices"}},
        {"a bad window stops the walk",
         "base",
         [] (SongPlan& p)
         {
             // The window fault is found first and the section walk stops there, so the flipped
             // hat on bar 19 is never reported.
             p.sections[1].window.start += m;
             p.bars[19].allowOptionalHat = !p.bars[19].allowOptionalHat;
         },
         true,
         {"section moved or stretched from source bounds"}},
        {"a group the relations do not give",
         "base",
         [] (SongPlan& p)
         {
             // Moves sections[3] into group 3 and updates both group lists and phrases 4 and 5 by
             // index. Membership therefore stays consistent, and only the check against the source
             // relations fails.
             p.sections[3].group = 3;
             p.groups[1].sections = {2};
             p.groups[2].sections = {3, 4};
             p.phrases[4].group = 3;
             p.phrases[5].group = 3;
         },
         true,
         {"motif groups contradict source relation hints"}},
        {"a phrase target changed",
         "base",
         [] (SongPlan& p) { p.phrases[1].targetBars = 4; },
         true,
         {"phrase identity/length differs from explicit slot policy"}},
        {"a phrase ending early",
         "base",
         [] (SongPlan& p) { p.phrases[7].window.end = 126 * m; },
         true,
         {"phrase identity/length differs from explicit slot policy"}},
        {"a phrase in another group",
         "base",
         [] (SongPlan& p) { p.phrases[0].group = 2; },
         true,
         {"invalid phrase coverage/relation"}},
        {"the last phrase missing",
         "base",
         [] (SongPlan& p) { p.phrases.pop_back(); },
         true,
         {"phrases do not cover source section", barDetailText}},
        {"an orphan phrase",
         "base",
         [] (SongPlan& p) {
             // A phrase that points at section 99, which does not exist.
             p.phrases.push_back ({9, 99, 1, {0, 0}, 4, false, false, ""});
         },
         true,
         {"orphan/duplicate phrases"}},
        {"a gap without silence",
         "gap in planned silence",
         [] (SongPlan& p) { p.silence.clear(); },
         true,
         {"unclassified active gap"}},
        {"a tail without silence",
         "tail beyond the analysis",
         [] (SongPlan& p) { p.silence.clear(); },
         true,
         {"unclassified active tail", barDetailText}},

        // Stage 4: the bars.
        {"a hat where the plan has none",
         "base",
         [] (SongPlan& p) { p.bars[0].allowOptionalHat = true; },
         true,
         {barDetailText}},
        {"a bar moved", "base", [] (SongPlan& p) { p.bars[3].origin += 1; }, true, {"invalid host-grid coverage"}},
        {"the last bar missing", "base", [] (SongPlan& p) { p.bars.pop_back(); }, true, {"bars do not cover song end"}},
        {"a bar past the end",
         "base",
         [] (SongPlan& p) {
             // Bar 33, with an empty coverage at 128 million, added after the last planned bar.
             p.bars.push_back ({33, 0, 128 * m, {128 * m, 128 * m}, true, false});
         },
         true,
         {"invalid host-grid coverage"}},
    };
}
} // namespace

TEST (SongPlanValidator, EveryPlanFreshFromThePlannerIsValid)
{
    for (const auto& [name, change] : test::plannerCases())
    {
        SCOPED_TRACE (name);
        auto inputs = test::plannerInputs();
        change (inputs);

        // Cases the planner itself refuses have no plan to validate, so they are skipped. Every
        // plan it does build must give an empty list.
        if (refusalOf ([&] { inputs.build(); }) != "accepted")
            continue;

        EXPECT_EQ (validateSongPlan (inputs.build()), std::vector<std::string>{});
    }
}

TEST (SongPlanValidator, ReportsEachChangeStageByStageAndLeavesThePlan)
{
    for (const auto& mutation : mutations())
    {
        SCOPED_TRACE (mutation.name);
        auto plan = planOfCase (mutation.planCase);
        mutation.change (plan);

        // Rekeying happens before the snapshot is taken, so the snapshot already holds the new
        // keys.
        if (mutation.rekey)
            rekeySongPlan (plan);

        // The copy is taken right before validation, so the later comparison checks
        // validateSongPlan alone.
        const auto before = plan;
        EXPECT_EQ (validateSongPlan (plan), mutation.expected);

        // A NaN is never equal to itself; such a plan is compared by its key bytes.
        if (before == before)
            EXPECT_TRUE (plan == before) << "the plan is never changed";
        else
            EXPECT_EQ (detail::songPlanKeyBytes (plan), detail::songPlanKeyBytes (before));
    }
}

// Here validateSongPlan throws instead of returning a list, so each case checks the refusal text.
TEST (SongPlanValidator, ThrowsWhereNoRuleCanBeRederived)
{
    struct Case
    {
        const char* name;
        std::function<void (SongPlan&)> change;
        const char* refusal;
    };

    const Case cases[] = {
        // Recorded as "invalid control response" first; no binding key exists for it.
        {"an unbound control response",
         [] (SongPlan& p) {
             p.controlResponse = {0, 300, 500, 500};
         },
         "Unknown/unbound beta008 control response"},
        {"a group without sections",
         [] (SongPlan& p)
         {
             // A group with no sections, rekeyed so that the earlier checks pass. Its owner cannot
             // be found, giving the same text the owner lookup refuses with.
             p.groups.push_back ({5, 0, {}, ""});
             rekeySongPlan (p);
         },
         "group choice owner missing"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every case starts from the base plan.
        auto plan = planOfCase ("base");
        c.change (plan);
        EXPECT_EQ (refusalOf ([&] { validateSongPlan (plan); }), c.refusal);
    }
}
