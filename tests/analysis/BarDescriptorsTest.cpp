// Bar descriptors of crafted contexts against tests/analysis/golden/make_plan_goldens.py,
// and the ranking rules of the summary.

#include "analysis/BarDescriptors.h"
#include "analysis/golden/PlanGoldens.h"

#include "PlanChecks.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace quellmarks::live;
using quellmarks::live::test::bitsOf;

namespace
{
// One crafted context together with the fallback and lowConfidence flags that go to
// buildBarDescriptor alongside it.
struct DescriptorCase
{
    const char* name;
    BarContext context;
    bool fallback;
    bool lowConfidence;
};

// The five features are taken in the order fullness, activity, lowPulse, density, texture. For
// example, { 0.7f, 0.6f, 0.5f, 0.75f, 0.65f } gives fullness 0.7 and texture 0.65.
BarContext contextOf (int32_t bar,
                      const char* type,
                      float intensity,
                      std::array<float, 5> features,
                      float progress,
                      float phrase,
                      int32_t remaining,
                      float transition,
                      float novelty,
                      ConfidenceBreakdown confidence)
{
    BarContext x;
    x.bar = bar;
    x.type = type;
    x.intensity = intensity;
    x.fullness = features[0];
    x.activity = features[1];
    x.lowPulse = features[2];
    x.density = features[3];
    x.texture = features[4];
    x.progress = progress;
    x.phrasePosition = phrase;
    x.barsRemaining = remaining;
    x.transitionStrength = transition;
    x.sectionNovelty = novelty;
    x.confidence = confidence;
    return x;
}

// The confidence breakdown shared by every case that is not probing low confidence. Its four
// values are in ConfidenceBreakdown member order.
const ConfidenceBreakdown high { 0.85f, 0.78f, 0.86f, 0.62f };

// CRAFTED of make_plan_goldens.py, in its order.
const std::vector<DescriptorCase> descriptorCases {
    { "silent break", contextOf (10, "break", 0.1f, { 0, 0, 0, 0, 0 }, 0.5f, 2.0f / 7.0f, 5, 0.0f, 0.68f, high), false, false },
    { "dense first drop bar", contextOf (4, "Drop", 0.8f, { 0.7f, 0.6f, 0.5f, 0.75f, 0.65f }, 0.0f, 0.0f, 7, 0.42f, 1.0f, high), false, false },
    { "low-confidence quiet intro",
      contextOf (0, "intro", 0.1f, { 0.05f, 0.1f, 0.05f, 0.05f, 0.05f }, 0.0f, 0.0f, 3, 0.3f, 1.0f, { 0.3f, 0.2925f, 0.2f, 0.345f }),
      false, false },
    { "fallback and low confidence",
      contextOf (7, "Verse_Variant", 0.6f, { 0.5f, 0.55f, 0.45f, 0.5f, 0.4f }, 1.0f, 1.0f, 1, 0.6f, 0.68f, { 0.3f, 0.2925f, 0.86f, 0.345f }),
      true, true },
    { "thin outro", contextOf (20, "outro", 0.4f, { 0.15f, 0.3f, 0.11f, 0.2f, 0.2f }, 0.25f, 1.0f / 3.0f, 3, 0.0f, 0.855f, high), false, false },
};

// Only bar, drive, driveMargin, reliability and fillOpportunity are set. Every other field of the
// descriptor keeps its default.
BarDescriptor withScores (int32_t bar, float drive, float margin, float reliability, float fill = 0.0f)
{
    BarDescriptor d;
    d.bar = bar;
    d.drive = drive;
    d.driveMargin = margin;
    d.reliability = reliability;
    d.fillOpportunity = fill;
    return d;
}
} // namespace

// Each crafted context is paired by index with its row in the plangoldens tables, so
// descriptorCases must keep the order of those tables.
TEST (BarDescriptors, CraftedContextsMatchTheReference)
{
    // Checking the sizes first stops the loop from indexing past the golden arrays if the case
    // list and the tables drift apart.
    ASSERT_EQ (descriptorCases.size(), std::size (plangoldens::craftedDescriptors));

    for (size_t i = 0; i < descriptorCases.size(); ++i)
    {
        const auto& c = descriptorCases[i];
        const auto& row = plangoldens::craftedDescriptors[i];
        SCOPED_TRACE (c.name);

        // bitsOf compares exact bit patterns, so a difference in the last bit, or 0.0 against
        // -0.0, fails even where the float values would compare equal.
        EXPECT_EQ (bitsOf (quietSectionScore (c.context)), plangoldens::craftedQuietScores[i]);
        EXPECT_EQ (isDenseSection (c.context), plangoldens::craftedDense[i]);

        quellmarks::live::test::expectDescriptor (buildBarDescriptor (c.context, c.fallback, c.lowConfidence), row);
    }
}

// The silent break starts with the high breakdown and scores 1.0. Only its confidence is then
// changed, and the score falls straight from 1.0 to 0.0 between 0.46 and 0.45.
TEST (BarDescriptors, QuietScoreNeedsOverallConfidence)
{
    auto silent = descriptorCases[0].context;
    ASSERT_EQ (quietSectionScore (silent), 1.0f);

    // Overall 0.46 exactly is enough; just below it nothing is quiet.
    silent.confidence = { 0.46f, 0.46f, 0.46f, 0.46f };
    EXPECT_EQ (quietSectionScore (silent), 1.0f);
    silent.confidence = { 0.45f, 0.45f, 0.45f, 0.45f };
    EXPECT_EQ (quietSectionScore (silent), 0.0f);
}

// Labels are tidied for case, surrounding space and space against underscore: "Verse Variant" and
// "verse_variant" both give 0.58. "chorus" and "Pre Chorus" get the same 0.5 as an unknown label.
TEST (BarDescriptors, TypeWeightTidiesButMapsNoSynonyms)
{
    struct Case
    {
        const char* label;
        float progress;
        float expected;
    };

    // The expected values follow linear forms in progress. BUILD at 0.5 gives 0.3 * 0.5 + 0.48 =
    // 0.63, and outro at 1.0 gives 0.42 - 0.16 = 0.26. Build at 9.0 would give 3.18, yet 1.0 is
    // expected, so the weight is capped at 1.
    const Case cases[] = {
        { " Intro", 1.0f, 0.18f * 1.0f + 0.28f }, { "BUILD", 0.5f, 0.3f * 0.5f + 0.48f },
        { "drop", 0.0f, 0.82f },                   { "break", 0.0f, 0.22f },
        { "outro", 1.0f, 0.42f - 0.16f * 1.0f },   { "Verse Variant", 0.0f, 0.58f },
        { "verse_variant", 0.0f, 0.58f },          { "chorus", 0.0f, 0.5f }, // no mapping to "drop" here
        { "Pre Chorus", 0.0f, 0.5f },              { "build", 9.0f, 1.0f },
    };

    for (const auto& c : cases)
        EXPECT_EQ (bitsOf (sectionTypeWeight (c.label, c.progress)), bitsOf (c.expected)) << c.label;
}

TEST (BarDescriptorSummary, RankingAndStatistics)
{
    // Bars 2 and 5 tie on every ranked score: the lower bar comes first. Bar 4 has a
    // margin of exactly 0 and is in neither margin list.
    const std::vector<BarDescriptor> ds {
        withScores (5, 0.5f, 0.25f, 0.5f, 0.75f), withScores (2, 0.5f, 0.25f, 0.5f, 0.75f),
        withScores (4, 0.25f, 0.0f, 0.25f, 0.5f), withScores (1, 0.75f, -0.5f, 1.0f, 0.0f),
        withScores (0, 0.25f, 0.5f, 0.75f, 0.25f), withScores (3, 1.0f, -0.25f, 0.0f, 1.0f),
        withScores (6, 0.0f, 0.125f, 0.125f, 0.0f),
    };
    const auto s = summarizeBarDescriptors (ds);

    // Push bars are the strictly positive margins, largest first: bar 0 at 0.5, bars 2 and 5 at
    // 0.25, then bar 6 at 0.125. Hold bars are the negatives, most negative first: bar 1 at -0.5,
    // then bar 3 at -0.25.
    EXPECT_EQ (s.pushBars, (std::vector<int32_t> { 0, 2, 5, 6 }));
    EXPECT_EQ (s.holdBars, (std::vector<int32_t> { 1, 3 }));
    // Fill bars are ranked by fillOpportunity: 1.0, 0.75, 0.75, 0.5, 0.25. Bars 1 and 6 have 0 and
    // are left out. The reliability list runs from 0.0 upward and stops at five of the seven bars,
    // as does the restraint list.
    EXPECT_EQ (s.fillBars, (std::vector<int32_t> { 3, 2, 5, 4, 0 }));
    EXPECT_EQ (s.leastReliableBars, (std::vector<int32_t> { 3, 6, 4, 2, 5 }));
    EXPECT_EQ (s.restraintBars, (std::vector<int32_t> { 0, 1, 2, 3, 4 })); // all equal: bar order

    // The sums are 3.25 for drive, 0.375 for margin and 3.125 for reliability, each over 7 bars.
    // The two non-exact means are divided in double and then narrowed to match the float the
    // summary returns.
    EXPECT_EQ (s.driveStats, (SeriesStats { 0.0f, 1.0f, 3.25f / 7.0f }));
    EXPECT_EQ (s.driveMarginStats, (SeriesStats { -0.5f, 0.5f, (float) (0.375 / 7.0) }));
    EXPECT_EQ (s.reliabilityStats, (SeriesStats { 0.0f, 1.0f, (float) (3.125 / 7.0) }));
}

TEST (BarDescriptorSummary, SmallAndOneSidedSongs)
{
    // A three-bar song whose margins are all negative: no push bars, the margin max stays
    // at its start value 0, and the minimum of equal drives is the value itself.
    const std::vector<BarDescriptor> three { withScores (0, 0.25f, -0.5f, 0.75f), withScores (1, 0.25f, -0.25f, 0.75f),
                                             withScores (2, 0.25f, -0.75f, 0.75f) };
    const auto s = summarizeBarDescriptors (three);

    EXPECT_TRUE (s.pushBars.empty());
    // The margins -0.75, -0.5 and -0.25 put bars 2, 0 and 1 in that order. The mean margin is -1.5
    // / 3 = -0.5.
    EXPECT_EQ (s.holdBars, (std::vector<int32_t> { 2, 0, 1 }));
    EXPECT_EQ (s.accentBars.size(), 3u);
    EXPECT_EQ (s.driveMarginStats, (SeriesStats { -0.75f, 0.0f, -0.5f }));
    EXPECT_EQ (s.driveStats, (SeriesStats { 0.25f, 0.25f, 0.25f }));
    EXPECT_EQ (s.reliabilityStats, (SeriesStats { 0.75f, 0.75f, 0.75f }));

    // Empty input yields a default summary, and building from no contexts yields nothing whatever
    // the two flags are.
    EXPECT_EQ (summarizeBarDescriptors ({}), BarDescriptorSummary {});
    EXPECT_TRUE (buildBarDescriptors ({}, true, true).empty());
}
