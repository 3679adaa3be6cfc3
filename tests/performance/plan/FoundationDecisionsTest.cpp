// The return-v2 and continuity-v3 decisions on the small plan of decision_plan() in
// make_foundation_goldens.py, whose beats reach every row of both decision tables; the
// expected decisions, windows and evidence bytes come from that independent reference.

#include "performance/plan/FoundationDecisions.h"
#include "performance/plan/PlannerFixture.h"
#include "performance/plan/SongPlan.h"

#include "analysis/FoundationEvidence.h"
#include "analysis/Refusal.h"
#include "analysis/SameBytes.h"
#include "analysis/golden/FoundationGoldens.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace quellmarks::live;
using test::million;
using test::refusalOf;
using test::sameBytes;
namespace golden = foundationgoldens;

namespace
{
// Copies one golden window row into a FoundationWindow by position: the start/end pair becomes the
// range, then backbeat, low ratio, low RMS, low and high attack counts and reason. Brace
// initialisation binds by order, so this list has to follow FoundationWindow's member order.
FoundationWindow windowOf (const golden::Window& w)
{
    return {{w.start, w.end}, w.backbeat, w.lowRatio, w.lowRms, w.lowAttacks, w.highAttacks, w.reason};
}

// Converts a whole golden array in row order, so expectEachRow can compare it index by index with
// the evidence. The array reference lets N come from the table itself.
template <size_t N> std::vector<FoundationWindow> windowsOf (const golden::Window (&rows)[N])
{
    std::vector<FoundationWindow> windows;
    for (const auto& w : rows)
        windows.push_back (windowOf (w));
    return windows;
}

// Does the same for continuity rows: the range first, then the measured and reference levels, the
// four flags and the reason, all by position.
template <size_t N> std::vector<ContinuityWindow> continuityOf (const golden::Continuity (&rows)[N])
{
    std::vector<ContinuityWindow> windows;
    for (const auto& c : rows)
        windows.push_back ({{c.start, c.end},
                            c.full,
                            c.band,
                            c.ratio,
                            c.modulation,
                            c.referenceFull,
                            c.referenceBand,
                            c.positive,
                            c.reduced,
                            c.established,
                            c.allowed,
                            c.reason});
    return windows;
}

// Builds the expected return decisions in the golden table's order, fresh for each comparison.
std::vector<ReturnDecision> expectedReturns()
{
    std::vector<ReturnDecision> decisions;
    for (const auto& d : golden::decidedReturns)
        decisions.push_back ({d.at, d.section, d.phrase, d.previouslyEstablished, d.evidence, d.allowed, d.reason});
    return decisions;
}

/** The reference's plan with its evidence as measured under the rhythm policy. */
SongPlan decisionPlan (uint8_t rhythmPolicy)
{
    SongPlan plan;
    plan.musicalEnd = golden::decisionMusicalEnd;
    plan.gridSource = golden::decisionGridSource;
    // Tempo source 0 and meter source 0 keep the plan out of the fallback context. The context
    // test sets each to 2 and expects the return-context reason and the conservative continuity
    // reason.
    plan.request.tempoSource = 0;
    plan.analysisMetadata.meterSource = 0;

    for (const auto& s : golden::decisionSections)
    {
        PlannedSection row;
        row.id = s.id;
        row.type = s.type;
        row.intensity = s.intensity;
        row.confidence = s.confidence;
        row.window = {s.start, s.end};
        plan.sections.push_back (row);
    }

    // Phrases are numbered from 1 in table order, and each takes the section holding its start.
    // The sectionHolding result is dereferenced unchecked, so every golden phrase start must lie
    // inside a golden section.
    for (const auto& [start, end] : golden::decisionPhrases)
    {
        PlannedPhrase p;
        p.id = plan.phrases.size() + 1;
        p.window = {start, end};
        p.section = plan.sectionHolding (start)->id;
        plan.phrases.push_back (p);
    }

    // Silence rows are copied as they are. The past-capture-end refusal case removes the last one
    // so that the song runs on without its closing silence.
    for (const auto& [start, end] : golden::decisionSilence)
        plan.silence.push_back ({start, end});

    auto& e = plan.foundation;
    e.rhythmPolicy = rhythmPolicy;
    e.endPolicy = 1;
    e.audioFingerprint = golden::decisionFingerprint;
    e.captureFrames = golden::decisionCaptureFrames;
    e.sampleRate = golden::decisionSampleRate;
    e.lastActiveFrameExclusive = golden::decisionLastActive;
    e.lastActiveMicroQn = golden::decisionLastActiveMicroQn;
    e.detectedEndMicroQn = golden::decisionDetectedEnd;
    // returnBasis starts as a copy of the measured windows. After the returns are decided, the
    // tests expect the basis unchanged and the windows equal to the golden return windows.
    e.windows = windowsOf (golden::decisionBasis);
    e.returnBasis = e.windows;

    for (const auto& p : golden::decisionProbes)
        e.returnProbes.push_back ({{p.start, p.end},
                                   p.lowRatio,
                                   p.lowRms,
                                   p.lowAttacks,
                                   p.highAttacks,
                                   p.nearLow,
                                   p.nearHigh,
                                   p.recentLow,
                                   p.recentHigh,
                                   p.percussive});

    // Only policy 3 carries measured continuity. Under 2 the list stays empty, which is why
    // continuity on return evidence refuses with "Missing measured continuity".
    if (rhythmPolicy == 3)
        e.continuity = continuityOf (golden::decisionContinuity);

    return plan;
}

// Searches the decisions for the one at this beat. Throwing instead of returning makes a missing
// beat fail the test with its number, and no reference to a nonexistent decision escapes.
const ReturnDecision& returnAt (const SongPlan& plan, int64_t at)
{
    for (const auto& d : plan.foundation.returnDecisions)
        if (d.at == at)
            return d;
    throw std::logic_error ("no return decision at " + std::to_string (at));
}

// Does the same for continuity windows, matched by window start rather than by any beat inside the
// window.
const ContinuityWindow& continuityAt (const SongPlan& plan, int64_t at)
{
    for (const auto& c : plan.foundation.continuity)
        if (c.window.start == at)
            return c;
    throw std::logic_error ("no continuity window at " + std::to_string (at));
}

/** Element by element, so that a failure names the beat. */
template <typename Row> void expectEachRow (const std::vector<Row>& actual, const std::vector<Row>& expected)
{
    // ASSERT ends the comparison on a size mismatch, so the loop below never indexes past the
    // shorter vector.
    ASSERT_EQ (actual.size(), expected.size());

    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_EQ (actual[i], expected[i]) << "row " << i;
}

// These strings are compared byte for byte with the reasons the decisions record, so any change of
// wording there must be mirrored here.
constexpr auto reentryReason = "return-v2: established groove + current repeated attacks; return on musical beat "
                               "without startup confirmation";
constexpr auto returnContextReason =
    "return-v2: quiet/break, missing alignment, fallback or uncertain active-section context";
constexpr auto continuityEstablishedReason =
    "continuity-v3: established groove, sustained modulated band energy; sparse attacks/section label cannot mute";
constexpr auto continuityInitialReason =
    "continuity-v3: conservative initial entry or unknown analysis/tempo/meter; V2 retained";
// Every return refusal case expects this one message, whether the cause is a wrong policy byte, an
// empty basis or a second run.
constexpr auto returnRefusal = "Return policy requires measured V2 basis exactly once";
} // namespace

TEST (FoundationDecisions, ReturnDecisionsRebuildTheWindowsAsTheReferenceDoes)
{
    // Under byte 2 only the return stage runs, so its output can be checked apart from continuity.
    auto plan = decisionPlan (2);
    decideFoundationReturns (plan);
    const auto& e = plan.foundation;

    // Decisions stop at the musical end: the last probe starts after it.
    expectEachRow (e.returnDecisions, expectedReturns());
    expectEachRow (e.windows, windowsOf (golden::returnWindows));
    EXPECT_EQ (e.returnBasis, windowsOf (golden::decisionBasis));
    // Comparing the encoded evidence with the golden bytes also catches any field the decision
    // writes that the row comparisons above do not cover.
    EXPECT_TRUE (sameBytes (encodeFoundationEvidence (e), golden::decidedReturnBytes));

    // The break keeps the groove off; the drop comes back on the beat of fresh attacks.
    EXPECT_FALSE (returnAt (plan, 10'750'000).allowed);
    EXPECT_EQ (returnAt (plan, 13'750'000).reason, reentryReason);
    // The groove turns on exactly at 13,750,000 and is still off one unit earlier, so the return
    // lands on the beat and not before it.
    EXPECT_TRUE (plan.isActiveAt (13'750'000));
    EXPECT_FALSE (plan.isActiveAt (13'749'999));
}

TEST (FoundationDecisions, ContinuityFollowsTheReturnDecisionsAsTheReferenceDoes)
{
    auto plan = decisionPlan (3);
    decideFoundation (plan);
    const auto& e = plan.foundation;

    // The return decisions ran under policy byte 2; the byte is 3 again.
    EXPECT_EQ (e.rhythmPolicy, 3);
    expectEachRow (e.returnDecisions, expectedReturns());
    // The continuity basis equals the return windows, not the measured basis, so continuity starts
    // from what the return stage produced.
    expectEachRow (e.continuityBasis, windowsOf (golden::returnWindows));
    expectEachRow (e.continuity, continuityOf (golden::decidedContinuity));
    expectEachRow (e.windows, windowsOf (golden::continuityWindows));
    EXPECT_TRUE (sameBytes (encodeFoundationEvidence (e), golden::decidedContinuityBytes));

    // The window after the musical end stays as measured.
    EXPECT_EQ (e.continuity.back(), continuityOf (golden::decisionContinuity)[e.continuity.size() - 1]);

    // Both decision routes by hand give the same record.
    auto byHand = decisionPlan (3);
    // The byte is set to 2 for the returns and back to 3 for continuity. The refusal test shows
    // that returns refuse under 3 and continuity refuses under 2, so each stage needs its own
    // byte.
    byHand.foundation.rhythmPolicy = 2;
    decideFoundationReturns (byHand);
    byHand.foundation.rhythmPolicy = 3;
    decideFoundationContinuity (byHand);
    // The whole foundation record must match, restored policy byte included.
    EXPECT_EQ (byHand.foundation, e);
}

TEST (FoundationDecisions, ContextNeedsTrustedProvenanceAndAConfidentSection)
{
    // The drop's first beats: fresh attacks at 13,750,000 bring the groove back, and the
    // continuity there is positive.
    struct Case
    {
        const char* name;
        std::function<void (SongPlan&)> change;
        const char* returnReason;
        const char* continuityReason;
    };

    // Grid source 2, intensity and type change only the return reason. Fallback structure, tempo
    // or meter and confidence 0.49 change both reasons. Intensity 0.449 blocks the return and 0.45
    // allows it, so the return check accepts the boundary value itself.
    const std::vector<Case> cases = {
        {"as planned", [] (SongPlan&) {}, reentryReason, continuityEstablishedReason},
        // The continuity decisions have no grid test.
        {"capture-relative grid", [] (SongPlan& p) { p.gridSource = 2; }, returnContextReason,
         continuityEstablishedReason},
        {"fallback structure", [] (SongPlan& p) { p.structureFallback = true; }, returnContextReason,
         continuityInitialReason},
        {"fallback tempo", [] (SongPlan& p) { p.request.tempoSource = 2; }, returnContextReason,
         continuityInitialReason},
        {"fallback meter", [] (SongPlan& p) { p.analysisMetadata.meterSource = 2; }, returnContextReason,
         continuityInitialReason},
        {"unsure drop", [] (SongPlan& p) { p.sections[3].confidence = 0.49f; }, returnContextReason,
         continuityInitialReason},
        // Intensity matters only to the returns.
        {"soft drop", [] (SongPlan& p) { p.sections[3].intensity = 0.449f; }, returnContextReason,
         continuityEstablishedReason},
        {"drop at the return intensity", [] (SongPlan& p) { p.sections[3].intensity = 0.45f; }, reentryReason,
         continuityEstablishedReason},
        {"drop labelled break", [] (SongPlan& p) { p.sections[3].type = "break"; }, returnContextReason,
         continuityEstablishedReason},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets a fresh plan, so one case's change never leaks into the next.
        auto plan = decisionPlan (3);
        c.change (plan);
        decideFoundation (plan);

        const auto& decision = returnAt (plan, 13'750'000);
        EXPECT_EQ (decision.reason, c.returnReason);
        // allowed is true exactly when the reason is the reentry reason, so every other reason in
        // these cases also blocks the return.
        EXPECT_EQ (decision.allowed, decision.reason == reentryReason);
        EXPECT_EQ (continuityAt (plan, 13'750'000).reason, c.continuityReason);
    }
}

TEST (FoundationDecisions, RefuseEvidenceTheyCannotDecide)
{
    // Each case names a policy byte for the fresh plan, an action run on it and the refusal text
    // that action must raise.
    struct Case
    {
        const char* name;
        uint8_t rhythmPolicy;
        std::function<void (SongPlan&)> action;
        const char* refusal;
    };

    // Wraps a change so that it runs before decideFoundationReturns. The change is captured by
    // value, so it outlives this call.
    const auto returns = [] (std::function<void (SongPlan&)> change)
    {
        return [change] (SongPlan& p)
        {
            change (p);
            decideFoundationReturns (p);
        };
    };
    // Does the same for decideFoundationContinuity.
    const auto continuity = [] (std::function<void (SongPlan&)> change)
    {
        return [change] (SongPlan& p)
        {
            change (p);
            decideFoundationContinuity (p);
        };
    };
    const auto nothing = [] (SongPlan&) {};

    const std::vector<Case> cases = {
        {"returns on terminal evidence", 1, returns (nothing), returnRefusal},
        {"returns on continuity evidence under its own byte", 3, returns (nothing), returnRefusal},
        {"returns without a basis", 2, returns ([] (SongPlan& p) { p.foundation.returnBasis.clear(); }), returnRefusal},
        {"returns a second time", 2, returns ([] (SongPlan& p) { decideFoundationReturns (p); }), returnRefusal},
        // The song runs on past the capture in a return context without the closing silence:
        // the override of the last beat reaches past the capture end.
        {"a return past the capture end", 2,
         returns (
             [] (SongPlan& p)
             {
                 // Moving the musical end and the fifth section's end to 32,000,000, raising its
                 // intensity to 0.5 and dropping the final silence puts the last beat in a return
                 // context whose override reaches past the capture.
                 p.musicalEnd = 32 * million;
                 p.sections[4].intensity = 0.5f;
                 p.sections[4].window.end = 32 * million;
                 p.silence.pop_back();
             }),
         "Return decision outside original capture evidence"},
        {"continuity on return evidence", 2, continuity (nothing), "Missing measured continuity"},
        {"continuity not measured", 3, continuity ([] (SongPlan& p) { p.foundation.continuity.clear(); }),
         "Missing measured continuity"},
        {"continuity beyond the windows", 3, continuity ([] (SongPlan& p) { p.foundation.windows.resize (10); }),
         "Continuity outside capture"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto plan = decisionPlan (c.rhythmPolicy);
        // refusalOf runs the action and yields its refusal text. The lambda captures plan by
        // reference, so the action changes this case's fresh plan.
        EXPECT_EQ (refusalOf ([&] { c.action (plan); }), c.refusal);
    }
}

TEST (FoundationDecisions, TerminalEvidenceAndNoEvidenceNeedNoDecisions)
{
    // Under byte 0 or 1, decideFoundation must neither refuse nor change anything: the whole plan,
    // copied beforehand, still compares equal even though evidence fields are filled.
    for (const uint8_t policy : {0, 1})
    {
        SCOPED_TRACE (static_cast<int> (policy));
        auto plan = decisionPlan (policy);
        const auto before = plan;
        decideFoundation (plan);
        EXPECT_EQ (plan, before);
    }
}
