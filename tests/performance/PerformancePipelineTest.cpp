// The performance stage as one call on the real offline analysis of a small generated song:
// plan, foundation decisions, keys, quiet orchestration, control response, transitions and
// expression, with the cancel checkpoints between them.

#include "performance/OfflinePerformance.h"
#include "performance/SongFixtures.h"

#include "analysis/CaptureInputs.h"
#include "analysis/OfflineAnalysis.h"
#include "analysis/PolicyKeys.h"
#include "analysis/WavFixture.h"
#include "performance/EventContract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace quellmarks::live;
using quellmarks::CancellationPredicate;
using quellmarks::WorkCancelled;

namespace
{
/** Every response in force at neutral amounts, transitions and expression on. */
PerformanceRequest fullRequest()
{
    // Each test copies this request and changes only the fields it is about, so every case differs
    // from the full run in just those fields.
    return test::currentInstanceRequest();
}

class PerformancePipeline : public testing::Test
{
protected:
    // The song and its analysis are built once for the whole suite; every test performs on this
    // one analysis, except the second-analysis check in SameInputsGiveTheSamePerformance.
    static void SetUpTestSuite()
    {
        // A two-channel capture of entrySongFrames frames at entrySongRate, so 160,000 frames at 8
        // kHz, which is 20 seconds.
        song =
            std::make_unique<test::WavFixture> (test::entrySongRate, 2, test::entrySongFrames, test::entrySongSample);
        analysis = std::make_unique<OfflineAnalysis> (analyzeOfflineWav (song->file(), input(), {}));
    }

    static void TearDownTestSuite()
    {
        // Released in the reverse order of their creation, the analysis before the song it was
        // made from.
        analysis.reset();
        song.reset();
    }

    // A function rather than a stored value, so the second analysis in
    // SameInputsGiveTheSamePerformance is built from exactly the same capture input as the shared
    // one.
    static OfflineAnalysisInput input() { return test::hostCaptureInput (9'500'000, 8'000'000); }

    // The default predicate is empty, so a plain call runs the whole pipeline with no cancel
    // checks that can fire.
    static OfflinePerformance perform (const PerformanceRequest& q, const CancellationPredicate& cancel = {})
    {
        return performOffline (*analysis, q, cancel);
    }

    static inline std::unique_ptr<test::WavFixture> song;
    static inline std::unique_ptr<OfflineAnalysis> analysis;
};

// The fingerprints and request keys are compared before the whole-struct equalities, so a failure
// names the stage that differs instead of only reporting that two large structs are unequal.
void expectSamePerformance (const OfflinePerformance& a, const OfflinePerformance& b)
{
    EXPECT_EQ (a.foundationFingerprint, b.foundationFingerprint);
    EXPECT_TRUE (a.trackModel.request == b.trackModel.request);
    EXPECT_EQ (a.trackModel.musicalEnd, b.trackModel.musicalEnd);
    EXPECT_EQ (a.songPlan.structuralFingerprint, b.songPlan.structuralFingerprint);
    EXPECT_EQ (a.transitionPlan.structuralFingerprint, b.transitionPlan.structuralFingerprint);
    EXPECT_EQ (a.expression.expressed.request.expressionPolicy, b.expression.expressed.request.expressionPolicy);
    EXPECT_EQ (computeRequestKeys (a.expression.expressed.request),
               computeRequestKeys (b.expression.expressed.request));
    EXPECT_TRUE (a.songPlan == b.songPlan);
    EXPECT_TRUE (a.transitionPlan == b.transitionPlan);
    EXPECT_TRUE (a.expression == b.expression);
}
} // namespace

TEST_F (PerformancePipeline, PerformsTheWholeSongAndPassesTheContract)
{
    const auto p = perform (fullRequest());
    const auto& e = p.expression;

    // ASSERT rather than EXPECT, because the checks below are only meaningful when the song has at
    // least one transition.
    ASSERT_FALSE (p.transitionPlan.transitions.empty()) << "the song has boundaries to fill";
    EXPECT_TRUE (p.transitionPlan.songPlan == p.songPlan) << "the frozen copy is the result's plan";
    EXPECT_EQ (e.expressed.musicalEnd, p.songPlan.musicalEnd);
    EXPECT_EQ (e.expressed.request.keyPolicy, 5u);
    EXPECT_NE (e.expressed.request.expressionPolicy, 0u);
    // There is one expression row for each basis event.
    EXPECT_EQ (e.rows.size(), e.basis.events.size());
    EXPECT_EQ (validatePerformance (e.expressed, contractOptions), std::vector<std::string>{});
    // There must be at least one attempt, and the last one has to carry no errors for the run to
    // count as passing.
    ASSERT_FALSE (e.attempts.empty());
    EXPECT_TRUE (e.attempts.back().errors.empty());
}

TEST_F (PerformancePipeline, NeutralExpressionLeavesTheBasisAsItIs)
{
    auto q = fullRequest();
    q.expressionControls = {};

    const auto e = perform (q).expression;
    ASSERT_FALSE (e.basis.events.empty());
    EXPECT_EQ (e.expressed.events, e.basis.events);
    EXPECT_TRUE (e.expressed.request == e.basis.request);
    // With neutral controls the expression takes exactly one attempt, and that attempt has no
    // errors.
    EXPECT_EQ (e.attempts, (std::vector<ExpressionAttempt>{{1, {}}}));

    for (const auto& row : e.rows)
    {
        EXPECT_EQ (row.velocityReason, "dynamics_disabled");
        EXPECT_EQ (row.timingReason, "timing_disabled");
    }
}

TEST_F (PerformancePipeline, SameInputsGiveTheSamePerformance)
{
    const auto first = perform (fullRequest());
    {
        SCOPED_TRACE ("the same analysis again");
        expectSamePerformance (perform (fullRequest()), first);
    }
    {
        SCOPED_TRACE ("a second analysis of the same capture");
        // A fresh analysis of the same file with the same input has to give equal fingerprints and
        // plans, not just the cached analysis performed twice.
        expectSamePerformance (performOffline (analyzeOfflineWav (song->file(), input(), {}), fullRequest(), {}),
                               first);
    }
}

TEST_F (PerformancePipeline, ANewVariantRedrawsOnlyTheVariations)
{
    const auto first = perform (fullRequest());
    const auto& t0 = first.transitionPlan;
    // These flags accumulate over all three variants, so it is enough for any one variant to move
    // the pulse or the detail.
    bool pulseMoved = false;
    bool detailMoved = false;

    for (uint64_t variant = 1; variant <= 3; ++variant)
    {
        SCOPED_TRACE (variant);
        auto q = fullRequest();
        q.variant = variant;
        const auto p = perform (q);
        const auto& t = p.transitionPlan;

        // Structure, fill families, their ranking and every decision stay.
        EXPECT_EQ (p.songPlan.structuralFingerprint, first.songPlan.structuralFingerprint);
        EXPECT_EQ (t.transitions, t0.transitions);
        EXPECT_EQ (t.decisions, t0.decisions);
        EXPECT_EQ (t.riseDecisions, t0.riseDecisions);
        EXPECT_EQ (t.cadenceDecisions, t0.cadenceDecisions);
        EXPECT_EQ (t.fillUseDecisions, t0.fillUseDecisions);
        EXPECT_EQ (t.riseResponseDecisions, t0.riseResponseDecisions);

        const auto keys = computeRequestKeys (p.expression.expressed.request);
        const auto keys0 = computeRequestKeys (first.expression.expressed.request);
        EXPECT_EQ (keys.identity, keys0.identity);
        EXPECT_NE (keys.variation, keys0.variation);

        // The hat and fill detail may change which hits there are; the pulse of the hits
        // both variants play is drawn again.
        for (const auto& row : p.expression.rows)
        {
            // Rows are matched by event id, because a variant may add or drop hits; only hits that
            // both runs play are compared.
            const auto same = std::find_if (first.expression.rows.begin(), first.expression.rows.end(),
                                            [&row] (const ExpressionRow& r) { return r.id == row.id; });
            if (same != first.expression.rows.end())
                pulseMoved = pulseMoved || row.commonUs != same->commonUs;
        }

        detailMoved = detailMoved || p.expression.basis.events != first.expression.basis.events;
    }

    EXPECT_TRUE (pulseMoved) << "the pulse phase is drawn from the variation key";
    EXPECT_TRUE (detailMoved) << "so are the hat and fill detail";
}

TEST_F (PerformancePipeline, CancelsAtTheCheckpointsAroundTransitionsAndExpression)
{
    // planTransitions and expressPerformance take no predicate, so the last three polls of
    // a whole run are the checkpoints before the transitions, before the expression and at
    // the end.
    int polls = 0;
    // This predicate never returns true, since ++polls is never negative. It only counts how many
    // polls one whole run makes.
    perform (fullRequest(), [&polls] { return ++polls < 0; });
    ASSERT_GT (polls, 3);
    // Example: if a run polls 7 times, beforeTransitions is 5, and the cases start returning true
    // at polls 5, 6, 7 and 8. Poll 8 never comes, so the last case finishes with n equal to 7.
    const int beforeTransitions = polls - 2;

    struct Case
    {
        const char* name;
        int firstTruePoll;
        bool cancelled;
    };

    const Case cases[] = {
        {"set before the transitions", beforeTransitions, true},
        {"set while the transitions are planned", beforeTransitions + 1, true},
        {"set while the performance is expressed", beforeTransitions + 2, true},
        {"never set", beforeTransitions + 3, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int n = 0;
        // From poll firstTruePoll onward the predicate returns true, and n counts every poll that
        // was made.
        const CancellationPredicate cancel = [&n, &c] { return ++n >= c.firstTruePoll; };

        bool cancelled = false;
        try
        {
            perform (fullRequest(), cancel);
        }
        catch (const WorkCancelled&)
        {
            cancelled = true;
        }

        EXPECT_EQ (cancelled, c.cancelled);
        // When the run is cancelled, n must stop exactly at firstTruePoll, because the first true
        // poll has to throw WorkCancelled.
        EXPECT_EQ (n, c.cancelled ? c.firstTruePoll : polls) << "no poll after the one that cancelled";
    }
}

TEST_F (PerformancePipeline, FillsInTheRiseResponseFromTheControlResponse)
{
    struct Case
    {
        const char* name;
        ControlResponse response;
        uint8_t version;
        uint16_t amount;
    };

    // An amount whose bit is clear must stay neutral.
    const Case cases[] = {
        {"no response: as the request gave them", {0, 500, 500, 500}, 0, 500},
        {"SPACE and IMPACT only", {5, 300, 500, 700}, 0, 500},
        {"RISE", {2, 500, 800, 500}, 1, 800},
        {"every response, RISE at 0", {7, 500, 0, 500}, 1, 0},
        {"every response, RISE at 1000", {7, 500, 1000, 500}, 1, 1000},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto q = fullRequest();
        q.controlResponse = c.response;
        q.transitionOptions.fillUseVersion = 0;

        // The expected options start from the request's own transition options, so only the two
        // rise-response fields may differ from them.
        auto expected = q.transitionOptions;
        expected.riseResponseVersion = c.version;
        expected.riseResponseAmount = c.amount;
        const auto options = performanceTransitionOptions (q);
        EXPECT_EQ (options, expected);
        // The options stored in the plan have to match performanceTransitionOptions, which shows
        // the pipeline handed exactly these options to the transition planner.
        EXPECT_EQ (perform (q).transitionPlan.options, expected) << "what planTransitions was given";
    }
}

TEST_F (PerformancePipeline, DecidesTheFoundationUnderItsPolicy)
{
    struct Case
    {
        uint8_t rhythmPolicy;
        uint8_t quietPolicy;
        bool returns, continuity;
    };

    const Case cases[] = {
        {0, 2, false, false},
        {1, 2, false, false},
        {2, 2, true, false},
        // The return decisions run as return-v2; the byte is 3 again afterwards.
        {3, 3, true, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "rhythm policy " << int (c.rhythmPolicy));
        auto q = fullRequest();
        q.rhythmPolicy = c.rhythmPolicy;
        q.orchestration.policy = c.quietPolicy;

        const auto p = perform (q);
        const auto& e = p.songPlan.foundation;
        EXPECT_EQ (e.rhythmPolicy, c.rhythmPolicy);
        EXPECT_EQ (!e.returnDecisions.empty(), c.returns);
        EXPECT_EQ (!e.continuity.empty(), c.continuity);
        // The song plan copy held inside the transition plan has to keep the same rhythm policy as
        // the result's own plan.
        EXPECT_EQ (p.transitionPlan.songPlan.foundation.rhythmPolicy, c.rhythmPolicy);
    }
}
