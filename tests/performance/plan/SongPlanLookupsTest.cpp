// The host grid, the active span of the foundation, the silence cover and the other small
// lookups of the song plan. The expected values are worked out by hand from the rules.

#include "performance/plan/HostGrid.h"
#include "performance/plan/PlannerOptions.h"
#include "performance/plan/SongPlan.h"
#include "performance/plan/TimeRanges.h"

#include "analysis/BarContextPlan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace quellmarks::live;

namespace
{
// Only the range and ordinaryBackbeat are set; every other field keeps its default.
FoundationWindow backbeatWindow (int64_t start, bool ordinaryBackbeat)
{
    FoundationWindow w;
    w.window = {start, start + 2'000'000};
    w.ordinaryBackbeat = ordinaryBackbeat;
    return w;
}

/** Two-beat windows: [0, 2) off, [2, 6) on, [6, 8) off, [8, 10) on (millions); the song
    ends at 9,000,000. */
SongPlan planWithBackbeatRuns()
{
    SongPlan plan;
    plan.musicalEnd = 9'000'000;
    // rhythmPolicy 0 makes the lookups ignore these windows, as planWithoutEvidence shows.
    plan.foundation.rhythmPolicy = 1;
    plan.foundation.windows = {backbeatWindow (0, false), backbeatWindow (2'000'000, true),
                               backbeatWindow (4'000'000, true), backbeatWindow (6'000'000, false),
                               backbeatWindow (8'000'000, true)};
    return plan;
}

SongPlan planWithHolds()
{
    auto plan = planWithBackbeatRuns();
    // The holds are listed out of start order. [6,000,000, 7,000,000) fills the window without
    // backbeat that follows the first run, and [7,500,000, 8,500,000) overlaps the last run.
    plan.audibleGrooveHolds = {{7'500'000, 8'500'000}, {6'000'000, 7'000'000}};
    return plan;
}

SongPlan planWithoutEvidence()
{
    auto plan = planWithBackbeatRuns();
    plan.foundation.rhythmPolicy = 0;
    return plan;
}

// Only .active is compared when a span is expected to be inactive, so the default start and end
// don't matter.
constexpr ActiveSpan inactive{};
} // namespace

// Bar lines lie at multiples of 4,000,000 minus the phase. At phase 3,999,999, t = 12,345,678
// gives 16,000,000 - 3,999,999 = 12,000,001. The start rounds down, not toward zero: -1 at phase 0
// gives -4,000,000.
TEST (SongPlanLookups, HostBarStart)
{
    struct Case
    {
        int64_t t, phase, expected;
    };

    for (const auto& c : std::vector<Case>{
             {0, 250'000, -250'000},
             {3'750'000, 250'000, 3'750'000},
             {3'749'999, 250'000, -250'000},
             {7'750'000, 250'000, 7'750'000},
             {3'999'999, 0, 0},
             {4'000'000, 0, 4'000'000},
             {12'345'678, 3'999'999, 12'000'001},
             // Before the first bar line the start is still the line at or before t.
             {-1, 0, -4'000'000},
             {-250'001, 250'000, -4'250'000},
         })
    {
        SCOPED_TRACE (std::to_string (c.t) + " at phase " + std::to_string (c.phase));
        EXPECT_EQ (hostBarStart (c.t, c.phase), c.expected);
        // The result is always a bar line, and t is a bar line exactly when it is its own start.
        EXPECT_TRUE (isHostBarLine (c.expected, c.phase));
        EXPECT_EQ (isHostBarLine (c.t, c.phase), c.t == c.expected);
    }
}

// The expected span is the run of consecutive backbeat windows, joined with any hold it touches or
// overlaps and cut at the song end. At 8,500,000 the run [8,000,000, 10,000,000) gives [8,000,000,
// 9,000,000).
TEST (SongPlanLookups, ActiveSpan)
{
    struct Case
    {
        const char* name;
        SongPlan plan;
        int64_t t;
        ActiveSpan expected;
    };

    const std::vector<Case> cases{
        {"no evidence: the whole song", planWithoutEvidence(), 1'000'000, {0, 9'000'000, true}},
        {"no evidence: even past the end", planWithoutEvidence(), 20'000'000, {0, 9'000'000, true}},
        {"inside a backbeat run", planWithBackbeatRuns(), 3'000'000, {2'000'000, 6'000'000, true}},
        {"the run's first moment", planWithBackbeatRuns(), 2'000'000, {2'000'000, 6'000'000, true}},
        {"the run's last moment", planWithBackbeatRuns(), 5'999'999, {2'000'000, 6'000'000, true}},
        {"a window without backbeat", planWithBackbeatRuns(), 6'000'000, inactive},
        {"before the first run", planWithBackbeatRuns(), 1'000'000, inactive},
        {"a run cut at the song end", planWithBackbeatRuns(), 8'500'000, {8'000'000, 9'000'000, true}},
        {"outside every window", planWithBackbeatRuns(), 10'000'000, inactive},
        {"before the capture", planWithBackbeatRuns(), -1, inactive},
        {"a hold joins the run it touches", planWithHolds(), 3'000'000, {2'000'000, 7'000'000, true}},
        {"a hold covers a window without backbeat", planWithHolds(), 6'500'000, {2'000'000, 7'000'000, true}},
        {"between holds", planWithHolds(), 7'200'000, inactive},
        {"a hold merged with an overlapping run", planWithHolds(), 7'600'000, {7'500'000, 9'000'000, true}},
        {"no hold, no backbeat", planWithHolds(), 1'000'000, inactive},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto span = c.plan.activeSpanAt (c.t);
        EXPECT_EQ (span.active, c.expected.active);
        EXPECT_EQ (c.plan.isActiveAt (c.t), c.expected.active);

        // Start and end are compared only for active spans.
        if (c.expected.active)
        {
            EXPECT_EQ (span.start, c.expected.start);
            EXPECT_EQ (span.end, c.expected.end);
        }
    }
}

// The expected result is true only when backbeat windows cover everything from fillStart to the
// landing's end. Holds don't count, and unmeasured time counts as no backbeat. Without evidence
// any fill passes.
TEST (SongPlanLookups, FoundationAcrossFillAndLanding)
{
    struct Case
    {
        const char* name;
        SongPlan plan;
        int64_t fillStart;
        TimeRange landing;
        bool expected;
    };

    const std::vector<Case> cases{
        {"no evidence", planWithoutEvidence(), 1'000'000, {4'000'000, 8'000'000}, true},
        {"backbeat throughout", planWithBackbeatRuns(), 3'000'000, {4'000'000, 6'000'000}, true},
        {"the landing reaches a window without backbeat",
         planWithBackbeatRuns(),
         3'000'000,
         {4'000'000, 8'000'000},
         false},
        {"the fill starts in a window without backbeat",
         planWithBackbeatRuns(),
         1'500'000,
         {2'000'000, 6'000'000},
         false},
        {"a hold does not lift a window without backbeat", planWithHolds(), 5'000'000, {6'000'000, 6'500'000}, false},
        {"a run cut at the song end", planWithBackbeatRuns(), 8'200'000, {8'500'000, 9'000'000}, true},
        {"the landing starts where nothing is measured",
         planWithBackbeatRuns(),
         8'200'000,
         {10'000'000, 12'000'000},
         false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.plan.hasFoundationAcross (c.fillStart, c.landing), c.expected);
    }
}

// A range must fit inside a single silence. [0,4,000,000) and [4,000,000, 8,000,000) touch but
// don't join, so [3,000,000, 5,000,000) is not covered.
TEST (SongPlanLookups, SilenceCover)
{
    const std::vector<TimeRange> silences{{0, 4'000'000}, {4'000'000, 8'000'000}, {10'000'000, 12'000'000}};

    struct Case
    {
        TimeRange range;
        bool expected;
    };

    for (const auto& c : std::vector<Case>{
             {{5, 5}, true}, // empty ranges need no silence
             {{6, 5}, true},
             {{1'000'000, 3'000'000}, true},
             {{0, 4'000'000}, true},
             {{10'000'000, 12'000'000}, true},
             {{3'000'000, 5'000'000}, false}, // two touching ranges are not one
             {{9'000'000, 11'000'000}, false},
             {{11'000'000, 12'000'001}, false},
         })
    {
        SCOPED_TRACE (std::to_string (c.range.start) + ".." + std::to_string (c.range.end));
        EXPECT_EQ (isCoveredBySilence (c.range, silences), c.expected);
    }

    // With no silences at all, a non-empty range is uncovered and an empty one still counts as
    // covered.
    EXPECT_FALSE (isCoveredBySilence ({0, 1}, {}));
    EXPECT_TRUE (isCoveredBySilence ({0, 0}, {}));
}

// Ranges sort by start, and ties sort by end. Ranges are half-open, so [0,5) and [5,9) don't
// overlap and 5 is outside [0,5).
TEST (SongPlanLookups, RangeOrderAndOverlap)
{
    std::vector<TimeRange> ranges{{5, 9}, {1, 8}, {5, 6}, {-3, 0}, {1, 2}};
    sortByStartThenEnd (ranges);
    EXPECT_EQ (ranges, (std::vector<TimeRange>{{-3, 0}, {1, 2}, {1, 8}, {5, 6}, {5, 9}}));

    EXPECT_TRUE (rangesOverlap ({0, 5}, {4, 9}));
    EXPECT_FALSE (rangesOverlap ({0, 5}, {5, 9}));
    EXPECT_TRUE (rangeHolds ({0, 5}, 0));
    EXPECT_FALSE (rangeHolds ({0, 5}, 5));
}

TEST (SongPlanLookups, RowsAndBarDecisions)
{
    SongPlan plan;
    plan.gridPhase = 250'000;
    plan.sections = {{.id = 1, .window = {0, 8'000'000}},
                     {.id = 2, .window = {8'000'000, 12'000'000}},
                     {.id = 2, .window = {12'000'000, 16'000'000}}};
    plan.phrases = {{.id = 1, .section = 1, .window = {0, 3'750'000}},
                    {.id = 2, .section = 1, .window = {3'750'000, 8'000'000}}};
    // Bars carry only an origin. Bar 1 starts at -250,000 and, at grid phase 250,000, ends at the
    // next line, 3,750,000.
    plan.bars = {{.id = 1, .origin = -250'000}, {.id = 2, .origin = 3'750'000}, {.id = 3, .origin = 7'750'000}};
    plan.barDecisions = {{.window = {0, 3'750'000}, .threshold = 1},
                         {.window = {3'750'000, 7'750'000}, .threshold = 2}};

    // Two rows share id 2, and the lookup returns the first of them.
    EXPECT_EQ (plan.sectionWithId (2), &plan.sections[1]); // the first row with the id
    EXPECT_EQ (plan.sectionWithId (3), nullptr);
    EXPECT_EQ (plan.sectionHolding (8'000'000), &plan.sections[1]);
    // 16,000,000 is the end of the last section's half-open window, so no section holds it.
    EXPECT_EQ (plan.sectionHolding (16'000'000), nullptr);
    EXPECT_EQ (plan.phraseWithId (2), &plan.phrases[1]);
    EXPECT_EQ (plan.phraseHolding (3'749'999), &plan.phrases[0]);
    EXPECT_EQ (plan.phraseHolding (-1), nullptr);

    EXPECT_EQ (plan.barStartingAt (3'750'000), &plan.bars[1]);
    EXPECT_EQ (plan.barEndingAt (3'750'000), &plan.bars[0]);
    EXPECT_EQ (plan.barStartingAt (4'000'000), nullptr);

    EXPECT_EQ (plan.controlBarDecisionAt (3'750'000)->threshold, 2);
    EXPECT_EQ (plan.controlBarDecisionAt (0)->threshold, 1);
    // 7,750,000 is the end of the last decision's window, so there is no decision there.
    EXPECT_EQ (plan.controlBarDecisionAt (7'750'000), std::nullopt);
}

// Expected types trim surrounding spaces, tabs, carriage returns and newlines, lower-case the rest
// and keep inner spaces. A label of only spaces becomes empty.
TEST (SongPlanLookups, SectionTypeOfSourceLabel)
{
    struct Case
    {
        const char* label;
        const char* expected;
    };

    for (const auto& c : std::vector<Case>{
             {"verse", "verse"},
             {" Verse\t", "verse"},
             {"BREAK\r\n", "break"},
             {"Pre Chorus ", "pre chorus"}, // inner white space stays
             {"   ", ""},
             {"", ""},
         })
    {
        SCOPED_TRACE (c.label);
        PlanSection source;
        source.type = c.label;
        EXPECT_EQ (sectionTypeOf (source), c.expected);
    }
}

// The defaults that differ from zero are gridSource 2, meterSource 2, spaceAmount 1000 and the
// 500s of the control response.
TEST (SongPlanLookups, DefaultRecords)
{
    const SongPlan plan;
    EXPECT_EQ (plan.request, GenerationRequest{});
    EXPECT_EQ (plan.musicalEnd, 0);
    EXPECT_EQ (plan.gridPhase, 0);
    EXPECT_EQ (plan.gridSource, 2);
    EXPECT_EQ (plan.gridPolicy, 0);
    EXPECT_FALSE (plan.structureFallback);
    EXPECT_EQ (plan.mainGrooveId, 0u);
    EXPECT_EQ (plan.structuralFingerprint, 0u);
    EXPECT_TRUE (plan.groups.empty() && plan.sections.empty() && plan.phrases.empty() && plan.bars.empty());
    EXPECT_TRUE (plan.silence.empty() && plan.diagnostics.empty() && plan.orchestration.empty());
    EXPECT_EQ (plan.analysisMetadata.meterSource, 2);
    EXPECT_EQ (plan.analysisMetadata, (AnalysisMetadata{.meterSource = 2}));
    EXPECT_EQ (plan.orchestrationPolicy, 0);
    EXPECT_EQ (plan.spaceAmount, 1000);
    EXPECT_EQ (plan.foundation, FoundationEvidence{});
    EXPECT_EQ (plan.foundation.rhythmPolicy, 0);
    EXPECT_EQ (plan.controlResponse, (ControlResponse{0, 500, 500, 500}));
    EXPECT_TRUE (plan.barDecisions.empty() && plan.audibleGrooveHolds.empty());

    const PlannerOptions options;
    EXPECT_EQ (options.gridPolicy, 0);
    EXPECT_TRUE (options.silences.empty());
}

TEST (SongPlanLookups, SpaceBreakOverlaps)
{
    SongPlan plan;
    // Only the second decision has its first flag set. Its window [4,000,000, 8,000,000) is the
    // only one the overlap test counts.
    plan.barDecisions = {{{0, 4'000'000}, 400, false, true}, {{4'000'000, 8'000'000}, 130, true, false}};

    struct Case
    {
        int64_t start, end;
        bool overlaps;
    };

    // Half-open overlap, except that an empty range still counts when its point lies inside the
    // break. Ranges that only touch 4,000,000 or 8,000,000 don't count.
    const Case cases[] = {
        {0, 4'000'000, false},         // only the released bar
        {3'000'000, 4'000'000, false}, // touching the break bar
        {3'000'000, 4'000'001, true},  {7'999'999, 9'000'000, true},
        {8'000'000, 9'000'000, false}, {5'000'000, 5'000'000, true}, // a point inside the break
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "[" << c.start << ", " << c.end << ")");
        EXPECT_EQ (plan.spaceBreakOverlaps (c.start, c.end), c.overlaps);
    }
}
