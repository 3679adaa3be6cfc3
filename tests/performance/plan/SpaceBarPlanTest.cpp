// SPACE on the host grid: the bar decisions, the audible groove holds, the section intensity
// they weigh, and the binding of the control response to the plan. The SPACE table comes
// from tests/performance/plan/golden/make_plan_key_goldens.py; the bar lists beside it are
// worked out by hand from the cell intensities.

#include "KeysFixture.h"
#include "golden/PlanKeyGoldens.h"

#include "performance/plan/ControlResponsePolicy.h"
#include "performance/plan/PerformanceKeys.h"
#include "performance/plan/SongPlan.h"
#include "performance/plan/SpaceBarPlan.h"

#include "../../analysis/Refusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

using namespace quellmarks::live;
using quellmarks::live::test::keysFixturePlan;
using quellmarks::live::test::refusalOf;

namespace
{
// A response with only the SPACE bit set and the other two values at 500.
ControlResponse spaceOnly (uint16_t space)
{
    return {controlResponseBit::space, space, 500, 500};
}

// Returns the indices of the bar decisions whose given flag is set. The member pointer lets one
// helper serve both addBreak and releaseQuiet.
std::set<size_t> barsWhere (const SongPlan& plan, bool ControlBarDecision::*flag)
{
    std::set<size_t> bars;

    for (size_t i = 0; i < plan.barDecisions.size(); ++i)
        if (plan.barDecisions[i].*flag)
            bars.insert (i);

    return bars;
}

// Bars 0 to 15 except the given ones. 16 is the fixture's bar count: eight cells of two bars each.
std::set<size_t> allBarsBut (std::set<size_t> excluded)
{
    std::set<size_t> bars;

    for (size_t i = 0; i < 16; ++i)
        if (!excluded.contains (i))
            bars.insert (i);

    return bars;
}

// Converts the reference hold pairs to TimeRange, so they compare directly with
// audibleGrooveHolds.
std::vector<TimeRange> holdsOf (const plankeygoldens::SpaceCase& c)
{
    std::vector<TimeRange> holds;

    for (const auto& h : c.holds)
        holds.push_back ({h.start, h.end});

    return holds;
}

PlannedSection sectionOver (TimeRange window, float intensity)
{
    PlannedSection s;
    s.window = window;
    s.intensity = intensity;
    return s;
}
} // namespace

TEST (SpaceBarPlan, DecisionsAndHoldsFollowSpace)
{
    // Cells (two bars each): d = 650, 377, 748, 747 | 649, 378, 200, 387. Bar k opens an
    // eight-bar group when k mod 8 = 0; the second cell of each group has offset 0.
    struct Expected
    {
        uint16_t space;
        std::set<size_t> breaks;
        std::set<size_t> releases;
    };

    const Expected expected[] = {
        {0, allBarsBut ({0}), {}},  // 1000 beats every threshold; bar 0 opens the eight at d = 650
        {400, {2, 3}, {}},          // 200: only a second cell with d <= 377
        {501, {}, {}},              // 2 never reaches a release threshold
        {600, {}, {4, 5}},          // 200 needs d >= 748
        {750, {}, allBarsBut ({})}, // 500 beats every release threshold
        {1000, {}, allBarsBut ({})},
    };

    // The reference cases and the hand-worked table are paired by index, so their SPACE values
    // must line up before any bar is compared.
    ASSERT_EQ (plankeygoldens::spaceCases.size(), std::size (expected));

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        const auto& golden = plankeygoldens::spaceCases[i];
        SCOPED_TRACE ("SPACE " + std::to_string (golden.space));
        ASSERT_EQ (golden.space, expected[i].space);

        auto plan = keysFixturePlan();
        applyControlResponse (plan, spaceOnly (golden.space));

        ASSERT_EQ (plan.barDecisions.size(), golden.decisions.size());

        for (size_t b = 0; b < golden.decisions.size(); ++b)
        {
            SCOPED_TRACE ("bar " + std::to_string (b));
            const auto& g = golden.decisions[b];
            EXPECT_EQ (plan.barDecisions[b],
                       (ControlBarDecision{{g.start, g.end}, g.threshold, g.addBreak, g.releaseQuiet}));
            // Each decision's window must equal the coverage of the bar with the same index.
            EXPECT_EQ (plan.barDecisions[b].window, plan.bars[b].coverage);
        }

        EXPECT_EQ (barsWhere (plan, &ControlBarDecision::addBreak), expected[i].breaks);
        EXPECT_EQ (barsWhere (plan, &ControlBarDecision::releaseQuiet), expected[i].releases);
        EXPECT_EQ (plan.audibleGrooveHolds, holdsOf (golden));
    }
}

TEST (SpaceBarPlan, CellIntensityIsTheWeightedSectionMean)
{
    const auto plan = keysFixturePlan();

    for (int64_t c = 0; c < 8; ++c)
    {
        SCOPED_TRACE ("cell " + std::to_string (c));
        // Cell c spans 8,000,000 starting at c times that, shifted back by the grid phase; for
        // example, cell 2 starts at 16,000,000 minus gridPhase.
        const auto start = c * 8'000'000 - plan.gridPhase;
        EXPECT_EQ (sectionIntensityPermille (plan, start, start + 8'000'000), plankeygoldens::cellIntensities[c]);
    }

    struct Case
    {
        const char* name;
        std::vector<PlannedSection> sections;
        TimeRange range;
        uint16_t expected;
    };

    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    // The result is the overlap-weighted mean of the section intensities, each clamped to 0..1
    // first (NaN counts as 0), times 1000 and rounded half up. Example "by overlap": 5 units at
    // 0.2 and 16 at 0.6 over 21 units give 10.6 / 21 = 0.5048, so 505. Clamping happens per
    // section: -0.2 and 1.0 give 500, not 400. A range that overlaps nothing gives 0.
    const Case cases[] = {
        {"no sections", {}, {0, 100}, 0},
        {"outside every window", {sectionOver ({0, 10}, 0.5f)}, {10, 20}, 0},
        {"an empty range", {sectionOver ({0, 10}, 0.5f)}, {5, 5}, 0},
        {"equal halves", {sectionOver ({0, 10}, 0.3f), sectionOver ({10, 20}, 0.6f)}, {0, 20}, 450},
        {"by overlap", {sectionOver ({0, 10}, 0.2f), sectionOver ({10, 40}, 0.6f)}, {5, 26}, 505},
        {"a half rounds up", {sectionOver ({0, 10}, 0.001f), sectionOver ({10, 20}, 0.002f)}, {0, 20}, 2},
        {"clamped above", {sectionOver ({0, 10}, 1.5f)}, {0, 10}, 1000},
        {"clamped below", {sectionOver ({0, 10}, -0.2f), sectionOver ({10, 20}, 1.0f)}, {0, 20}, 500},
        {"NaN counts as 0", {sectionOver ({0, 10}, nan), sectionOver ({10, 20}, 1.0f)}, {0, 20}, 500},
        {"infinity clamps to 1", {sectionOver ({0, 10}, inf)}, {0, 10}, 1000},
        // 0.3775f lies just below 0.3775: exactly 377.4999976..., so 377, not the 378 that a
        // product rounded to a float would give.
        {"the exact product", {sectionOver ({0, 10}, 0.3775f)}, {0, 10}, 377},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A default plan holding only the listed sections, so nothing else enters the mean.
        SongPlan p;
        p.sections = c.sections;
        EXPECT_EQ (sectionIntensityPermille (p, c.range.start, c.range.end), c.expected);
    }
}

TEST (SpaceBarPlan, HoldLevelFallsWithSpace)
{
    // The listed values fit 40 minus 30 × (SPACE − 500) / 500, with the drop rounded down. At 516
    // the drop is 0.96, giving 40; at 517 it is 1.02, giving 39; at 1000 it is 30, giving 10.
    const std::pair<uint16_t, int64_t> cases[] = {{501, 40}, {516, 40}, {517, 39}, {550, 37},
                                                  {600, 34}, {750, 25}, {1000, 10}};

    for (const auto& [space, level] : cases)
    {
        SCOPED_TRACE ("SPACE " + std::to_string (space));
        EXPECT_EQ (spaceHoldLevelPercent (space), level);
    }
}

TEST (SpaceBarPlan, NoHoldsWithoutAMeasuredGridTempoMetreAndStructure)
{
    // The full-SPACE reference case supplies the bar count expected even when no holds are
    // produced.
    const auto& full = plankeygoldens::spaceCases.back();
    ASSERT_EQ (full.space, 1000);

    struct Case
    {
        const char* name;
        std::function<void (SongPlan&)> change;
    };

    const Case cases[] = {
        {"capture-relative grid", [] (SongPlan& p) { p.gridSource = 2; }},
        {"fallback structure", [] (SongPlan& p) { p.structureFallback = true; }},
        {"fallback tempo", [] (SongPlan& p) { p.request.tempoSource = 2; }},
        {"fallback metre", [] (SongPlan& p) { p.analysisMetadata.meterSource = 2; }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto plan = keysFixturePlan();
        c.change (plan);
        applyControlResponse (plan, spaceOnly (1000));
        // Even at 1000 every bar still gets its decision and its release, so only the holds depend
        // on a measured grid, tempo, metre and structure.
        EXPECT_EQ (plan.barDecisions.size(), full.decisions.size());
        EXPECT_EQ (barsWhere (plan, &ControlBarDecision::releaseQuiet), allBarsBut ({}));
        EXPECT_TRUE (plan.audibleGrooveHolds.empty());
    }
}

TEST (SpaceBarPlan, NeutralOrDisabledSpaceDecidesNothing)
{
    // Covers mask 0, the SPACE bit at the neutral 500, and other bits without SPACE. Each must
    // clear the decisions left by the earlier response.
    const ControlResponse cases[] = {
        {0, 500, 500, 500},
        {controlResponseBit::space, 500, 500, 500},
        {controlResponseBit::rise | controlResponseBit::impact, 500, 100, 900},
    };

    for (const auto& response : cases)
    {
        SCOPED_TRACE ("mask " + std::to_string (response.mask));
        auto plan = keysFixturePlan();
        applyControlResponse (plan, spaceOnly (0)); // decisions from an earlier response go
        applyControlResponse (plan, response);

        // The response is still stored, and both keys are rebound, even though no bar is decided.
        EXPECT_EQ (plan.controlResponse, response);
        EXPECT_TRUE (plan.barDecisions.empty());
        EXPECT_TRUE (plan.audibleGrooveHolds.empty());
        EXPECT_EQ (plan.request.performancePolicy, performanceBindingKey (plan));
        EXPECT_EQ (plan.structuralFingerprint, songPlanKey (plan));
    }
}

TEST (SpaceBarPlan, ApplyingTwiceGivesTheSamePlan)
{
    auto once = keysFixturePlan();
    applyControlResponse (once, {controlResponseBit::all, 1000, 200, 800});
    // Reapplying the stored response must change nothing, the keys included.
    auto twice = once;
    applyControlResponse (twice, once.controlResponse);
    EXPECT_EQ (twice, once);
    EXPECT_EQ (once.request.performancePolicy, performanceBindingKey (once));
    EXPECT_EQ (once.structuralFingerprint, songPlanKey (once));
}

TEST (SpaceBarPlan, RefusesUnboundResponsesAndHeads)
{
    const char* const unbound = "Unknown/unbound beta008 control response";
    const char* const separated = "Control response requires separated-v1 and sampler2";
    const char* const sampler = "Unsupported generation sampler configuration";

    struct Case
    {
        const char* name;
        ControlResponse response;
        std::function<void (SongPlan&)> change;
        const char* refusal;
    };

    const auto none = [] (SongPlan&) {};

    const Case cases[] = {
        {"mask 0 with space 300", {0, 300, 500, 500}, none, unbound},
        {"an unknown bit", {9, 500, 500, 500}, none, unbound},
        {"legacy identity", spaceOnly (200), [] (SongPlan& p) { p.request.identityPolicy = 0; }, separated},
        {"sampler 1",
         {controlResponseBit::impact, 500, 500, 700},
         [] (SongPlan& p) { p.request.configurationVersion = 1; },
         separated},
        {"sampler 3", spaceOnly (200), [] (SongPlan& p) { p.request.configurationVersion = 3; }, sampler},
        {"sampler 0", spaceOnly (200), [] (SongPlan& p) { p.request.configurationVersion = 0; }, sampler},
        {"mask 0 under legacy identity",
         {0, 500, 500, 500},
         [] (SongPlan& p)
         {
             // Unlike the SPACE-bit case under identity policy 0, this mask-0 response also has
             // the analysis policy and metadata fingerprint cleared, and it is expected to be
             // accepted.
             p.request.identityPolicy = 0;
             p.request.analysisPolicy = 0;
             p.request.analysisMetadataFingerprint = 0;
         },
         "accepted"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto plan = keysFixturePlan();
        applyControlResponse (plan, spaceOnly (0)); // something for a refusal to keep
        c.change (plan);
        // The snapshot is taken after the change, so a refusal must leave the plan exactly as the
        // change left it, earlier decisions included.
        const auto before = plan;

        EXPECT_EQ (refusalOf ([&] { applyControlResponse (plan, c.response); }), c.refusal);

        // An accepted response may change the plan, so only refused responses are checked for
        // leaving it as it was.
        if (std::string (c.refusal) != "accepted")
        {
            EXPECT_EQ (plan, before);
        }
    }
}
