// The arrangement summary of hand-made patterns.

#include "oneshot/PatternSummary.h"

#include "BarFixtures.h"
#include "HitNotation.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

using namespace quellmarks::live;
using namespace quellmarks::live::oneshot;
using namespace quellmarks::live::oneshot::test;

namespace
{
/** A pattern of the sections, one bar per bar, phrases of phraseLength bars, no hits. */
LocalPattern patternOf (const std::vector<SectionSpec>& specs, int32_t phraseLength)
{
    LocalPattern pattern;
    for (size_t i = 0; i < specs.size(); ++i)
        pattern.sections.push_back ({specs[i].label, specs[i].start, specs[i].end, specs[i].energy, (int32_t)i});
    pattern.bars = barsOf (specs, phraseLength);
    // barCount is the end of the last section, which assumes the list ends with its furthest
    // section. An empty list gives 0.
    pattern.barCount = pattern.sections.empty() ? 0 : pattern.sections.back().end;
    return pattern;
}

// Six consecutive 8-bar sections, 48 bars in all. verse-variant sits beside verse and shows as the
// same display name.
const std::vector<SectionSpec> fullMap{
    {"intro", 0, 8, 0.3f},   {"verse", 8, 16, 0.5f}, {"verse-variant", 16, 24, 0.55f},
    {"build", 24, 32, 0.6f}, {"drop", 32, 40, 0.9f}, {"outro", 40, 48, 0.3f}};
} // namespace

TEST (PatternSummary, TextsOverMaps)
{
    struct Case
    {
        const char* name;
        std::vector<SectionSpec> sections;
        int32_t phraseLength;
        std::array<const char*, 6> expected;
    };

    // Worked energies: in the full map the changes between neighbours are 0.2, 0.05, 0.05, 0.3 and
    // 0.6, read as 2 strong / 1 moderate. The one-moderate map has a single change of 0.15. The
    // strong-and-moderate map has 0.3, 0.1 and 0, read as 1 strong. Only the complete map with
    // 8-bar phrases reaches "medium" confidence.
    const std::vector<Case> cases{
        {"runs of one name appear once; 8-bar phrases on a complete map",
         fullMap,
         8,
         {"Intro -> Verse -> Build -> Drop -> Outro", "8 bars detected", "2 strong / 1 moderate",
          "No repeat pattern confirmed", "Restrained verse\nEscalating build\nMajor fill into drop", "medium"}},
        {"the same map with 4-bar phrases",
         fullMap,
         4,
         {"Intro -> Verse -> Build -> Drop -> Outro", "4-bar default used", "2 strong / 1 moderate",
          "No repeat pattern confirmed", "Restrained verse\nEscalating build\nMajor fill into drop", "low"}},
        {"repeated verses on an incomplete map",
         {{"verse", 0, 8, 0.5f}, {"drop", 8, 16, 0.9f}, {"verse", 16, 24, 0.5f}, {"drop", 24, 32, 0.9f}},
         8,
         {"Low confidence arrangement map", "8 bars detected", "3 strong / 0 moderate",
          "Repeated verse structure detected", "Conservative fills selected", "low"}},
        {"repeated drops; a verse and a verse variant are no repeat",
         {{"intro", 0, 4, 0.2f},
          {"verse", 4, 8, 0.5f},
          {"verse-variant", 8, 12, 0.6f},
          {"build", 12, 16, 0.6f},
          {"drop", 16, 20, 0.9f},
          {"drop", 20, 24, 0.9f},
          {"outro", 24, 28, 0.3f}},
         4,
         {"Intro -> Verse -> Build -> Drop -> Outro", "4-bar default used", "3 strong / 0 moderate",
          "Repeated drop structure detected", "Restrained verse\nEscalating build\nMajor fill into drop", "low"}},
        {"strong and moderate steps",
         {{"intro", 0, 1, 0.2f}, {"build", 1, 2, 0.5f}, {"drop", 2, 3, 0.6f}, {"outro", 3, 4, 0.6f}},
         4,
         {"Intro -> Build -> Drop -> Outro", "4-bar default used", "1 strong / 0 moderate",
          "No repeat pattern confirmed", "Escalating build\nMajor fill into drop", "low"}},
        {"one moderate step",
         {{"intro", 0, 4, 0.2f}, {"break", 4, 8, 0.35f}},
         4,
         {"Low confidence arrangement map", "4-bar default used", "0 strong / 1 moderate",
          "No repeat pattern confirmed", "Conservative fills selected", "low"}},
        {"a single section",
         {{"drop", 0, 8, 0.9f}},
         8,
         {"Low confidence arrangement map", "8 bars detected", "0 strong / 0 moderate", "No repeat pattern confirmed",
          "Conservative fills selected", "low"}},
        {"display names of labels the table does not name",
         {{"intro", 0, 4, 0.3f},
          {"bridge", 4, 8, 0.3f},
          {"interlude", 8, 12, 0.3f},
          {"build", 12, 16, 0.3f},
          {"drop", 16, 20, 0.3f},
          {"outro", 20, 24, 0.3f}},
         4,
         {"Intro -> Bridge -> Verse -> Build -> Drop -> Outro", "4-bar default used", "0 strong / 0 moderate",
          "No repeat pattern confirmed", "Escalating build\nMajor fill into drop", "low"}},
        {"no sections",
         {},
         8,
         {"Low confidence arrangement map", "4-bar default used", "Transitions held conservative",
          "No repeat pattern confirmed", "Conservative fills selected", "low"}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto s = buildArrangementSummary (patternOf (c.sections, c.phraseLength));
        EXPECT_EQ (s.structure, c.expected[0]);
        EXPECT_EQ (s.phrase, c.expected[1]);
        EXPECT_EQ (s.transitions, c.expected[2]);
        EXPECT_EQ (s.repeats, c.expected[3]);
        EXPECT_EQ (s.fills, c.expected[4]);
        EXPECT_EQ (s.confidence, c.expected[5]);
        // Hits are empty here, so nothing is compared and the count is 1 whenever there are
        // sections. With none it is 0.
        EXPECT_EQ (s.count, c.sections.empty() ? 0.0f : 1.0f);
    }

    // Sections but no bars: the phrase falls back to four bars.
    auto noBars = patternOf (fullMap, 8);
    noBars.bars.clear();
    const auto s = buildArrangementSummary (noBars);
    EXPECT_EQ (s.phrase, "4-bar default used");
    EXPECT_EQ (s.confidence, "low");
    EXPECT_EQ (s.count, 1.0f);
}

TEST (PatternSummary, DisplayNames)
{
    // Matching ignores case, and an underscore or a space is accepted between words. Labels the
    // table does not know become "Verse", "Bridge" excepted.
    const std::vector<std::pair<const char*, const char*>> cases{
        {"intro", "Intro"},      {"verse", "Verse"}, {"Verse_Variant", "Verse"},
        {"pre chorus", "Build"}, {"CHORUS", "Drop"}, {"drop", "Drop"},
        {"break", "Break"},      {"outro", "Outro"}, {"Bridge", "Bridge"},
        {"interlude", "Verse"},  {"", "Verse"},
    };

    for (const auto& [label, name] : cases)
        EXPECT_EQ (sectionDisplayName (label), name) << label;
}

TEST (PatternSummary, RepeatConsistency)
{
    // A verse of two 4-bar phrases: bar 4 is compared with bar 0, bars 5 and 6 with 1 and 2.
    const std::string groove = "kick 0:2:100 sn 4:2:96 ch 0:1:70 4:1:70 8:1:70 12:1:70";

    struct Case
    {
        const char* name;
        std::vector<std::pair<int32_t, std::string>> hits;
        float expected;
    };

    // In "the reference stays the first bar", bar 4 keeps 1 of 6 against bar 0 and bar 8 all 6, so
    // the mean is (1/6 + 1) / 2 = 7/12. A bar without anchors is skipped, so bar 4 becomes the
    // reference and bar 8 keeps 1 of 6. Bars 3 and 7 end phrases, so nothing is compared and the
    // result is 1.
    const std::vector<Case> cases{
        {"later phrases repeat exactly", {{0, groove}, {1, groove}, {4, groove}, {5, groove}}, 1.0f},
        {"only the kick kept: 1 of 6", {{0, groove}, {4, "kick 0.2:2:90 sn 6:2:90"}}, 1.0f / 6.0f},
        {"anchors by instrument and whole step",
         {{0, "ch 6.2:1:70 ride 2:1:60"}, {4, "ch 5.9:1:70 ride 2.2:1:60"}},
         1.0f},
        {"a hat off the eighths is no anchor", {{0, "ch 7.1:1:70 kick 8:2:90"}, {4, "kick 8:2:90"}}, 1.0f},
        {"a bar without anchors is no reference", {{0, "oh 2:2:70"}, {4, groove}, {8, "kick 0:2:90"}}, 1.0f / 6.0f},
        {"phrase ends take no part", {{3, groove}, {7, "kick 0:2:90"}}, 1.0f},
        {"the reference stays the first bar", {{0, groove}, {4, "kick 0:2:90"}, {8, groove}}, 7.0f / 12.0f},
        {"nothing compared", {}, 1.0f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A 12-bar verse gives three 4-bar phrases starting at bars 0, 4 and 8. The break after it
        // gives a further section.
        auto pattern = patternOf ({{"verse", 0, 12, 0.5f}, {"break", 12, 16, 0.1f}}, 4);
        for (const auto& [bar, hits] : c.hits)
            barAt (pattern.bars, bar).hits = hitsOf (hits);

        EXPECT_FLOAT_EQ (repeatConsistency (pattern), c.expected);
        // The summary's count is the repeat consistency itself.
        EXPECT_EQ (buildArrangementSummary (pattern).count, repeatConsistency (pattern));
    }

    // Another section of the same label keeps its own references.
    auto pattern = patternOf ({{"drop", 0, 4, 0.9f}, {"drop", 4, 8, 0.9f}}, 4);
    // Bar 4 opens the second drop, so it becomes that section's own reference instead of being
    // compared with bar 0. The result is therefore 1, despite the kick-only bar.
    barAt (pattern.bars, 0).hits = hitsOf (groove);
    barAt (pattern.bars, 4).hits = hitsOf ("kick 0:2:90");
    EXPECT_EQ (repeatConsistency (pattern), 1.0f);
}
