// The bar-context plan. The fixture's expected bars, statistics and descriptors come from
// tests/analysis/golden/make_plan_goldens.py, an independent single-precision reference;
// regenerate PlanGoldens.h with the command at the top of that script.

#include "analysis/BarContextPlan.h"
#include "analysis/Fnv1a.h"
#include "analysis/golden/KeyGoldens.h"
#include "analysis/golden/PlanGoldens.h"

#include "PlanChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace quellmarks::live;
using quellmarks::live::test::bitsOf;
using quellmarks::live::test::expectDescriptor;
using quellmarks::live::test::expectStats;

namespace
{
// Compares bit patterns, not values, so each confidence must match the reference exactly, with no
// tolerance.
void expectConfidence (const ConfidenceBreakdown& actual, const uint32_t (&expected)[4])
{
    EXPECT_EQ (bitsOf (actual.analysis), expected[0]);
    EXPECT_EQ (bitsOf (actual.structure), expected[1]);
    EXPECT_EQ (bitsOf (actual.timing), expected[2]);
    EXPECT_EQ (bitsOf (actual.expectation), expected[3]);
}

// The golden arrays have a fixed length; size, taken from fixtureListSizes, says how many leading
// entries are real.
template <size_t N> std::vector<int32_t> listOf (const int32_t (&bars)[N], int size)
{
    return std::vector<int32_t> (bars, bars + size);
}

/** SECTIONS and FEATURES of make_plan_goldens.py: a build of four bars with three measured,
    a one-bar drop, a gap over bars 5 to 7, a sixteen-bar break from bar 8 and two bars
    past its end. */
AnalysisResult planFixtureAnalysis()
{
    AnalysisResult a;
    a.durationSeconds = 48.75;
    a.totalBars = 26;
    // The labels carry stray spaces and mixed case, so the fixture also runs through label
    // normalisation: " Pre Chorus" becomes build and "Chorus " drop.
    a.segments = { { " Pre Chorus", 0, 4, 0.25f, 0 }, { "Chorus ", 4, 5, 0.5f, 1 }, { "break", 8, 24, 0.2f, 2 } };
    a.barFeatures = { { 0.5f, 0.6f, 0.3f, 0.45f, 0.2f, 0.9f, true },
                      { 1.25f, -0.5f, 0.7f, 0.8f, 0.35f, 0.1f, true },
                      { 0.55f, 0.62f, 0.41f, 0.5f, 0.3f, 0.8f, false } };
    return a;
}

const HostMusicalContext fixtureHost { true, 120.0, true, 4, 4 };
} // namespace

TEST (BarContextPlan, FixtureBarsMatchTheReference)
{
    const auto analysis = planFixtureAnalysis();
    const auto plan = buildBarContextPlan (analysis, analysis.segments, fixtureHost);

    EXPECT_EQ (plan.durationSeconds, 48.75);
    EXPECT_EQ (plan.totalBars, 26);
    EXPECT_TRUE (plan.hostContext.hasTempo);
    EXPECT_EQ (plan.hostContext.tempo, 120.0);
    expectConfidence (plan.confidence, plangoldens::planConfidence);

    ASSERT_EQ (plan.bars.size(), std::size (plangoldens::fixtureBars));

    for (const auto& row : plangoldens::fixtureBars)
    {
        SCOPED_TRACE ("bar " + std::to_string (row.bar));
        // Rows find their bar by number, so the golden rows need not be in bar order.
        const auto& x = plan.bars[(size_t) row.bar];
        EXPECT_EQ (x.bar, row.bar);
        EXPECT_EQ (x.type, juce::String (row.type));
        EXPECT_EQ (bitsOf (x.intensity), row.intensity);
        EXPECT_EQ (bitsOf (x.fullness), row.fullness);
        EXPECT_EQ (bitsOf (x.activity), row.activity);
        EXPECT_EQ (bitsOf (x.lowPulse), row.lowPulse);
        EXPECT_EQ (bitsOf (x.density), row.density);
        EXPECT_EQ (bitsOf (x.texture), row.texture);
        EXPECT_EQ (bitsOf (x.progress), row.progress);
        EXPECT_EQ (bitsOf (x.phrasePosition), row.phrasePosition);
        EXPECT_EQ (x.barsRemaining, row.barsRemaining);
        EXPECT_EQ (bitsOf (x.transitionStrength), row.transitionStrength);
        EXPECT_EQ (x.sectionSignature, row.sectionSignature);
        EXPECT_EQ (bitsOf (x.sectionNovelty), row.sectionNovelty);
        expectConfidence (x.confidence, row.confidence);
    }

    expectStats (plan.fullnessStats, plangoldens::fullnessStats, "fullness");
    expectStats (plan.activityStats, plangoldens::activityStats, "activity");
    expectStats (plan.lowPulseStats, plangoldens::lowPulseStats, "lowPulse");
    expectStats (plan.densityStats, plangoldens::densityStats, "density");
    expectStats (plan.textureStats, plangoldens::textureStats, "texture");
    expectStats (plan.analysisConfidenceStats, plangoldens::analysisConfidenceStats, "analysis confidence");
}

TEST (BarContextPlan, FixtureDescriptorsAndSummaryMatchTheReference)
{
    const auto analysis = planFixtureAnalysis();
    const auto plan = buildBarContextPlan (analysis, analysis.segments, fixtureHost);

    ASSERT_EQ (plan.descriptors.size(), std::size (plangoldens::fixtureDescriptors));

    for (const auto& row : plangoldens::fixtureDescriptors)
    {
        SCOPED_TRACE ("bar " + std::to_string (row.bar));
        expectDescriptor (plan.descriptors[(size_t) row.bar], row);
    }

    const auto& s = plan.descriptorSummary;
    expectStats (s.driveStats, plangoldens::fixtureDriveStats, "drive");
    expectStats (s.driveMarginStats, plangoldens::fixtureDriveMarginStats, "drive margin");
    expectStats (s.reliabilityStats, plangoldens::fixtureReliabilityStats, "reliability");

    const auto& sizes = plangoldens::fixtureListSizes;
    EXPECT_EQ (s.pushBars, listOf (plangoldens::fixturePushBars, sizes[0]));
    EXPECT_EQ (s.holdBars, listOf (plangoldens::fixtureHoldBars, sizes[1]));
    EXPECT_EQ (s.restraintBars, listOf (plangoldens::fixtureRestraintBars, sizes[2]));
    EXPECT_EQ (s.fillBars, listOf (plangoldens::fixtureFillBars, sizes[3]));
    EXPECT_EQ (s.accentBars, listOf (plangoldens::fixtureAccentBars, sizes[4]));
    EXPECT_EQ (s.leastReliableBars, listOf (plangoldens::fixtureLeastReliableBars, sizes[5]));
}

TEST (BarContextPlan, SectionsAreNormalisedButNeitherSortedNorMerged)
{
    auto analysis = planFixtureAnalysis();
    // Out of order, overlapping, negative and empty: all kept as given, only tidied.
    analysis.segments = { { "Chorus", 6, 9, 1.5f, 0 }, { "verse", -3, -5, -0.2f, 1 }, { "verse", 2, 7, 0.4f, 2 } };
    const auto plan = buildBarContextPlan (analysis, analysis.segments, fixtureHost);

    ASSERT_EQ (plan.sections.size(), 3u);
    const auto structure = plan.confidence.structure;
    // "Chorus" becomes drop and its 1.5 is clamped to 1.0. The reversed negative span -3..-5
    // becomes 0..1 with strength 0.0. PlanSection's last field holds the plan's structure
    // confidence for every section.
    EXPECT_EQ (plan.sections[0], (PlanSection { "drop", 6, 9, 1.0f, structure }));
    EXPECT_EQ (plan.sections[1], (PlanSection { "verse", 0, 1, 0.0f, structure }));
    EXPECT_EQ (plan.sections[2], (PlanSection { "verse", 2, 7, 0.4f, structure }));

    // Bar 6 lies in the first and the third section: the first in list order wins. Bar 0
    // lies in none and takes the last.
    EXPECT_EQ (plan.bars[6].type, "drop");
    // barsRemaining counts the bars after this one in its section: 9 - 6 - 1 = 2 for bar 6, and 7
    // - 0 - 1 = 6 for bar 0 in the last section [2, 7).
    EXPECT_EQ (plan.bars[6].barsRemaining, 2);
    EXPECT_EQ (plan.bars[0].type, "verse");
    EXPECT_EQ (plan.bars[0].barsRemaining, 6);

    // A start at the top of the int32 range cannot get a bar after it: the end saturates,
    // and the track model later refuses the empty section.
    const auto top = makePlanSection ({ "drop", std::numeric_limits<int32_t>::max(), 0, 0.5f, 0 }, plan.confidence);
    EXPECT_EQ (top.start, std::numeric_limits<int32_t>::max());
    EXPECT_EQ (top.end, std::numeric_limits<int32_t>::max());
}

TEST (BarContextPlan, WithoutSectionsOrBarsOnlyTheHeadIsFilled)
{
    for (const bool noSections : { true, false })
    {
        SCOPED_TRACE (noSections ? "no sections" : "no bars");
        auto analysis = planFixtureAnalysis();
        analysis.usedFallbackStructure = true;
        analysis.lowConfidence = true;

        if (noSections)
            analysis.segments.clear();
        else
            analysis.totalBars = -3;

        const auto plan = buildBarContextPlan (analysis, analysis.segments, fixtureHost);

        EXPECT_EQ (plan.durationSeconds, 48.75);
        // A negative bar count is held at 0. The sections list is empty in both runs, even though
        // the no-bars run still has three segments.
        EXPECT_EQ (plan.totalBars, noSections ? 26 : 0);
        EXPECT_EQ (plan.hostContext.tempo, 120.0);
        EXPECT_TRUE (plan.usedFallbackStructure);
        EXPECT_TRUE (plan.lowConfidence);
        // The confidence still comes from the flags alone, as analysisConfidence gives it.
        EXPECT_EQ (plan.confidence, analysisConfidence (analysis));
        EXPECT_TRUE (plan.sections.empty());
        EXPECT_TRUE (plan.bars.empty());
        EXPECT_TRUE (plan.descriptors.empty());
        EXPECT_EQ (plan.fullnessStats, SeriesStats {});
        EXPECT_EQ (plan.analysisConfidenceStats, SeriesStats {});
        EXPECT_EQ (plan.descriptorSummary, BarDescriptorSummary {});
    }

    // A default plan holds a host context of 128 bpm in 4/4 with hasTempo false.
    const BarContextPlan fresh;
    EXPECT_FALSE (fresh.hostContext.hasTempo);
    EXPECT_EQ (fresh.hostContext.tempo, 128.0);
    EXPECT_EQ (fresh.hostContext.numerator, 4);
    EXPECT_EQ (fresh.hostContext.denominator, 4);
}

TEST (BarContextPlan, AnalysisConfidenceByFlags)
{
    struct Case
    {
        bool fallback, low;
        int32_t bars;
        float analysis, structure, timing, expectation;
    };

    // The two penalties add. On analysis, fallback takes 0.30 and low confidence 0.25, both 0.55
    // (0.85 → 0.3). Structure loses 0.30, 0.1875 and 0.4875. Expectation loses 0.15, 0.125 and
    // 0.275. Timing is 0.86 with any bars and 0 with none.
    const Case cases[] = {
        { false, false, 1, 0.85f, 0.78f, 0.86f, 0.62f },
        { true, false, 8, 0.55f, 0.48f, 0.86f, 0.47f },
        { false, true, 8, 0.6f, 0.5925f, 0.86f, 0.495f },
        { true, true, 8, 0.3f, 0.2925f, 0.86f, 0.345f },
        { true, true, 0, 0.3f, 0.2925f, 0.0f, 0.345f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.fallback) + std::to_string (c.low) + " bars " + std::to_string (c.bars));
        AnalysisResult a;
        a.usedFallbackStructure = c.fallback;
        a.lowConfidence = c.low;
        a.totalBars = c.bars;
        const auto conf = analysisConfidence (a);
        EXPECT_FLOAT_EQ (conf.analysis, c.analysis);
        EXPECT_FLOAT_EQ (conf.structure, c.structure);
        EXPECT_FLOAT_EQ (conf.timing, c.timing);
        EXPECT_FLOAT_EQ (conf.expectation, c.expectation);
    }
}

TEST (BarContextPlan, LabelNormalisation)
{
    // Labels are trimmed and lowercased. Every spelling of pre-chorus becomes build, a bare chorus
    // becomes drop, and an empty or blank label becomes verse. Each inner space becomes one
    // hyphen, so "pre  chorus" gives "pre--chorus" and is no longer recognised, and "chorus 2"
    // stays apart from drop.
    const std::pair<const char*, const char*> cases[] = {
        { "Pre Chorus", "build" }, { "pre_chorus", "build" }, { " PRECHORUS\t", "build" },
        { "  Chorus ", "drop" },   { "", "verse" },           { " \n ", "verse" },
        { "Verse Variant", "verse-variant" }, { "intro", "intro" }, { "chorus 2", "chorus-2" },
        { "pre  chorus", "pre--chorus" },
    };

    for (const auto& [label, expected] : cases)
        EXPECT_EQ (normalizeSectionLabel (label), juce::String (expected)) << "'" << label << "'";
}

TEST (BarContextPlan, SectionSignatureHashesTheNormalisedText)
{
    // The hash runs over '|'-joined text: the normalised label, the record's last field, then
    // start and end. So " Chorus" from -3 to 5 with -1 hashes "drop|-1|-3|5", and the negative
    // start is not clamped here as it is in a plan section.
    EXPECT_EQ (sectionSignature ({ "Verse", 8, 16, 0.4f, 2 }), keygoldens::fnv32Verse);
    EXPECT_EQ (sectionSignature ({ " Chorus", -3, 5, 0.9f, -1 }), fnv1a32 ("drop|-1|-3|5"));
}

TEST (BarContextPlan, PhrasePeriodNeedsStartAndLengthOnEights)
{
    struct Case
    {
        int32_t start, end, bar;
        float expected;
    };

    // The period is 8 only when both start and length are multiples of 8, else 4, and the value is
    // ((bar - start) mod period) / (period - 1). Bar 9 from 8 gives 1/7; bar 1 from -4 gives 5 mod
    // 4 = 1, so 1/3; bar 6 past [0, 4) gives 6 mod 4 = 2, so 2/3. Before the start it is 0.
    const Case cases[] = {
        { 8, 24, 15, 1.0f },         // period 8: the eighth bar closes the phrase
        { 8, 24, 9, 1.0f / 7.0f },   //
        { 4, 20, 7, 1.0f },          // start off the eights: period 4
        { 8, 20, 11, 1.0f },         // length 12: period 4
        { -8, 8, 7, 1.0f },          // a negative start on the eights keeps period 8
        { -4, 12, 1, 1.0f / 3.0f },  // off the eights: period 4
        { 8, 24, 3, 0.0f },          // before the section
        { 0, 4, 6, 2.0f / 3.0f },    // past its end the count goes on
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.start) + ".." + std::to_string (c.end) + " bar " + std::to_string (c.bar));
        EXPECT_EQ (bitsOf (phrasePosition ({ "verse", c.start, c.end, 0.5f, 0 }, c.bar)), bitsOf (c.expected));
    }
}

TEST (BarContextPlan, TransitionStrengthCountsNeighboursOnBothSides)
{
    // The bar's section [4, 8) at 0.2 between a quiet [0, 4) at 0.1 and a loud [8, 9) at
    // 0.9: both boundary bars see the 0.7 jump.
    const std::vector<SectionRecord> sections { { "intro", 0, 4, 0.1f, 0 },
                                                { "verse", 4, 8, 0.2f, 1 },
                                                { "drop", 8, 9, 0.9f, 2 } };
    // Computed in float, like the expected sums below, so the bit comparisons can hold.
    const auto jump = std::fabs (0.9f - 0.2f);

    // The section's first bar adds 0.12 to the jump and its last bar 0.10; bar 4 sees 0.7 even
    // though its preceding section differs by only 0.1. Bars inside the section get 0.
    EXPECT_EQ (bitsOf (transitionStrength (sections, sections[1], 4)), bitsOf (jump + 0.12f));
    EXPECT_EQ (bitsOf (transitionStrength (sections, sections[1], 7)), bitsOf (jump + 0.10f));
    EXPECT_EQ (transitionStrength (sections, sections[1], 5), 0.0f);

    // A one-bar section gets both additions, and the result is clamped.
    const auto oneBar = transitionStrength (sections, sections[2], 8);
    // The expected value adds 0.12 first, then 0.10; a bit-exact match needs the same order of
    // float additions.
    EXPECT_EQ (bitsOf (oneBar), bitsOf ((jump + 0.12f) + 0.10f));
    const std::vector<SectionRecord> extreme { { "break", 0, 1, 0.0f, 0 }, { "drop", 1, 2, 1.0f, 1 } };
    // A jump of 1.0 plus 0.12 would pass 1, so the result is clamped to 1.0.
    EXPECT_EQ (transitionStrength (extreme, extreme[1], 1), 1.0f);
}
