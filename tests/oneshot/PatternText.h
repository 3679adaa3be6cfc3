#pragma once

// Patterns written one line per bar, as tests/oneshot/golden/make_pattern_goldens.py writes
// them: "bar label start-end energy #index letter | reason | seed | phrase | hits", steps
// and energies with nine significant digits.

#include "oneshot/PatternRecords.h"

#include <cstdio>
#include <string>
#include <vector>

namespace quellmarks::live::oneshot::test
{

inline std::string nineDigits (double value)
{
    char buffer[64];
    std::snprintf (buffer, sizeof (buffer), "%.9g", value);
    return buffer;
}

inline std::string hitsText (const HitList& hits)
{
    std::string text;

    for (const auto& hit : hits)
    {
        if (!text.empty())
            text += " ";
        text += (hit.instrument.isEmpty() ? std::string ("(placeholder)") : hit.instrument.toStdString()) + " " +
                nineDigits (hit.step) + ":" + std::to_string (hit.length) + ":" + std::to_string (hit.velocity);
    }

    return text;
}

inline std::string barText (const LegacyBarRecord& b)
{
    const auto& p = b.phrase;
    return std::to_string (b.bar) + " " + b.label.toStdString() + " " + std::to_string (b.sectionStart) + "-" +
           std::to_string (b.sectionEnd) + " e" + nineDigits (b.energy) + " #" + std::to_string (b.sectionIndex) + " " +
           b.letter.toStdString() + " | " + b.reason.toStdString() + " | " + b.seedText.toStdString() + " | p" +
           std::to_string (p.phraseNumber) + "/" + std::to_string (p.positionInPhrase) + "/" +
           std::to_string (p.phraseLength) + "/" + std::to_string (p.phraseStart) + std::to_string (p.phraseEnd) +
           " | " + hitsText (b.hits);
}

inline std::string sectionText (const SectionRecord& s)
{
    return s.type.toStdString() + " " + std::to_string (s.start) + "-" + std::to_string (s.end) + " e" +
           nineDigits (s.intensity) + " #" + std::to_string (s.cluster);
}

/** Everything a pattern holds, for comparing two runs. */
inline std::string patternText (const LocalPattern& pattern)
{
    std::string text = nineDigits (pattern.bpm) + " " + std::to_string (pattern.numerator) + "/" +
                       std::to_string (pattern.denominator) + " " + std::to_string (pattern.barCount) + "\n";

    for (const auto& s : pattern.sections)
        text += sectionText (s) + "\n";
    for (const auto& b : pattern.bars)
        text += barText (b) + "\n";

    const auto& m = pattern.summary;
    for (const auto* field : {&m.structure, &m.phrase, &m.transitions, &m.repeats, &m.fills, &m.confidence})
        text += field->toStdString() + "\n";

    return text + nineDigits (m.count) + "\n";
}

} // namespace quellmarks::live::oneshot::test
