/*
 * Reads a section list for the one-shot generator: label classes by normalised text, the bars that
 * close sections, one of four variant letters per section start, and per-bar phrase positions.
 * Letters come from the seed signature hash, and letterPosition maps them back to 0..3 through the
 * same table.
 */
#include "SectionVocabulary.h"

#include "oneshot/SeedTexts.h"

#include <algorithm>

namespace quellmarks::live::oneshot
{
namespace
{
const char* const letters[] = {"A", "B", "C", "D"};
} // namespace

bool isQuietSectionLabel (const juce::String& label)
{
    const auto l = normalizeSectionLabel (label);
    return l == "intro" || l == "break" || l == "outro";
}

bool isActiveSectionLabel (const juce::String& label)
{
    const auto l = normalizeSectionLabel (label);
    return l == "verse" || l == "verse-variant" || l == "build" || l == "drop";
}

const SectionRecord& sectionAtBar (const std::vector<SectionRecord>& sections, int32_t bar)
{
    return findBarSection (sections, bar);
}

SectionEnds sectionEndBars (const std::vector<SectionRecord>& sections)
{
    SectionEnds ends;

    for (size_t i = 1; i < sections.size(); ++i)
    {
        const auto& previous = sections[i - 1];
        const auto& current = sections[i];

        if (normalizeSectionLabel (previous.type) == "break" && normalizeSectionLabel (current.type) == "break")
            continue;

        // A section starting at bar 0 has no bar before it; the set drops duplicates when sections
        // share a start.
        if (current.start >= 1)
            ends.insert (current.start - 1);
    }

    return ends;
}

SectionLetters assignSectionLetters (const std::vector<SectionRecord>& sections)
{
    SectionLetters result;
    juce::String previousLabel;
    int32_t previousIndex = -1;

    for (const auto& section : sections)
    {
        auto index = sectionSeedSignature (section);

        // The match is on the label text as given. The bump compares against the previous
        // section's final letter, so a verse following a verse on B moves from B to C, and D wraps
        // to A.
        if (section.type == previousLabel && index == previousIndex)
            index = (index + 1) % 4;

        // Sections sharing a start bar overwrite each other, and the later one wins.
        result[section.start] = letters[index];
        previousLabel = section.type;
        previousIndex = index;
    }

    return result;
}

int32_t letterPosition (const juce::String& letter)
{
    for (int32_t i = 0; i < 4; ++i)
        if (letter == letters[i])
            return i;

    return 0;
}

bool usesEightBarPhrasing (const std::vector<SectionRecord>& sections)
{
    size_t longSections = 0;
    size_t aligned = 0;

    for (const auto& section : sections)
    {
        const auto length = section.length();

        if (length < 8)
            continue;

        ++longSections;

        if (section.start % 8 == 0 && length % 8 == 0)
            ++aligned;
    }

    // At least half: 2 of 3 long sections aligned gives 4 >= 3, while 1 of 3 gives 2 < 3.
    return longSections > 0 && 2 * aligned >= longSections;
}

std::vector<BarPhrase> buildBarPhrases (const std::vector<SectionRecord>& sections, int32_t barCount)
{
    const int32_t length = usesEightBarPhrasing (sections) ? 8 : 4;
    std::vector<BarPhrase> phrases;
    int32_t phraseNumber = 0;

    for (const auto& section : sections)
    {
        const auto from = std::min (std::max (section.start, 0), barCount);
        const auto to = std::min (section.end, barCount);

        for (int32_t b = from; b < to; ++b)
        {
            // Positions count from each section's own clamped first bar. A 6-bar section in
            // four-bar phrasing gives positions 0 1 2 3 0 1 under two phrase numbers, and its last
            // bar closes the second.
            const auto position = (b - from) % length;

            if (position == 0 && b != from)
                ++phraseNumber;

            phrases.push_back ({phraseNumber, position, length, position == 0, position == length - 1 || b == to - 1});
        }

        // Every section takes a new number, even one clamped to no bars, so numbers may skip.
        ++phraseNumber;
    }

    while (phrases.size() < static_cast<size_t> (std::max (barCount, 0)))
    {
        // Padding bars share the number after the last section's and take their positions from the
        // entry count, not from a section start.
        const auto position = static_cast<int32_t> (phrases.size() % static_cast<size_t> (length));
        phrases.push_back ({phraseNumber, position, length, position == 0, position == length - 1});
    }

    return phrases;
}

} // namespace quellmarks::live::oneshot
