// Labels, section lookup, section ends, letters, phrases and the seed texts.

#include "oneshot/SectionVocabulary.h"
#include "oneshot/SeedTexts.h"

#include "analysis/Fnv1a.h"
#include "analysis/SectionLabels.h"
#include "oneshot/golden/OneshotGoldens.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace quellmarks::live;
using namespace quellmarks::live::oneshot;

namespace
{
/** "n/p" per bar, "s" on a phrase start and "e" on a phrase end. */
std::string phraseText (const std::vector<BarPhrase>& phrases)
{
    std::string text;

    for (const auto& p : phrases)
    {
        if (!text.empty())
            text += " ";
        // A bar opening phrase 1 prints "1/0s"; a bar that both opens and closes its phrase prints
        // "s" before "e".
        text += std::to_string (p.phraseNumber) + "/" + std::to_string (p.positionInPhrase) +
                (p.phraseStart ? "s" : "") + (p.phraseEnd ? "e" : "");
    }

    return text;
}

// Each record gets energy 0.5 and a cluster equal to its position in the list, so the third item
// has cluster 2.
std::vector<SectionRecord> sectionsOf (std::initializer_list<std::pair<const char*, std::pair<int32_t, int32_t>>> items)
{
    std::vector<SectionRecord> sections;

    for (const auto& [label, range] : items)
        sections.push_back ({label, range.first, range.second, 0.5f, (int32_t)sections.size()});

    return sections;
}
} // namespace

TEST (SectionVocabulary, LabelsNormaliseBeforeEveryComparison)
{
    struct Case
    {
        const char* label;
        const char* normalised;
        bool quiet;
        bool active;
    };

    // Normalising trims, lowercases, maps the pre-chorus spellings to build and chorus to drop,
    // turns an empty label into verse and an underscore into a hyphen. Intro, outro and break are
    // quiet; build, drop and the verse forms are active; bridge and interlude are neither.
    const Case cases[] = {
        {"pre chorus", "build", false, true}, {"PRE_CHORUS", "build", false, true},
        {"prechorus", "build", false, true},  {"CHORUS", "drop", false, true},
        {"Chorus", "drop", false, true},      {"", "verse", false, true},
        {"Bridge", "bridge", false, false},   {"Verse_Variant", "verse-variant", false, true},
        {" Break ", "break", true, false},    {"INTRO", "intro", true, false},
        {"outro", "outro", true, false},      {"interlude", "interlude", false, false},
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (normalizeSectionLabel (c.label), juce::String (c.normalised)) << "'" << c.label << "'";
        EXPECT_EQ (isQuietSectionLabel (c.label), c.quiet) << "'" << c.label << "'";
        EXPECT_EQ (isActiveSectionLabel (c.label), c.active) << "'" << c.label << "'";
    }
}

TEST (SectionVocabulary, SectionAtBarFallsBackToTheLast)
{
    // gap leaves bars 0 and 1 uncovered; overlap covers bars 4 to 7 twice.
    const auto gap = sectionsOf ({{"verse", {2, 6}}, {"drop", {6, 10}}});
    const auto overlap = sectionsOf ({{"verse", {0, 8}}, {"drop", {4, 12}}});

    // Ends are exclusive, so bar 6 belongs to drop. A bar no section covers, whether before, past
    // or negative, falls back to the last section, and where two overlap the earlier one in the
    // list wins.
    const std::tuple<const std::vector<SectionRecord>*, int32_t, const char*> cases[] = {
        {&gap, 0, "drop"},  {&gap, 1, "drop"},  {&gap, 2, "verse"},     {&gap, 5, "verse"},    {&gap, 6, "drop"},
        {&gap, 10, "drop"}, {&gap, -1, "drop"}, {&overlap, 5, "verse"}, {&overlap, 8, "drop"},
    };

    for (const auto& [sections, bar, label] : cases)
        EXPECT_EQ (sectionAtBar (*sections, bar).type, juce::String (label)) << "bar " << bar;
}

TEST (SectionVocabulary, SectionEndsSkipTouchingBreaksAndTheSongEnd)
{
    struct Case
    {
        const char* name;
        std::vector<SectionRecord> sections;
        SectionEnds ends;
    };

    // Each reported end is a section's last bar, end minus one, except for the song's last section
    // and a break followed by another break: intro 0-4 gives 3, the break 12-16 gives nothing, the
    // break 16-20 gives 19. When the next section also starts at bar 0, the intro reports no end.
    const Case cases[] = {
        {"intro verse break break drop",
         sectionsOf (
             {{"intro", {0, 4}}, {"verse", {4, 12}}, {"break", {12, 16}}, {"break", {16, 20}}, {"drop", {20, 28}}}),
         {3, 11, 19}},
        {"breaks compared after normalisation",
         sectionsOf ({{"Break", {0, 4}}, {"BREAK ", {4, 8}}, {"verse", {8, 12}}}),
         {7}},
        {"a break then a verse", sectionsOf ({{"break", {0, 4}}, {"verse", {4, 8}}}), {3}},
        {"a second section at bar 0", sectionsOf ({{"intro", {0, 4}}, {"verse", {0, 8}}}), {}},
        {"one section", sectionsOf ({{"drop", {0, 16}}}), {}},
        {"none", {}, {}},
    };

    for (const auto& c : cases)
        EXPECT_EQ (sectionEndBars (c.sections), c.ends) << c.name;
}

TEST (SectionVocabulary, LettersFollowSignaturesAndStepOnFromAnEqualNeighbour)
{
    // Signatures 1, 2, 2, 0, 0: the drop follows a build, the outro a break, so neither moves on.
    const auto defaults = assignSectionLetters (defaultSectionMap());
    // Letters are picked by signature index, so signature 2 reads as C.
    const auto* letters = "ABCD";
    const int32_t starts[] = {0, 4, 8, 16, 20};

    // The assigned letters are keyed by each section's start bar.
    for (size_t i = 0; i < std::size (starts); ++i)
        EXPECT_EQ (defaults.at (starts[i]),
                   juce::String::charToString (letters[oneshotgoldens::defaultMapSignatures[i]]))
            << "section " << i;

    // The same golden signatures come back from sectionSeedSignature, so the letter checks above
    // rest on that function's output.
    for (size_t i = 0; i < std::size (starts); ++i)
        EXPECT_EQ (sectionSeedSignature (defaultSectionMap()[i]), oneshotgoldens::defaultMapSignatures[i]);

    struct Case
    {
        float first, second;
        const char* letterFirst;
        const char* letterSecond;
    };

    // Each pair expects the second verse one letter past the first, with D followed by A.
    const Case cases[] = {
        {oneshotgoldens::letterPairBFirst, oneshotgoldens::letterPairBSecond, "B", "C"},
        {oneshotgoldens::letterPairDFirst, oneshotgoldens::letterPairDSecond, "D", "A"},
    };

    for (const auto& c : cases)
    {
        const std::vector<SectionRecord> verses{{"verse", 0, 4, c.first, 0}, {"verse", 4, 8, c.second, 1}};
        const auto assigned = assignSectionLetters (verses);
        EXPECT_EQ (assigned.size(), 2u);
        EXPECT_EQ (assigned.at (0), juce::String (c.letterFirst));
        EXPECT_EQ (assigned.at (4), juce::String (c.letterSecond));

        // A third verse equal to the first compares with the second's bumped letter only.
        auto three = verses;
        // It shares start bar 0 with the first verse, and key 0 must still hold the first verse's
        // letter.
        three.push_back ({"verse", 0, 4, c.first, 0});
        EXPECT_EQ (assignSectionLetters (three).at (0), juce::String (c.letterFirst));
    }
}

TEST (SectionVocabulary, EightBarPhrasingNeedsHalfTheLongSectionsAligned)
{
    struct Case
    {
        const char* name;
        std::vector<SectionRecord> sections;
        bool eight;
    };

    // A section counts as long at 8 bars or more (7 is not, 8 and 9 are) and as aligned when it
    // starts on a multiple of 8, -8 included; eight-bar phrasing needs at least half the long
    // sections aligned, and an empty list gives false.
    const Case cases[] = {
        {"no long section", sectionsOf ({{"verse", {0, 7}}, {"drop", {7, 14}}}), false},
        {"one of two aligned", sectionsOf ({{"verse", {0, 8}}, {"drop", {8, 17}}}), true},
        {"one of three aligned", sectionsOf ({{"verse", {0, 8}}, {"drop", {8, 17}}, {"drop", {17, 26}}}), false},
        {"aligned from a negative start", sectionsOf ({{"verse", {-8, 8}}}), true},
        {"long but off the grid", sectionsOf ({{"verse", {4, 12}}}), false},
        {"none", {}, false},
    };

    for (const auto& c : cases)
        EXPECT_EQ (usesEightBarPhrasing (c.sections), c.eight) << c.name;
}

TEST (SectionVocabulary, PhraseLayouts)
{
    struct Case
    {
        const char* name;
        std::vector<SectionRecord> sections;
        int32_t barCount;
        int32_t length;
        std::string phrases;
    };

    // Phrases restart at each section start and end at its end even when short, so a six-bar verse
    // at length 4 gives phrases of 4 and 2 bars. An empty section still uses up a phrase number,
    // which is why drop 3-9 appears as phrase 2, cut to bars 3 and 4 by barCount 5, with its last
    // entry marked as an end. With no sections the bars form one phrase numbered 0, started but
    // never ended.
    const Case cases[] = {
        {"four eight-bar sections",
         sectionsOf ({{"intro", {0, 8}}, {"verse", {8, 16}}, {"drop", {16, 24}}, {"outro", {24, 32}}}), 32, 8,
         "0/0s 0/1 0/2 0/3 0/4 0/5 0/6 0/7e 1/0s 1/1 1/2 1/3 1/4 1/5 1/6 1/7e "
         "2/0s 2/1 2/2 2/3 2/4 2/5 2/6 2/7e 3/0s 3/1 3/2 3/3 3/4 3/5 3/6 3/7e"},
        {"one sixteen-bar section", sectionsOf ({{"drop", {0, 16}}}), 16, 8,
         "0/0s 0/1 0/2 0/3 0/4 0/5 0/6 0/7e 1/0s 1/1 1/2 1/3 1/4 1/5 1/6 1/7e"},
        {"six and four bars", sectionsOf ({{"verse", {0, 6}}, {"drop", {6, 10}}}), 10, 4,
         "0/0s 0/1 0/2 0/3e 1/0s 1/1e 2/0s 2/1 2/2 2/3e"},
        // Past the sections the entries continue by list size under the next number.
        {"barCount 10 over one eight-bar section", sectionsOf ({{"drop", {0, 8}}}), 10, 8,
         "0/0s 0/1 0/2 0/3 0/4 0/5 0/6 0/7e 1/0s 1/1"},
        // Entry 0 describes the first section's first bar, bar 2.
        {"a gap before the first section", sectionsOf ({{"verse", {2, 6}}, {"drop", {6, 10}}}), 10, 4,
         "0/0s 0/1 0/2 0/3e 1/0s 1/1 1/2 1/3e 2/0s 2/1"},
        {"a section past barCount is cut, an empty one still counts",
         sectionsOf ({{"verse", {0, 3}}, {"drop", {3, 3}}, {"drop", {3, 9}}}), 5, 4, "0/0s 0/1 0/2e 2/0s 2/1e"},
        {"no sections", {}, 3, 4, "0/0s 0/1 0/2"},
    };

    for (const auto& c : cases)
    {
        // The list holds barCount entries, counted from the first section's start bar.
        const auto phrases = buildBarPhrases (c.sections, c.barCount);
        EXPECT_EQ (phraseText (phrases), c.phrases) << c.name;

        // In each case the length matches what usesEightBarPhrasing gives for the same sections: 8
        // where it holds, otherwise 4.
        for (const auto& p : phrases)
            EXPECT_EQ (p.phraseLength, c.length) << c.name;
    }
}

TEST (SeedTexts, HashesAndDigests)
{
    // Published FNV-1a 32 vectors, and the UTF-8 bytes of a non-ASCII text.
    const std::pair<const char*, uint32_t> vectors[] = {
        {"", 0x811c9dc5u}, {"a", 0xe40c292cu}, {"foobar", 0xbf9cf968u}, {"chongo was here!\n", 0xd49930d5u}};

    for (const auto& [text, hash] : vectors)
        EXPECT_EQ (textHash (text), hash) << "'" << text << "'";

    EXPECT_EQ (textHash (juce::String::fromUTF8 ("\xc3\xa9")), oneshotgoldens::fnv32EAcute);

    // energyText writes four decimals, keeps the sign and does not cap the integer digits: 12.5
    // gives 12.5000, -0.25 gives -0.2500, and 0.12345f rounds up to 0.1235.
    const std::pair<float, const char*> energies[] = {
        {0.95f, "0.9500"},
        {0.0f, "0.0000"},
        {1.0f, "1.0000"},
        {0.2f, "0.2000"},
        {0.00015f, "0.0002"},
        // The float lies just below the half: rounded by its exact value, not its decimal spelling.
        {0.00005f, "0.0000"},
        {0.12345f, "0.1235"},
        {12.5f, "12.5000"},
        {-0.25f, "-0.2500"},
    };

    for (const auto& [energy, text] : energies)
        EXPECT_EQ (energyText (energy), juce::String (text)) << energy;

    // Each golden row becomes a section record, and its hit seed text must match the stored digest
    // exactly.
    for (const auto& c : oneshotgoldens::seedTextCases)
    {
        const SectionRecord section{c.label, c.start, c.end, c.energy, c.index};
        EXPECT_EQ (hitSeedText (section, c.bar, c.genre, c.salt), juce::String (c.expected)) << c.label << " " << c.bar;
    }

    // The last two digests have seven and six digits: no leading zeros.
    EXPECT_EQ (std::strlen (std::end (oneshotgoldens::seedTextCases)[-2].expected), 7u);
    // Indexing std::end with -1 reaches the table's last row, as -2 above reaches the row before
    // it.
    EXPECT_EQ (std::strlen (std::end (oneshotgoldens::seedTextCases)[-1].expected), 6u);
}
