// The song plan of the host stand-in's demo song, through the real offline analysis and the
// performance stage's entry: the analysis's sections, phrases on the host grid, the same
// plan whenever the same capture is analysed and planned again, and the foundation
// decisions and quiet orchestration on it, and a restored project through transitions and
// expression.

#include "performance/OfflinePerformance.h"
#include "performance/SongFixtures.h"

#include "analysis/CaptureInputs.h"
#include "analysis/ControlMappings.h"
#include "analysis/FoundationContinuity.h"
#include "analysis/FoundationReturns.h"
#include "analysis/OfflineAnalysis.h"
#include "analysis/Refusal.h"
#include "analysis/WavFixture.h"
#include "performance/EventContract.h"
#include "performance/expression/ExpressionStage.h"
#include "performance/plan/ControlResponsePolicy.h"
#include "performance/plan/FoundationDecisions.h"
#include "performance/plan/HostGrid.h"
#include "performance/plan/PerformanceKeys.h"
#include "performance/plan/QuietOrchestration.h"
#include "performance/plan/SongPlanValidator.h"
#include "performance/plan/SongPlanner.h"
#include "performance/plan/SpaceBarPlan.h"
#include "performance/transitions/TransitionPlanning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace quellmarks::live;

namespace
{
/** The host's block at the first stored sample: 120 BPM, two beats into its bar. */
OfflineAnalysisInput hostInput()
{
    return test::hostCaptureInput (10'000'000, 8'000'000);
}

PerformanceRequest workerRequest()
{
    return test::workerPerformanceRequest();
}

class DemoSongPlan : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const test::DemoSong song;
        wav = std::make_unique<test::WavFixture> (song.rate, 2, song.frames(),
                                                  [song] (int64_t t, int c) { return song.sample (t, c); });
        analysis = std::make_unique<OfflineAnalysis> (analyzeOfflineWav (wav->file(), hostInput(), {}));
    }

    static void TearDownTestSuite()
    {
        analysis.reset();
        wav.reset();
    }

    static SongPlan planOf (const OfflineAnalysis& a, const PerformanceRequest& q = workerRequest())
    {
        const auto entry = enterPerformanceStage (a, q, {});
        return buildSongPlan (entry.result.trackModel, entry.plannerOptions);
    }

    static inline std::unique_ptr<test::WavFixture> wav;
    static inline std::unique_ptr<OfflineAnalysis> analysis;
};
} // namespace

TEST_F (DemoSongPlan, PlansTheAnalysedSections)
{
    const auto& source = analysis->data().plan.sections;
    const auto plan = planOf (*analysis);
    ASSERT_EQ (plan.musicalEnd, 128'000'000) << "the outro fades out to the last sample";
    ASSERT_EQ (plan.sections.size(), source.size());

    for (size_t i = 0; i < source.size(); ++i)
    {
        SCOPED_TRACE (i);
        const auto& s = plan.sections[i];
        EXPECT_EQ (s.id, i + 1);
        EXPECT_EQ (s.startBar, source[i].start);
        EXPECT_EQ (s.endBar, source[i].end);
        EXPECT_EQ (s.type, source[i].type.toStdString());
        EXPECT_EQ (s.window, (TimeRange{s.startBar * hostBarLength, s.endBar * hostBarLength}));
    }

    EXPECT_EQ (plan.sections.front().startBar, 0);
    EXPECT_EQ (plan.sections.back().endBar, test::DemoSong::bars);
    EXPECT_TRUE (plan.silence.empty());

    // The drop is planned loudest; the quietest section starts in the intro or the break.
    const auto byIntensity = [] (const PlannedSection& a, const PlannedSection& b)
    { return a.intensity < b.intensity; };
    const auto loudest = *std::max_element (plan.sections.begin(), plan.sections.end(), byIntensity);
    const auto quietest = *std::min_element (plan.sections.begin(), plan.sections.end(), byIntensity);
    EXPECT_TRUE (loudest.startBar >= 20 && loudest.endBar <= 28) << loudest.startBar << "-" << loudest.endBar;
    EXPECT_TRUE (quietest.startBar < 4 || (quietest.startBar >= 12 && quietest.startBar < 16))
        << quietest.startBar << "-" << quietest.endBar;
}

TEST_F (DemoSongPlan, LaysPhrasesAndBarsOnTheHostGrid)
{
    const auto plan = planOf (*analysis);
    ASSERT_EQ (plan.gridPhase, 2'000'000) << "the first sample two beats into its host bar";
    EXPECT_EQ (plan.gridSource, 0);

    for (const auto& s : plan.sections)
    {
        SCOPED_TRACE (s.id);
        auto cursor = s.window.start;

        for (const auto& p : plan.phrases)
        {
            if (p.section != s.id)
                continue;

            // A phrase is cut only by its section's edges; elsewhere it starts and ends on a
            // host bar line, and it spans no more host bars than its slot.
            EXPECT_EQ (p.window.start, cursor);
            EXPECT_EQ (p.partialStart, !isHostBarLine (p.window.start, plan.gridPhase));
            EXPECT_EQ (p.partialEnd, !isHostBarLine (p.window.end, plan.gridPhase));
            EXPECT_TRUE (!p.partialStart || p.window.start == s.window.start);
            EXPECT_TRUE (!p.partialEnd || p.window.end == s.window.end);
            EXPECT_LE (p.window.end, hostBarStart (p.window.start, plan.gridPhase) + p.targetBars * hostBarLength);
            EXPECT_EQ (p.group, s.group);
            cursor = p.window.end;
        }

        EXPECT_EQ (cursor, s.window.end);
    }

    ASSERT_FALSE (plan.bars.empty());
    EXPECT_EQ (plan.bars.front().origin, -2'000'000);
    EXPECT_EQ (plan.bars.front().coverage.start, 0);
    EXPECT_EQ (plan.bars.back().coverage.end, plan.musicalEnd);

    for (size_t i = 1; i < plan.bars.size(); ++i)
    {
        EXPECT_EQ (plan.bars[i].coverage.start, plan.bars[i - 1].coverage.end);
        EXPECT_TRUE (isHostBarLine (plan.bars[i].origin, plan.gridPhase));
    }
}

TEST_F (DemoSongPlan, PlansTheSameSongTheSameWay)
{
    const auto first = planOf (*analysis);

    // A second analysis of the same capture.
    const auto again = analyzeOfflineWav (wav->file(), hostInput(), {});
    const auto second = planOf (again);
    EXPECT_EQ (second.structuralFingerprint, first.structuralFingerprint);
    EXPECT_TRUE (second == first);

    // A regeneration draws new variations, not a new structure.
    auto variant = workerRequest();
    variant.variant = 1;
    EXPECT_EQ (planOf (*analysis, variant).structuralFingerprint, first.structuralFingerprint);

    // The whole stage performs on the plan it made here: the decisions and responses after
    // planning change neither sections, phrases nor bars.
    const auto performed = performOffline (*analysis, workerRequest(), {}).songPlan;
    EXPECT_EQ (performed.sections, first.sections);
    EXPECT_EQ (performed.phrases, first.phrases);
    EXPECT_EQ (performed.bars, first.bars);
}

TEST_F (DemoSongPlan, DecidesTheFoundationAndKeepsTheBreakQuiet)
{
    // The performance stage's order after planning, under the worker's continuity-v3.
    auto entry = enterPerformanceStage (*analysis, workerRequest(), {});
    auto plan = buildSongPlan (entry.result.trackModel, entry.plannerOptions);
    measureFoundationContinuity (entry.evidence, analysis->data().pcm, entry.milliBpm, entry.anchorOffset, {});
    plan.foundation = entry.evidence;
    decideFoundation (plan);
    rekeySongPlan (plan);

    const auto& e = plan.foundation;
    EXPECT_EQ (e.rhythmPolicy, 3);
    EXPECT_EQ (validateSongPlan (plan), std::vector<std::string>{});
    const auto beatsBeforeEnd = std::count_if (e.returnProbes.begin(), e.returnProbes.end(),
                                               [&] (const ReturnProbe& p) { return p.window.start < plan.musicalEnd; });
    EXPECT_EQ (e.returnDecisions.size(), static_cast<size_t> (beatsBeforeEnd));
    EXPECT_FALSE (e.continuityBasis.empty());

    // After the break the groove comes back on the beat of fresh attacks, before the
    // measured windows would have confirmed it, and the rebuilt windows play it there.
    const auto* breakSection = plan.sectionHolding (13 * hostBarLength);
    ASSERT_NE (breakSection, nullptr);
    ASSERT_EQ (breakSection->type, "break");
    const auto returnDecision =
        std::find_if (e.returnDecisions.begin(), e.returnDecisions.end(),
                      [&] (const ReturnDecision& d) { return d.at >= breakSection->window.end && d.allowed; });
    ASSERT_NE (returnDecision, e.returnDecisions.end());
    EXPECT_EQ (returnDecision->reason, "return-v2: established groove + current repeated attacks; return on musical "
                                       "beat without startup confirmation");
    EXPECT_FALSE (findReturnBasisWindow (e, returnDecision->at)->ordinaryBackbeat);
    EXPECT_TRUE (plan.isActiveAt (returnDecision->at));

    // Nothing carries the break, so quiet orchestration keeps it quiet.
    applyQuietOrchestration (plan, 3, 1000);
    for (const auto& row : plan.orchestration)
    {
        SCOPED_TRACE (row.phrase);
        const auto* phrase = plan.phraseWithId (row.phrase);
        EXPECT_EQ (row.kick == 1, row.section == breakSection->id);
        EXPECT_EQ (continuitySupportsSpan (e, phrase->window), row.reason.starts_with ("quiet-evidence-v3"));
    }
}

TEST_F (DemoSongPlan, ARestoredProjectWithSpaceAboveFiveGenerates)
{
    // A project saved before the current control mapping (mapping 0, no FILLS version) whose
    // user has since moved SPACE to 7: the SPACE response at 700 with quiet-evidence
    // orchestration, RISE policy 1 at its earlier mapping, no RISE response. The worker asks
    // this of the performance stage; its steps follow up to the expressed performance.
    auto request = workerRequest();
    request.orchestration = {3, 1000};
    request.controlResponse = {controlResponseBit::space, 700, 500, 500};
    request.transitionOptions = {1, 1, 1, mapPerformanceControl (5.0f, 0), 0, 500, 0, 500};
    request.expressionControls = {1, 1, 500, 500};

    auto entry = enterPerformanceStage (*analysis, request, {});
    auto plan = buildSongPlan (entry.result.trackModel, entry.plannerOptions);
    measureFoundationContinuity (entry.evidence, analysis->data().pcm, entry.milliBpm, entry.anchorOffset, {});
    plan.foundation = entry.evidence;
    decideFoundation (plan);
    rekeySongPlan (plan);
    applyQuietOrchestration (plan, request.orchestration.policy, request.orchestration.amount);
    applyControlResponse (plan, request.controlResponse);
    ASSERT_FALSE (plan.audibleGrooveHolds.empty()) << "SPACE holds the groove where the continuity windows carry it";

    TransitionPlan transitions;
    ASSERT_EQ (test::refusalOf ([&] { transitions = planTransitions (plan, request.transitionOptions); }), "accepted");
    EXPECT_EQ (verifyFrozenTransitionPlan (transitions), std::vector<std::string>{});

    const auto expressed = expressPerformance (transitions, request.expressionControls);
    EXPECT_EQ (validatePerformance (expressed.expressed, contractOptions), std::vector<std::string>{});
    EXPECT_FALSE (expressed.expressed.events.empty());
}
