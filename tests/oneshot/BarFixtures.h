#pragma once

// Bar lists and descriptors built in code for the pass and summary tests.

#include "HitNotation.h"
#include "analysis/BarDescriptors.h"
#include "oneshot/ArrangementPasses.h"

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quellmarks::live::oneshot::test
{

struct SectionSpec
{
    const char* label; // normalised
    int32_t start, end;
    float energy = 0.5f;
    const char* letter = "A";
};

/** One bar per bar of each section, in order, with no hits. Every section starts a phrase of
    phraseLength bars and its last bar ends one; phrase numbers run over the song. */
inline BarList barsOf (const std::vector<SectionSpec>& sections, int32_t phraseLength)
{
    BarList bars;
    int32_t phraseNumber = 0;

    for (size_t i = 0; i < sections.size(); ++i)
    {
        const auto& s = sections[i];

        for (int32_t b = s.start; b < s.end; ++b)
        {
            const auto position = (b - s.start) % phraseLength;

            if (position == 0 && b != s.start)
                ++phraseNumber;

            LegacyBarRecord bar;
            bar.bar = b;
            bar.label = s.label;
            bar.sectionStart = s.start;
            bar.sectionEnd = s.end;
            bar.energy = s.energy;
            bar.sectionIndex = (int32_t)i;
            bar.letter = s.letter;
            bar.phrase = {phraseNumber, position, phraseLength, position == 0,
                          position == phraseLength - 1 || b == s.end - 1};
            bars.push_back (bar);
        }

        ++phraseNumber;
    }

    return bars;
}

/** The bar with this index; the list must hold it. */
inline LegacyBarRecord& barAt (BarList& bars, int32_t index)
{
    for (auto& bar : bars)
        if (bar.bar == index)
            return bar;

    throw std::out_of_range ("no such bar");
}

/** A descriptor with the given scores s1 to s10 by number; the others are 0. */
inline BarDescriptor descriptorWith (int32_t bar, std::initializer_list<std::pair<int, float>> scores)
{
    BarDescriptor d;
    d.bar = bar;
    float* const fields[] = {
        &d.arrangementWeight, &d.cadencePressure, &d.grooveContinuity, &d.restraint,   &d.fillOpportunity,
        &d.accentOpportunity, &d.drive,           &d.fullness,         &d.driveMargin, &d.reliability};

    for (const auto& [k, value] : scores)
        *fields[k - 1] = value;

    return d;
}

inline void expectHits (const LegacyBarRecord& bar, const std::string& expected)
{
    EXPECT_EQ (describe (bar.hits), describe (hitsOf (expected))) << "bar " << bar.bar;
}

} // namespace quellmarks::live::oneshot::test
