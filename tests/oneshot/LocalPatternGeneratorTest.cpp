// The generator's entry points: whole patterns against the independent reference, the
// refusals it does not make, the default map and a Preview run on a real analysis.

#include "oneshot/LocalPatternGenerator.h"

#include "PatternText.h"
#include "analysis/BarContextPlan.h"
#include "analysis/LocalAnalysis.h"
#include "analysis/SectionLabels.h"
#include "analysis/WavFixture.h"
#include "oneshot/golden/PatternGoldens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace quellmarks::live;
using namespace quellmarks::live::oneshot;
using quellmarks::live::oneshot::test::barText;
using quellmarks::live::oneshot::test::patternText;
using quellmarks::live::oneshot::test::sectionText;

namespace
{
// Copies the golden section rows as given, energy and index included, unlike the fixed values of
// the writer test's section helper.
std::vector<SectionRecord> sectionsOf (const patterngoldens::PatternCase& c)
{
    std::vector<SectionRecord> sections;
    for (const auto& s : c.sections)
        sections.push_back ({s.label, s.start, s.end, s.energy, s.index});
    return sections;
}

// Each descriptor is its bar followed by ten scores in table order. Aggregate initialisation is
// positional, so the table's order must match BarDescriptor's members.
std::vector<BarDescriptor> descriptorsOf (const patterngoldens::PatternCase& c)
{
    std::vector<BarDescriptor> list;
    for (const auto& g : c.descriptors)
    {
        const auto& s = g.scores;
        list.push_back ({g.bar, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9]});
    }
    return list;
}

// Builds the host context and the six controls from the golden case. Preview cases pass the
// descriptors to generatePreviewPattern; the others call generateLocalPattern, which takes none.
LocalPattern run (const patterngoldens::PatternCase& c)
{
    const HostMusicalContext context{c.hasTempo, c.tempo, c.hasTimeSignature, c.numerator, c.denominator};
    const ControlValues controls{c.controls[0], c.controls[1], c.controls[2],
                                 c.controls[3], c.controls[4], c.controls[5]};

    if (c.preview)
        return generatePreviewPattern (sectionsOf (c), c.style, controls, context, descriptorsOf (c));

    return generateLocalPattern (sectionsOf (c), c.style, controls, context);
}

// A host that reports 124 BPM and 4/4, with both values flagged present.
const HostMusicalContext host124{true, 124.0, true, 4, 4};
} // namespace

//==============================================================================
TEST (LocalPattern, WholePatternsMatchTheReference)
{
    for (const auto& c : patterngoldens::patternCases)
    {
        SCOPED_TRACE (c.name);
        const auto pattern = run (c);

        // The tempo is compared exactly, so the generator must hand back the same double the
        // reference computed.
        EXPECT_EQ (pattern.bpm, c.bpm);
        EXPECT_EQ (pattern.numerator, c.patternNumerator);
        EXPECT_EQ (pattern.denominator, c.patternDenominator);
        EXPECT_EQ (pattern.barCount, c.barCount);

        // Asserted so the indexed comparisons below stay in range.
        ASSERT_EQ (pattern.sections.size(), c.preparedSections.size());
        for (size_t i = 0; i < pattern.sections.size(); ++i)
            EXPECT_EQ (sectionText (pattern.sections[i]), c.preparedSections[i]);

        ASSERT_EQ (pattern.bars.size(), c.bars.size());
        for (size_t i = 0; i < pattern.bars.size(); ++i)
            EXPECT_EQ (barText (pattern.bars[i]), c.bars[i]);

        // The six summary texts sit in c.summary in this order. count is compared as a float.
        const auto& m = pattern.summary;
        EXPECT_EQ (m.structure, c.summary[0]);
        EXPECT_EQ (m.phrase, c.summary[1]);
        EXPECT_EQ (m.transitions, c.summary[2]);
        EXPECT_EQ (m.repeats, c.summary[3]);
        EXPECT_EQ (m.fills, c.summary[4]);
        EXPECT_EQ (m.confidence, c.summary[5]);
        EXPECT_EQ (m.count, c.count);

        // Nothing in the generator may depend on anything but its arguments.
        EXPECT_EQ (patternText (run (c)), patternText (pattern));
    }
}

TEST (LocalPattern, InputsItTakesAsTheyAreOrMends)
{
    struct Case
    {
        const char* name;
        std::vector<SectionRecord> sections;
        HostMusicalContext context;
        double bpm;
        // The expected pattern fields, followed by each prepared section as sectionText prints it.
        int32_t numerator, denominator, barCount;
        std::vector<std::string> prepared;
    };

    // A tempo of 0 or below falls back to 128. A numerator of 0 becomes 4 while denominator 8 is
    // kept. An unflagged metre is ignored. "Chorus" from 3 to 3 becomes drop 3-4, and the empty
    // label from 4 to 2 becomes verse 4-5. Energies clamp to 0..1, and sorting by start puts "Pre
    // Chorus" first. barCount is the last end, 5. A section entirely below bar 0 is kept but makes
    // no bars.
    const std::vector<Case> cases{
        {"no sections: the host's tempo and metre, nothing else", {}, {true, 97.5, true, 7, 8}, 97.5, 7, 8, 0, {}},
        {"no sections and no host: the defaults", {}, {}, 128.0, 4, 4, 0, {}},
        {"a tempo of 0 and a numerator of 0",
         {{"drop", 0, 2, 0.9f, 0}},
         {true, 0.0, true, 0, 8},
         128.0,
         4,
         8,
         2,
         {"drop 0-2 e0.899999976 #0"}},
        {"a negative tempo, a metre not flagged",
         {{"drop", 0, 2, 0.9f, 0}},
         {true, -120.0, false, 3, 4},
         128.0,
         4,
         4,
         2,
         {"drop 0-2 e0.899999976 #0"}},
        {"end not after start, energies clamped, labels normalised, sorted by start",
         {{"Chorus", 3, 3, 1.3f, 1}, {"Pre Chorus", 0, 3, -0.2f, 0}, {"", 4, 2, 0.5f, 2}},
         host124,
         124.0,
         4,
         4,
         5,
         {"build 0-3 e0 #0", "drop 3-4 e1 #1", "verse 4-5 e0.5 #2"}},
        {"sections wholly before bar 0 make no bars",
         {{"verse", -6, -2, 0.5f, 0}},
         host124,
         124.0,
         4,
         4,
         0,
         {"verse -6--2 e0.5 #0"}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every case uses the "edm" style and the default controls, so only sections and host
        // vary.
        const auto pattern = generateLocalPattern (c.sections, "edm", defaultControlValues, c.context);

        EXPECT_EQ (pattern.bpm, c.bpm);
        EXPECT_EQ (pattern.numerator, c.numerator);
        EXPECT_EQ (pattern.denominator, c.denominator);
        EXPECT_EQ (pattern.barCount, c.barCount);
        EXPECT_EQ (pattern.bars.size(), (size_t)c.barCount);

        std::vector<std::string> prepared;
        for (const auto& s : pattern.sections)
            prepared.push_back (sectionText (s));
        EXPECT_EQ (prepared, c.prepared);

        // Bars are numbered by their index from 0, whatever the sections' starts.
        for (size_t i = 0; i < pattern.bars.size(); ++i)
            EXPECT_EQ (pattern.bars[i].bar, (int32_t)i);

        if (c.sections.empty())
        {
            // The fresh summary, not the summary of an empty map.
            const ArrangementSummary fresh;
            EXPECT_EQ (pattern.summary.structure, fresh.structure);
            EXPECT_EQ (pattern.summary.fills, fresh.fills);
            // Even with no sections the summary reports confidence "low" and a count of 0.
            EXPECT_EQ (pattern.summary.confidence, "low");
            EXPECT_EQ (pattern.summary.count, 0.0f);

            // Preview builds its summary again, which for no sections is the empty map's.
            const auto preview = generatePreviewPattern (c.sections, "edm", defaultControlValues, c.context, {});
            EXPECT_TRUE (preview.bars.empty());
            EXPECT_EQ (preview.bpm, c.bpm);
            EXPECT_EQ (preview.summary.structure, "Low confidence arrangement map");
            EXPECT_EQ (preview.summary.transitions, "Transitions held conservative");
            EXPECT_EQ (preview.summary.count, 0.0f);
        }
    }
}

TEST (LocalPattern, StableOnTheDefaultMap)
{
    // With no host context, the default map's sections cover 24 bars in five runs, labelled as
    // checked below.
    const auto pattern = generateLocalPattern (defaultSectionMap(), "rockpop", defaultControlValues, {});

    EXPECT_EQ (pattern.barCount, 24);
    ASSERT_EQ (pattern.sections.size(), 5u);
    ASSERT_EQ (pattern.bars.size(), 24u);

    for (size_t i = 0; i < 24; ++i)
    {
        // Bars 0-3 intro, 4-7 build, 8-15 drop, 16-19 break, 20-23 outro.
        const auto* label = i < 4 ? "intro" : i < 8 ? "build" : i < 16 ? "drop" : i < 20 ? "break" : "outro";
        EXPECT_EQ (pattern.bars[i].label, label) << "bar " << i;
    }

    const auto& m = pattern.summary;
    EXPECT_EQ (m.structure, "Intro -> Build -> Drop -> Break -> Outro");
    EXPECT_EQ (m.phrase, "8 bars detected");
    EXPECT_EQ (m.transitions, "2 strong / 2 moderate");
    EXPECT_EQ (m.repeats, "No repeat pattern confirmed");
    EXPECT_EQ (m.fills, "Escalating build\nMajor fill into drop");
    EXPECT_EQ (m.confidence, "medium");
    EXPECT_EQ (m.count, 1.0f);

    // An unknown style is the "edm" profile.
    EXPECT_EQ (patternText (generateLocalPattern (defaultSectionMap(), "edm", defaultControlValues, {})),
               patternText (pattern));
}

TEST (LocalPattern, PreviewOnTheAnalysisOfAGeneratedSong)
{
    // 120 BPM in 4/4 at 8000 Hz: 16000 frames a bar. Quiet intro, rising build, loud drop,
    // near-silent break, loud drop, fading outro.
    const std::vector<int> levels{400,   500,   600,   700,   3000,  4500,  6000, 7500, 14000, 14000, 13500,
                                  14000, 13000, 14000, 14000, 13500, 40,    30,   40,   30,    14000, 14500,
                                  14000, 13500, 14000, 14000, 14500, 14000, 1500, 1200, 900,   600};
    // At 120 BPM a 4/4 bar lasts 2 s, which is 16000 frames at 8000 Hz. The file holds one bar per
    // entry of levels, 32 in all.
    constexpr double rate = 8000.0;
    constexpr int64_t barFrames = 16000;
    const quellmarks::live::test::WavFixture wav (rate, 2, barFrames * (int64_t)levels.size(),
                                                  [&levels] (int64_t t, int)
                                                  {
                                                      const auto level = levels[(size_t)(t / barFrames)];
                                                      // A square wave whose sign flips every 20 frames (a
                                                      // 40-frame period, 200 Hz at this rate). Its
                                                      // amplitude is the level of the bar the frame falls
                                                      // in.
                                                      return (t / 20) % 2 == 0 ? level : -level;
                                                  });

    const HostMusicalContext host{true, 120.0, true, 4, 4};
    const auto analysis = analyzeLocalAudio (wav.file(), host, {});
    ASSERT_FALSE (analysis.segments.empty());
    // The plan turns the analysed segments into per-bar descriptors. Preview needs these to differ
    // from Stable.
    const auto plan = buildBarContextPlan (analysis, analysis.segments, host);
    ASSERT_FALSE (plan.descriptors.empty());

    // The six control values, given in ControlValues' member order.
    const ControlValues controls{5.0f, 5.0f, 5.0f, 7.0f, 4.0f, 6.0f};
    const auto preview = generatePreviewPattern (analysis.segments, "house", controls, host, plan.descriptors);
    const auto stable = generateLocalPattern (analysis.segments, "house", controls, host);

    EXPECT_EQ (preview.barCount, (int32_t)levels.size());
    ASSERT_EQ (preview.bars.size(), levels.size());
    EXPECT_EQ (preview.bpm, 120.0);
    // On this song the descriptors must change the pattern.
    EXPECT_NE (patternText (preview), patternText (stable));

    // Each generated hit must already lie within the step, length and velocity ranges that the
    // writer's repair enforces.
    for (const auto& bar : preview.bars)
        for (const auto& hit : bar.hits)
        {
            SCOPED_TRACE (barText (bar));
            EXPECT_TRUE (hit.step >= 0.0f && hit.step <= 15.95f);
            EXPECT_TRUE (hit.length >= 1 && hit.length <= 3);
            EXPECT_TRUE (hit.velocity >= 20 && hit.velocity <= 115);
        }

    EXPECT_TRUE (preview.summary.count >= 0.0f && preview.summary.count <= 1.0f);
    // Two Preview runs on the same inputs must give the same text.
    EXPECT_EQ (patternText (generatePreviewPattern (analysis.segments, "house", controls, host, plan.descriptors)),
               patternText (preview));

    // Without descriptors Preview is exactly Stable.
    EXPECT_EQ (patternText (generatePreviewPattern (analysis.segments, "house", controls, host, {})),
               patternText (stable));
}
