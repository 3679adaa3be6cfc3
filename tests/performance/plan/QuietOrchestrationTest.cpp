// Quiet orchestration on plans fresh from the planner (the fixture of PlannerFixture.h):
// thresholds, entries and keys against the independent reference make_quiet_goldens.py,
// the refusals and what they leave of the plan, and the veto of measured continuity.

#include "performance/plan/QuietOrchestration.h"
#include "performance/plan/PerformanceKeys.h"
#include "performance/plan/PlannerFixture.h"
#include "performance/plan/SongPlanValidator.h"
#include "performance/plan/golden/QuietGoldens.h"

#include "analysis/Refusal.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace quellmarks::live;
using test::million;
using test::refusalOf;

namespace
{
// The reason and refusal strings are compared character for character, so any change of wording in
// the orchestration breaks these tests.
constexpr auto retainReason = "retain motif: active/uncertain section";
constexpr auto vetoReason =
    "quiet-evidence-v3: sustained positive rhythmic evidence contradicts quiet/break label; retain main motif";
constexpr auto snareOmittedReason = "clear break: ordinary snare omitted; bar-start kick";
constexpr auto refusedPolicy = "Unsupported or already planned orchestration policy";
constexpr auto refusedIdentity = "Quiet orchestration requires separated-v1 and sampler 2";

// The verse grows to bars 4 to 20 at a quiet 0.3, and the later sections shift to fit inside 32
// bars. The hints move with them, so each hint still matches its section's bars. Sixteen bars give
// the four verse phrases that the alternation check counts.
void sixteenBarVerse (test::PlannerInputs& in)
{
    using test::hint;
    using test::planSection;
    in.model.plan.sections = {planSection ("intro", 0, 4, 0.3f, 0.8f), planSection ("verse", 4, 20, 0.3f, 0.8f),
                              planSection ("break", 20, 24, 0.2f, 0.8f), planSection (" Verse", 24, 28, 0.7f, 0.8f),
                              planSection ("drop", 28, 32, 0.9f, 0.45f)};
    in.model.analysisResult->segments = {hint ("intro", 0, 4, 0), hint ("verse", 4, 20, 1), hint ("break", 20, 24, 2),
                                         hint (" Verse", 24, 28, 3), hint ("Chorus", 28, 32, -1)};
}

/** The planner changes of the reference's cases, by name. */
SongPlan plannedCase (const std::string& name)
{
    // Several names map to no change because those cases differ only in the policy and amount
    // later passed to applyQuietOrchestration.
    const auto unchanged = [] (test::PlannerInputs&) {};
    const std::map<std::string, std::function<void (test::PlannerInputs&)>> changes = {
        {"policy 1 keeps its threshold", unchanged},
        {"policy 2 at amount 0", unchanged},
        {"policy 2 at amount 1000", unchanged},
        {"policy 2 at amount 1500", unchanged},
        {"policy 3 without continuity", unchanged},
        {"soul/funk draws the other break", [] (test::PlannerInputs& in) { in.model.request.style = 1; }},
        {"quiet sixteen-bar verse", sixteenBarVerse},
        {"soul/funk quiet sixteen-bar verse",
         [] (test::PlannerInputs& in)
         {
             sixteenBarVerse (in);
             in.model.request.style = 1;
         }},
        {"a verse at the threshold is quiet",
         [] (test::PlannerInputs& in) { in.model.plan.sections[3].intensity = 0.35f; }},
        {"fallback structure", [] (test::PlannerInputs& in) { in.model.structureFallback = true; }},
        {"unsure break", [] (test::PlannerInputs& in) { in.model.plan.sections[2].confidence = 0.49f; }},
    };

    auto inputs = test::plannerInputs();
    // map::at throws std::out_of_range for a golden case not listed above, so a new reference case
    // fails until it is added here.
    changes.at (name) (inputs);
    return inputs.build();
}

SongPlan basePlan()
{
    return test::plannerInputs().build();
}

/** Continuity-v3 evidence over the base plan's capture; its windows carry no decisions here. */
FoundationEvidence continuityEvidence (const SongPlan& plan)
{
    FoundationEvidence e;
    e.rhythmPolicy = 3;
    e.audioFingerprint = plan.request.audio;
    e.sampleRate = 48'000;
    // 128 quarter notes at 120 BPM last 64 seconds, which is 3,072,000 frames at 48 kHz. The last
    // active frame is the end of the capture.
    e.captureFrames = 64 * 48'000;
    e.lastActiveFrameExclusive = e.captureFrames;
    e.detectedEndMicroQn = plan.request.captureDuration;

    // One two-beat window per 2,000,000, giving 64 windows. All of them share the same fixed
    // fields after their range.
    for (int64_t t = 0; t < plan.request.captureDuration; t += 2 * million)
        e.windows.push_back ({{t, t + 2 * million}, true, 400, 5000, 2, 2, "on"});

    return e;
}

/** Beats [first, last) that carry the groove: positive, established and allowed. */
void carryBeats (FoundationEvidence& e, int64_t first, int64_t last)
{
    // One window per beat, appended after any already there. Indexes count from the first call:
    // carrying [64,000,000, 80,000,000) adds sixteen windows, indexes 0 to 15.
    for (auto t = first; t < last; t += million)
    {
        ContinuityWindow w;
        w.window = {t, t + million};
        w.positive = w.established = w.allowed = true;
        e.continuity.push_back (w);
    }
}

// Entries are stored in phrase order and phrases count from 1, so phrase n is at index n - 1. at
// throws when there is no such entry.
const OrchestrationEntry& entryOf (const SongPlan& plan, uint64_t phrase)
{
    return plan.orchestration.at (phrase - 1);
}
} // namespace

// Comparing the bits catches a one-ulp difference that a tolerant float comparison would let
// through.
TEST (QuietOrchestration, ThresholdFollowsTheWrittenOrderInSinglePrecision)
{
    for (const auto& t : quietgoldens::thresholds)
    {
        SCOPED_TRACE (std::to_string (t.policy) + " at " + std::to_string (t.amount));
        EXPECT_EQ (std::bit_cast<uint32_t> (quietThreshold (t.policy, t.amount)), t.bits);
    }
}

// Every golden case is built fresh from its planner change, orchestrated with the case's policy
// and amount, compared field by field with the reference, and then given to the validator, which
// must report nothing.
TEST (QuietOrchestration, OrchestratesPlannedSongsAsTheReferenceDoes)
{
    for (const auto& c : quietgoldens::quietCases)
    {
        SCOPED_TRACE (c.name);
        auto plan = plannedCase (c.name);
        applyQuietOrchestration (plan, c.policy, c.amount);

        EXPECT_EQ (plan.orchestrationPolicy, c.policy);
        EXPECT_EQ (plan.spaceAmount, c.spaceAmount);
        // ASSERT stops the case before the loop below could index past the shorter list.
        ASSERT_EQ (plan.orchestration.size(), c.entries.size());

        for (size_t i = 0; i < c.entries.size(); ++i)
        {
            const auto& e = c.entries[i];
            // The record is compared whole: phrase, section, snare, kick and reason, in that
            // order.
            EXPECT_EQ (plan.orchestration[i], (OrchestrationEntry{e.phrase, e.section, e.snare, e.kick, e.reason}))
                << "phrase " << i + 1;
        }

        EXPECT_EQ (plan.request.performancePolicy, c.performancePolicy);
        EXPECT_EQ (plan.structuralFingerprint, c.structuralFingerprint);
        EXPECT_TRUE (validateSongPlan (plan).empty());
    }

    // The sixteen-bar verse turns its backbeat every four bars, from whichever mode the
    // seeded choice starts with.
    auto plan = plannedCase ("quiet sixteen-bar verse");
    // Section 2 is the verse, and its sixteen bars give four phrases. The seed decides the first
    // backbeat mode, so both alternating orders are accepted.
    applyQuietOrchestration (plan, 2, 1000);
    std::vector<uint8_t> verse;
    for (const auto& entry : plan.orchestration)
        if (entry.section == 2)
            verse.push_back (entry.snare);
    EXPECT_TRUE (verse == (std::vector<uint8_t>{0, 1, 0, 1}) || verse == (std::vector<uint8_t>{1, 0, 1, 0}));
}

TEST (QuietOrchestration, RefusalsBeforeOrchestratingLeaveThePlanAsItWas)
{
    struct Case
    {
        const char* name;
        std::function<void (SongPlan&)> change;
        uint8_t policy;
        uint16_t amount;
        const char* refusal;
    };

    const auto unchanged = [] (SongPlan&) {};
    // Applies policy 2 at 1000 first, so the "second orchestration" and "policy 0 on an
    // orchestrated plan" cases start from an orchestrated plan.
    const auto orchestrated = [] (SongPlan& p) { applyQuietOrchestration (p, 2, 1000); };

    const std::vector<Case> cases = {
        {"policy 0 without orchestration", unchanged, 0, 500, "accepted"},
        // Policy 0 is settled before the amount is looked at.
        {"policy 0 with any amount", unchanged, 0, 2000, "accepted"},
        {"policy 0 on an orchestrated plan", orchestrated, 0, 500, "Rebuild foundation to disable orchestration"},
        {"a second orchestration", orchestrated, 2, 1000, refusedPolicy},
        {"policy 4", unchanged, 4, 500, refusedPolicy},
        {"amount 1501", unchanged, 2, 1501, refusedPolicy},
        {"policy 1 above 1500", unchanged, 1, 1501, refusedPolicy},
        {"legacy identity", [] (SongPlan& p) { p.request.identityPolicy = 0; }, 2, 500, refusedIdentity},
        {"sampler 1", [] (SongPlan& p) { p.request.configurationVersion = 1; }, 3, 500, refusedIdentity},
        {"sampler 3", [] (SongPlan& p) { p.request.configurationVersion = 3; }, 1, 500,
         "Unsupported generation sampler configuration"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto plan = basePlan();
        c.change (plan);
        // Copied after the case's change, so only the refused call is judged against it.
        const auto before = plan;

        // The calls that go through are expected to yield "accepted". A refused call must leave
        // the plan equal to the copy.
        EXPECT_EQ (refusalOf ([&] { applyQuietOrchestration (plan, c.policy, c.amount); }), c.refusal);
        EXPECT_EQ (plan, before);
    }
}

TEST (QuietOrchestration, RefusalsWhileOrchestratingLeaveThePlanForTheCallerToDiscard)
{
    // A phrase whose section is gone.
    auto orphan = basePlan();
    // Phrase 3 points to a missing section. The refusal comes after policy 2 is set and the
    // entries of phrases 1 and 2 are written, as the next two checks show.
    orphan.phrases[2].section = 99;
    EXPECT_EQ (refusalOf ([&] { applyQuietOrchestration (orphan, 2, 1000); }), "Orchestration phrase owner missing");
    EXPECT_EQ (orphan.orchestrationPolicy, 2);
    EXPECT_EQ (orphan.orchestration.size(), 2u);

    // A plan the validator refuses once it is re-keyed.
    auto shortened = basePlan();
    // With the last bar gone, every phrase still gets its entry and the fingerprint already equals
    // the shortened plan's key. So the validator's refusal comes after the plan is re-keyed.
    shortened.bars.pop_back();
    EXPECT_EQ (refusalOf ([&] { applyQuietOrchestration (shortened, 1, 0); }), "bars do not cover song end");
    EXPECT_EQ (shortened.orchestration.size(), shortened.phrases.size());
    EXPECT_EQ (shortened.structuralFingerprint, songPlanKey (shortened));
}

TEST (QuietOrchestration, SustainedContinuityVetoesQuietness)
{
    // Phrase 3 is the dense verse's last four bars [48,000,000, 64,000,000), never quiet;
    // phrase 4 the quiet break [64,000,000, 80,000,000), sixteen beats.
    constexpr int64_t breakStart = 64 * million, breakEnd = 80 * million;
    // Positional fields are phrase, section, snare, kick and reason. The break is section 3 and
    // the verse section 2.
    const OrchestrationEntry quietBreak{4, 3, 2, 1, snareOmittedReason};
    const OrchestrationEntry vetoedBreak{4, 3, 0, 0, vetoReason};
    const OrchestrationEntry ordinaryVerse{3, 2, 0, 0, retainReason};

    struct Case
    {
        const char* name;
        std::function<void (FoundationEvidence&)> continuity;
        uint8_t policy;
        OrchestrationEntry verse;
        OrchestrationEntry breakEntry;
    };

    const std::vector<Case> cases = {
        {"every beat of the break carries", [&] (FoundationEvidence& e) { carryBeats (e, breakStart, breakEnd); }, 3,
         ordinaryVerse, vetoedBreak},
        {"three beats in four carry",
         [&] (FoundationEvidence& e)
         {
             carryBeats (e, breakStart, breakEnd);
             // Clears positive on indexes 0, 4, 8 and 12, leaving 12 of 16 beats carrying. The
             // break is still vetoed.
             for (size_t i = 0; i < e.continuity.size(); i += 4)
                 e.continuity[i].positive = false;
         },
         3, ordinaryVerse, vetoedBreak},
        {"eleven beats in sixteen carry",
         [&] (FoundationEvidence& e)
         {
             carryBeats (e, breakStart, breakEnd);
             // Disallows the first five beats, leaving 11 of 16. That is too few to veto, so the
             // break stays quiet.
             for (size_t i = 0; i < 5; ++i)
                 e.continuity[i].allowed = false;
         },
         3, ordinaryVerse, quietBreak},
        {"one reduced beat",
         [&] (FoundationEvidence& e)
         {
             carryBeats (e, breakStart, breakEnd);
             // One reduced beat out of sixteen is enough to keep the veto off.
             e.continuity[7].reduced = true;
         },
         3, ordinaryVerse, quietBreak},
        {"quiet-space-v2 reads no evidence", [&] (FoundationEvidence& e) { carryBeats (e, breakStart, breakEnd); }, 2,
         ordinaryVerse, quietBreak},
        // Beats that only touch the break support the verse before it, which is not quiet
        // but takes the veto's reason all the same.
        {"beats around the break",
         [&] (FoundationEvidence& e)
         {
             // Four beats end where the break starts and four start where it ends, so none lies
             // inside the break.
             carryBeats (e, breakStart - 4 * million, breakStart);
             carryBeats (e, breakEnd, breakEnd + 4 * million);
         },
         3,
         {3, 2, 0, 0, vetoReason},
         quietBreak},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto plan = basePlan();
        // The evidence is replaced before the case edits its continuity. Orchestration must then
        // re-key the plan so that its fingerprint matches songPlanKey.
        plan.foundation = continuityEvidence (plan);
        c.continuity (plan.foundation);

        applyQuietOrchestration (plan, c.policy, 1000);
        EXPECT_EQ (entryOf (plan, 3), c.verse);
        EXPECT_EQ (entryOf (plan, 4), c.breakEntry);
        EXPECT_EQ (plan.structuralFingerprint, songPlanKey (plan));
    }
}
