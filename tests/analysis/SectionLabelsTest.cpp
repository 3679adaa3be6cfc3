// Bar labelling, the label fix-ups, merging and the fallback structures.

#include "analysis/SectionLabels.h"

#include "SectionLayout.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace quellmarks::live;
using quellmarks::live::test::layout;
using quellmarks::live::test::tilesBars;

namespace
{
// Every bar gets the same energy, so in the table cases the bar's position and the sensitivities
// decide its label, not any change in energy.
std::vector<float> flat (size_t bars, float energy)
{
    return std::vector<float> (bars, energy);
}

// A linear ramp: rising (10, 0.22f, 0.05f) gives 0.22, 0.27, ... up to 0.67 at bar 9.
std::vector<float> rising (size_t bars, float first, float step)
{
    std::vector<float> e;
    for (size_t i = 0; i < bars; ++i)
        e.push_back (first + step * (float) i);
    return e;
}

/** One-bar sections with the given labels and intensities. */
std::vector<SectionRecord> sectionsOf (const std::vector<std::pair<const char*, float>>& items)
{
    // Fields in order are type, start, end, intensity and cluster, as the other tests read them
    // back.
    std::vector<SectionRecord> sections;
    for (const auto& [type, intensity] : items)
    {
        // Item i becomes bar range [i, i + 1) with cluster i, so the result tiles its bars the way
        // tilesBars expects.
        const auto i = (int32_t) sections.size();
        sections.push_back ({ type, i, i + 1, intensity, i });
    }
    return sections;
}

// Only the types, separated by spaces and with no bounds, because the fix-up tests check labels
// alone and check the bounds separately.
std::string labels (const std::vector<SectionRecord>& sections)
{
    std::string text;
    for (const auto& s : sections)
        text += (text.empty() ? "" : " ") + s.type.toStdString();
    return text;
}
} // namespace

// Each row states two expected layouts: the raw labels that classifyBars gives and the result
// after the fix-ups in labelSections. Both must tile [0, bars) with clusters counting from 0. In
// the sensitivity triples, the row names show the first value as SPACE, the second as RISE and the
// third as IMPACT.
TEST (ClassifyBars, TableOfCurvesWithTheirFixUps)
{
    struct Case
    {
        const char* name;
        std::vector<float> energy;
        AnalysisSensitivities sensitivities;
        std::string raw;
        std::string fixed;
    };

    // Sensitivities at 5: break <= 0.24, build rise 0.13, drop >= 0.64.
    const std::vector<Case> cases {
        { "five equal bars", flat (5, 0.5f), {}, "intro 0-1, verse 1-3, outro 3-5", "intro 0-1, drop 1-3, outro 3-5" },
        { "first bar and last two whatever their energy", flat (10, 1.0f), {},
          "intro 0-1, drop 1-8, outro 8-10", "intro 0-1, drop 1-8, outro 8-10" },
        // 7/50 and 44/50 meet 0.14 and 0.88 exactly in float.
        { "pos exactly 0.14 is intro, exactly 0.88 outro", flat (50, 0.5f), {},
          "intro 0-7, verse 7-43, outro 43-50", "intro 0-7, drop 7-43, outro 43-50" },
        { "energy exactly 0.7 still counts for intro and outro", flat (50, 0.7f), {},
          "intro 0-7, drop 7-43, outro 43-50", "intro 0-7, drop 7-43, outro 43-50" },
        { "energy above 0.7 leaves only the fixed bars", flat (50, 0.71f), {},
          "intro 0-1, drop 1-48, outro 48-50", "intro 0-1, drop 1-48, outro 48-50" },
        // 8/50 is 0.16 and 43/50 is 0.86: both bounds are open. The fix-ups then pick the
        // earlier of two equal verses as the drop, and with the drop right after the intro
        // section 2 (the break) becomes the build.
        { "break bounds are open", flat (50, 0.1f), {},
          "intro 0-7, verse 7-8, break 8-42, verse 42-43, outro 43-50",
          "intro 0-7, drop 7-8, build 8-42, verse 42-43, outro 43-50" },
        { "IMPACT 10 admits 0.6 as drop", flat (10, 0.6f), { 5.0f, 5.0f, 10.0f },
          "intro 0-1, drop 1-8, outro 8-10", "intro 0-1, drop 1-8, outro 8-10" },
        { "IMPACT 0 does not", flat (10, 0.6f), { 5.0f, 5.0f, 0.0f },
          "intro 0-1, verse 1-8, outro 8-10", "intro 0-1, drop 1-8, outro 8-10" },
        { "SPACE 10 admits 0.3 as break", flat (10, 0.3f), { 10.0f, 5.0f, 5.0f },
          "intro 0-1, break 1-8, outro 8-10", "intro 0-1, break 1-8, outro 8-10" },
        { "SPACE 0 does not", flat (10, 0.3f), { 0.0f, 5.0f, 5.0f },
          "intro 0-1, verse 1-8, outro 8-10", "intro 0-1, drop 1-8, outro 8-10" },
        // A rise of 0.1 between the trailing and the leading window, once the leading
        // window reaches 0.45; the loudest middle section then becomes the drop.
        { "RISE 10 accepts a rise of 0.1", rising (10, 0.22f, 0.05f), { 0.0f, 10.0f, 0.0f },
          "intro 0-1, verse 1-4, build 4-8, outro 8-10", "intro 0-1, build 1-4, drop 4-8, outro 8-10" },
        { "RISE 0 does not", rising (10, 0.22f, 0.05f), { 0.0f, 0.0f, 0.0f },
          "intro 0-1, verse 1-8, outro 8-10", "intro 0-1, drop 1-8, outro 8-10" },
    };

    for (const auto& c : cases)
    {
        // Names the failing row in the gtest output, since every row shares the same EXPECT lines.
        SCOPED_TRACE (c.name);
        const auto raw = classifyBars (c.energy, c.sensitivities);
        EXPECT_EQ (layout (raw), c.raw);
        // tilesBars fails on a gap, an empty section, a wrong end or a cluster that does not match
        // the section's index.
        EXPECT_TRUE (tilesBars (raw, (int32_t) c.energy.size()));

        // labelSections takes the same energy curve and sensitivities, so its result can be
        // compared with the raw row above.
        const auto fixed = labelSections (c.energy, c.sensitivities);
        EXPECT_EQ (layout (fixed), c.fixed);
        EXPECT_TRUE (tilesBars (fixed, (int32_t) c.energy.size()));
    }
}

TEST (ClassifyBars, RunIntensityIsTheMeanBarEnergy)
{
    // Five equal bars at 0.5 give three sections, and every section's intensity must be exactly
    // 0.5.
    const auto sections = labelSections (flat (5, 0.5f), {});
    ASSERT_EQ (sections.size(), 3u);
    for (const auto& s : sections)
        EXPECT_EQ (s.intensity, 0.5f);

    // With uneven energy, the raw labels split the middle into a build at bar 1 and a drop at bar
    // 2.
    const auto raw = classifyBars ({ 0.2f, 0.9f, 0.9f, 0.3f, 0.1f }, {});
    EXPECT_EQ (layout (raw), "intro 0-1, build 1-2, drop 2-3, outro 3-5");
    // The outro covers bars 3 and 4, so its intensity is (0.3 + 0.1) / 2 = 0.2.
    EXPECT_FLOAT_EQ (raw.back().intensity, 0.2f); // outro over 0.3 and 0.1

    // No bars at all give no sections, not a fallback structure.
    EXPECT_TRUE (classifyBars ({}, {}).empty());
}

// Each row starts as one-bar sections built by sectionsOf. Only the labels may change: the loop
// below checks that start, end and intensity stay as they were.
TEST (EnforceSectionLabels, FixUpTable)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, float>> sections;
        std::string expected;
    };

    const std::vector<Case> cases {
        { "one section ends as outro", { { "verse", 0.5f } }, "outro" },
        { "two sections get no drop, break or build", { { "verse", 0.5f }, { "drop", 0.9f } }, "intro outro" },
        { "drop right after the intro with section 2 last", { { "verse", 0.1f }, { "verse", 0.9f }, { "verse", 0.1f } },
          "intro drop outro" },
        { "equal highest: the earlier becomes the drop",
          { { "intro", 0.2f }, { "verse", 0.8f }, { "verse", 0.8f }, { "build", 0.5f }, { "outro", 0.2f } },
          "intro drop build break outro" },
        { "equal lowest: the earlier becomes the break, then the build precedes the drop",
          { { "intro", 0.2f }, { "verse", 0.3f }, { "verse", 0.3f }, { "drop", 0.9f }, { "outro", 0.2f } },
          "intro break build drop outro" },
        { "the new break right before the first drop turns into the build",
          { { "intro", 0.2f }, { "verse", 0.5f }, { "verse", 0.2f }, { "verse", 0.9f }, { "outro", 0.2f } },
          "intro verse build drop outro" },
        { "drop right after the intro: section 2 becomes the build",
          { { "intro", 0.2f }, { "drop", 0.9f }, { "verse", 0.5f }, { "verse", 0.4f }, { "outro", 0.2f } },
          "intro drop build break outro" },
        { "present labels stay; only the ends change",
          { { "verse", 0.4f }, { "build", 0.5f }, { "drop", 0.9f }, { "break", 0.1f }, { "verse", 0.4f } },
          "intro build drop break outro" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto sections = sectionsOf (c.sections);
        // A copy taken before the call, so that the bounds and intensities can be compared
        // afterwards.
        const auto before = sections;
        // The second argument is the section count here. The check after the table shows that 0
        // leaves every label as it was.
        enforceSectionLabels (sections, (int32_t) sections.size());
        EXPECT_EQ (labels (sections), c.expected);

        for (size_t i = 0; i < sections.size(); ++i)
        {
            EXPECT_EQ (sections[i].start, before[i].start);
            EXPECT_EQ (sections[i].end, before[i].end);
            EXPECT_EQ (sections[i].intensity, before[i].intensity);
        }
    }

    // Passing 0 must change nothing, even though two verses with no intro or outro would otherwise
    // be relabelled.
    auto untouched = sectionsOf ({ { "verse", 0.4f }, { "verse", 0.6f } });
    enforceSectionLabels (untouched, 0);
    EXPECT_EQ (labels (untouched), "verse verse");
}

TEST (MergeAdjacentSections, MergesTouchingEqualLabelsByLength)
{
    // Every input cluster is 7, so the later check that the clusters count 0, 1, 2, 3 shows that
    // the merge renumbers them.
    std::vector<SectionRecord> sections { { "verse", 0, 2, 0.5f, 7 },
                                          { "verse", 2, 6, 0.2f, 7 },
                                          { "drop", 6, 8, 0.9f, 7 },
                                          { "verse", 8, 9, 0.3f, 7 },
                                          { "verse", 10, 12, 0.3f, 7 } }; // not touching: kept apart
    // Only neighbours with the same label and touching bounds merge. Verse 8-9 and verse 10-12
    // stay apart because bar 9 lies between them.
    mergeAdjacentSections (sections);

    EXPECT_EQ (layout (sections), "verse 0-6, drop 6-8, verse 8-9, verse 10-12");
    // The intensity is weighted by bar length: (2 × 0.5 + 4 × 0.2) / 6 = 1.8 / 6 = 0.3.
    EXPECT_FLOAT_EQ (sections[0].intensity, 0.3f); // (2 x 0.5 + 4 x 0.2) / 6
    for (size_t i = 0; i < sections.size(); ++i)
        EXPECT_EQ (sections[i].cluster, (int32_t) i);

    std::vector<SectionRecord> none;
    // An empty list stays empty, with no error.
    mergeAdjacentSections (none);
    EXPECT_TRUE (none.empty());
}

// Bar counts of 0 and 1 both give a single intro over bar 0. Four bars give no outro. Each label
// has a fixed intensity whatever the count.
TEST (BuildDurationStructure, TableOfBarCounts)
{
    struct Case
    {
        int32_t bars;
        std::string expected;
    };

    for (const auto& c : { Case { 0, "intro 0-1" },
                           Case { 1, "intro 0-1" },
                           Case { 4, "intro 0-1, build 1-2, drop 2-3, break 3-4" },
                           Case { 5, "intro 0-1, build 1-2, drop 2-3, break 3-4, outro 4-5" },
                           Case { 7, "intro 0-2, build 2-3, drop 3-5, break 5-6, outro 6-7" },
                           Case { 10, "intro 0-2, build 2-4, drop 4-7, break 7-9, outro 9-10" },
                           Case { 24, "intro 0-4, build 4-8, drop 8-16, break 16-20, outro 20-24" } })
    {
        SCOPED_TRACE (c.bars);
        const auto sections = buildDurationStructure (c.bars);
        EXPECT_EQ (layout (sections), c.expected);
        // max (1, bars) because a count of 0 still produces one section of one bar.
        EXPECT_TRUE (tilesBars (sections, std::max (1, c.bars)));

        // The fixed intensity for each label. at() fails the test with an exception if a label
        // outside these five appears.
        const std::map<std::string, float> intensityOf {
            { "intro", 0.35f }, { "build", 0.62f }, { "drop", 0.92f }, { "break", 0.18f }, { "outro", 0.40f }
        };
        for (const auto& s : sections)
            EXPECT_EQ (s.intensity, intensityOf.at (s.type.toStdString()));
    }
}

TEST (BuildDurationStructure, EveryCountTilesItsBars)
{
    // A negative count and very large counts sit next to every count from 0 to 300, so the
    // rounding of every split is exercised.
    std::vector<int32_t> counts { -5, 1000, 65536, 1'000'000 };
    for (int32_t n = 0; n <= 300; ++n)
        counts.push_back (n);

    for (const auto n : counts)
    {
        SCOPED_TRACE (n);
        const auto sections = buildDurationStructure (n);
        EXPECT_TRUE (tilesBars (sections, std::max (1, n)));
        // From five bars upward the full five-part order is expected. Smaller counts are only
        // checked for tiling.
        if (n >= 5)
        {
            EXPECT_EQ (labels (sections), "intro build drop break outro");
        }
    }
}

TEST (DefaultSectionMap, TheDurationBoundsOfTwentyFourBarsWithItsOwnIntensities)
{
    const auto map = defaultSectionMap();
    // Comparing the layout strings checks labels and bounds together but leaves out the
    // intensities, which the loop below checks on their own.
    EXPECT_EQ (layout (map), layout (buildDurationStructure (24)));
    EXPECT_TRUE (tilesBars (map, 24));

    const std::vector<float> intensities { 0.35f, 0.62f, 0.95f, 0.20f, 0.40f };
    ASSERT_EQ (map.size(), intensities.size());
    for (size_t i = 0; i < map.size(); ++i)
        EXPECT_EQ (map[i].intensity, intensities[i]);
}
