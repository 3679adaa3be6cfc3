// The Preview engine's refinement of the section list.

#include "oneshot/SectionRefinement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quellmarks::live;
using namespace quellmarks::live::oneshot;

namespace
{
// Sets only the four fields these cases vary; every other BarDescriptor field keeps its default.
BarDescriptor descriptor (int32_t bar, float drive, float fullness, float reliability)
{
    BarDescriptor d;
    d.bar = bar;
    d.drive = drive;
    d.fullness = fullness;
    d.reliability = reliability;
    return d;
}

/** Plain descriptors of the given confidence on bars [0, bars). */
std::vector<BarDescriptor> plainDescriptors (int32_t bars, float reliability)
{
    // Drive and fullness stay at 0.3, below every drive and fullness given to an early-drop or
    // strong-start descriptor in these tests, so these lists differ only in their reliability.
    std::vector<BarDescriptor> list;
    for (int32_t bar = 0; bar < bars; ++bar)
        list.push_back (descriptor (bar, 0.3f, 0.3f, reliability));
    return list;
}

// Renders each section as "type start-end #cluster", joined by ", ", so a whole refined list
// compares as one string, for example "build 0-4 #0, drop 4-12 #1".
std::string layout (const std::vector<SectionRecord>& sections)
{
    std::string text;
    for (const auto& s : sections)
        text += (text.empty() ? "" : ", ") + s.type.toStdString() + " " + std::to_string (s.start) + "-" +
                std::to_string (s.end) + " #" + std::to_string (s.cluster);
    return text;
}

// One table row: the input sections and descriptors, the expected layout string, and the expected
// intensity of each refined section in order.
struct RefinementCase
{
    const char* name;
    std::vector<SectionRecord> sections;
    std::vector<BarDescriptor> descriptors;
    std::string expected;
    std::vector<float> energies;
};

void checkRefinement (const RefinementCase& c)
{
    const auto refined = refineSections (c.sections, c.descriptors);
    EXPECT_EQ (layout (refined), c.expected) << c.name;

    // Intensities are compared only when the counts agree, which is how an empty energies list
    // leaves them unchecked; a non-empty list of another length is not reported here.
    if (refined.size() != c.energies.size())
        return;

    // EXPECT_FLOAT_EQ allows a few units in the last place, so a length-weighted mean computed in
    // another order still matches the table's expression.
    for (size_t i = 0; i < refined.size(); ++i)
        EXPECT_FLOAT_EQ (refined[i].intensity, c.energies[i]) << c.name << ", section " << i;
}

/** An early build that is a drop in all but name, with its drop. */
const BarDescriptor earlyDrop = descriptor (0, 0.75f, 0.9f, 0.6f);
} // namespace

TEST (RefineSections, EarlyDropBecomesOneDrop)
{
    // The build joins the following drop only when its energy and its first bar's drive, fullness
    // and reliability all reach the limits the case names give (0.98, 0.7, 0.86, 0.5); a
    // descriptor on any other bar does not count. Pre Chorus and CHORUS count as build and drop,
    // and the merged section is labelled drop, renumbered to cluster 0, with intensity (8 × 0.9 +
    // 4 × 0.99) / 12 = 0.93. A quiet intro at 0.25 before the build still allows the merge, one at
    // 0.26 does not; a soft verse allows it when the build starts on bar 1, not bar 2.
    const std::vector<RefinementCase> cases{
        {"the early drop merged into one drop 0-12",
         {{"build", 0, 4, 0.99f, 0}, {"drop", 4, 12, 0.9f, 1}},
         {earlyDrop},
         "drop 0-12 #0",
         {(8 * 0.9f + 4 * 0.99f) / 12}},
        {"labels compared normalised",
         {{"Pre Chorus", 0, 4, 0.99f, 3}, {"CHORUS", 4, 12, 0.9f, 4}},
         {earlyDrop},
         "drop 0-12 #0",
         {(8 * 0.9f + 4 * 0.99f) / 12}},
        {"build energy below 0.98",
         {{"build", 0, 4, 0.97f, 0}, {"drop", 4, 12, 0.9f, 1}},
         {earlyDrop},
         "build 0-4 #0, drop 4-12 #1",
         {0.97f, 0.9f}},
        {"fullness below 0.86",
         {{"build", 0, 4, 0.99f, 0}, {"drop", 4, 12, 0.9f, 1}},
         {descriptor (0, 0.75f, 0.85f, 0.6f)},
         "build 0-4 #0, drop 4-12 #1",
         {}},
        {"drive below 0.7",
         {{"build", 0, 4, 0.99f, 0}, {"drop", 4, 12, 0.9f, 1}},
         {descriptor (0, 0.69f, 0.9f, 0.6f)},
         "build 0-4 #0, drop 4-12 #1",
         {}},
        {"confidence below 0.5",
         {{"build", 0, 4, 0.99f, 0}, {"drop", 4, 12, 0.9f, 1}},
         {descriptor (0, 0.75f, 0.9f, 0.49f)},
         "build 0-4 #0, drop 4-12 #1",
         {}},
        {"no descriptor on the build's first bar",
         {{"build", 0, 4, 0.99f, 0}, {"drop", 4, 12, 0.9f, 1}},
         {descriptor (1, 0.75f, 0.9f, 0.6f)},
         "build 0-4 #0, drop 4-12 #1",
         {}},
        {"after a quiet intro at 0.25",
         {{"intro", 0, 4, 0.25f, 0}, {"build", 4, 8, 0.99f, 1}, {"drop", 8, 16, 0.9f, 2}},
         {descriptor (4, 0.75f, 0.9f, 0.7f)},
         "intro 0-4 #0, drop 4-16 #1",
         {}},
        {"after a louder intro",
         {{"intro", 0, 4, 0.26f, 0}, {"build", 4, 8, 0.99f, 1}, {"drop", 8, 16, 0.9f, 2}},
         {descriptor (4, 0.75f, 0.9f, 0.7f)},
         "intro 0-4 #0, build 4-8 #1, drop 8-16 #2",
         {}},
        {"after a soft verse, starting on bar 1",
         {{"verse", 0, 1, 0.2f, 0}, {"build", 1, 4, 0.99f, 1}, {"drop", 4, 12, 0.9f, 2}},
         {descriptor (1, 0.75f, 0.9f, 0.7f)},
         "verse 0-1 #0, drop 1-12 #1",
         {}},
        {"after a soft verse, starting on bar 2",
         {{"verse", 0, 2, 0.2f, 0}, {"build", 2, 4, 0.99f, 1}, {"drop", 4, 12, 0.9f, 2}},
         {descriptor (2, 0.75f, 0.9f, 0.7f)},
         "verse 0-2 #0, build 2-4 #1, drop 4-12 #2",
         {}},
    };

    // Each row is checked on its own, and every failure message carries the case name.
    for (const auto& c : cases)
        checkRefinement (c);
}

TEST (RefineSections, OneBarSectionsGoToANeighbourWhileConfidenceIsLow)
{
    // Appended after the plain bar-9 entry, this later descriptor is the one indexed for bar 9,
    // the drop's first bar in the strong-start case.
    const BarDescriptor strongAt9 = descriptor (9, 0.6f, 0.5f, 0.6f);
    auto lowWithStrongAt9 = plainDescriptors (17, 0.5f);
    lowWithStrongAt9.push_back (strongAt9);

    // At reliability 0.5 a one-bar section inside the song is absorbed; at 0.62 it survives. It
    // joins the neighbour whose intensity is nearer: 0.3 lies 0.1 from the break and 0.6 from the
    // drop, so the break grows back to bar 8 with (8 × 0.2 + 0.3) / 9 ≈ 0.211. A quiet-labelled
    // bar goes to the quiet outro even though its intensity equals the drop's, and a section with
    // a strong start never receives the bar.
    const std::vector<RefinementCase> cases{
        {"the one-bar verse going into the break",
         {{"drop", 0, 8, 0.9f, 0}, {"verse", 8, 9, 0.3f, 1}, {"break", 9, 17, 0.2f, 2}},
         plainDescriptors (17, 0.5f),
         "drop 0-8 #0, break 8-17 #1",
         {0.9f, (8 * 0.2f + 0.3f) / 9}},
        {"one-bar sections surviving at a mean s10 of 0.62",
         {{"drop", 0, 8, 0.9f, 0}, {"verse", 8, 9, 0.3f, 1}, {"break", 9, 17, 0.2f, 2}},
         plainDescriptors (17, 0.62f),
         "drop 0-8 #0, verse 8-9 #1, break 9-17 #2",
         {0.9f, 0.3f, 0.2f}},
        {"nearer the previous section",
         {{"drop", 0, 8, 0.9f, 0}, {"verse", 8, 9, 0.6f, 1}, {"break", 9, 17, 0.2f, 2}},
         plainDescriptors (17, 0.5f),
         "drop 0-9 #0, break 9-17 #1",
         {(8 * 0.9f + 0.6f) / 9, 0.2f}},
        {"a quiet bar between an active and a quiet section",
         {{"drop", 0, 8, 0.5f, 0}, {"break", 8, 9, 0.5f, 1}, {"outro", 9, 13, 0.1f, 2}},
         plainDescriptors (13, 0.5f),
         "drop 0-8 #0, outro 8-13 #1",
         {0.5f, (4 * 0.1f + 0.5f) / 5}},
        {"never into a strong start",
         {{"break", 0, 8, 0.1f, 0}, {"verse", 8, 9, 0.8f, 1}, {"drop", 9, 17, 0.9f, 2}},
         lowWithStrongAt9,
         "break 0-9 #0, drop 9-17 #1",
         {(8 * 0.1f + 0.8f) / 9, 0.9f}},
        {"into the same drop when it is not strong",
         {{"break", 0, 8, 0.1f, 0}, {"verse", 8, 9, 0.8f, 1}, {"drop", 9, 17, 0.9f, 2}},
         plainDescriptors (17, 0.5f),
         "break 0-8 #0, drop 8-17 #1",
         {0.1f, (8 * 0.9f + 0.8f) / 9}},
        {"a strong one-bar drop stays",
         {{"break", 0, 8, 0.1f, 0}, {"drop", 8, 9, 0.9f, 1}, {"outro", 9, 17, 0.2f, 2}},
         []
         {
             // Appended after the plain bar-8 entry so that it is the descriptor indexed for the
             // one-bar drop's only bar.
             auto list = plainDescriptors (17, 0.5f);
             list.push_back (descriptor (8, 0.55f, 0.4f, 0.55f));
             return list;
         }(),
         "break 0-8 #0, drop 8-9 #1, outro 9-17 #2",
         {}},
        {"the first and last sections stay",
         {{"verse", 0, 1, 0.3f, 0}, {"drop", 1, 9, 0.9f, 1}, {"outro", 9, 10, 0.2f, 2}},
         plainDescriptors (10, 0.5f),
         "verse 0-1 #0, drop 1-9 #1, outro 9-10 #2",
         {}},
        // The second verse took the first in; visited afterwards, it is two bars long.
        {"an absorption into the next section counts at its visit",
         {{"drop", 0, 8, 0.9f, 0}, {"verse", 8, 9, 0.3f, 1}, {"verse", 9, 10, 0.25f, 2}, {"break", 10, 18, 0.2f, 3}},
         plainDescriptors (18, 0.5f),
         "drop 0-8 #0, verse 8-10 #1, break 10-18 #2",
         {0.9f, (0.25f + 0.3f) / 2, 0.2f}},
    };

    for (const auto& c : cases)
        checkRefinement (c);
}

TEST (RefineSections, MergesTouchingEqualLabelsAndRenumbers)
{
    // Touching sections whose labels normalise alike merge into one that keeps the first label and
    // the length-weighted intensity, (8 × 0.6 + 4 × 0.8) / 12 ≈ 0.667, and clusters are renumbered
    // from 0 in order. A one-bar gap prevents the merge. With no descriptors, or with a single
    // section, the input comes back as it was, clusters included.
    const std::vector<RefinementCase> cases{
        {"touching, labels equal once normalised",
         {{"Chorus", 0, 4, 0.8f, 5}, {"drop", 4, 12, 0.6f, 6}, {"outro", 12, 16, 0.3f, 7}},
         plainDescriptors (16, 0.9f),
         "Chorus 0-12 #0, outro 12-16 #1",
         {(8 * 0.6f + 4 * 0.8f) / 12, 0.3f}},
        {"not touching",
         {{"drop", 0, 4, 0.8f, 5}, {"drop", 5, 12, 0.6f, 6}},
         plainDescriptors (16, 0.9f),
         "drop 0-4 #0, drop 5-12 #1",
         {0.8f, 0.6f}},
        {"no descriptors: unchanged, indexes too",
         {{"drop", 0, 4, 0.8f, 5}, {"drop", 4, 12, 0.6f, 6}},
         {},
         "drop 0-4 #5, drop 4-12 #6",
         {}},
        {"one section: unchanged", {{"build", 0, 4, 0.99f, 9}}, {earlyDrop}, "build 0-4 #9", {}},
    };

    for (const auto& c : cases)
        checkRefinement (c);
}

TEST (RefineSections, LastDescriptorOfABarCounts)
{
    const std::vector<BarDescriptor> list{descriptor (3, 0.1f, 0.1f, 0.1f), descriptor (3, 0.9f, 0.9f, 0.9f),
                                          descriptor (1, 0.5f, 0.5f, 0.5f)};
    // When a bar has several descriptors the later one in the list is kept, and a bar with none
    // looks up as nullptr.
    const auto index = indexDescriptors (list);

    ASSERT_NE (descriptorAtBar (index, 3), nullptr);
    EXPECT_EQ (descriptorAtBar (index, 3)->drive, 0.9f);
    EXPECT_EQ (descriptorAtBar (index, 2), nullptr);

    // A strong start needs a loud drop or build and a confident, driven, full first bar.
    const std::pair<SectionRecord, bool> starts[] = {
        {{"drop", 3, 8, 0.72f, 0}, true},  {{"Build", 3, 8, 0.72f, 0}, true}, {{"drop", 3, 8, 0.71f, 0}, false},
        {{"verse", 3, 8, 0.9f, 0}, false}, {{"drop", 1, 8, 0.9f, 0}, false},  {{"drop", 2, 8, 0.9f, 0}, false},
    };

    // Energy 0.72 passes and 0.71 fails; Build counts once normalised while verse does not; bar
    // 1's descriptor, all 0.5, falls short, and bar 2 has no descriptor at all.
    for (const auto& [section, strong] : starts)
        EXPECT_EQ (isStrongSectionStart (section, index), strong) << section.type << " " << section.start;
}
