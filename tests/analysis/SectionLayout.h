#pragma once

// Sections written as "intro 0-1, drop 1-3, outro 3-5", so that a table row reads like
// the arrangement it expects.

#include "analysis/SectionRecord.h"

#include <string>
#include <vector>

namespace quellmarks::live::test
{

inline std::string layout (const std::vector<SectionRecord>& sections)
{
    std::string text;

    for (const auto& s : sections)
    {
        if (! text.empty())
            text += ", ";
        text += s.type.toStdString() + " " + std::to_string (s.start) + "-" + std::to_string (s.end);
    }

    return text;
}

/** The clusters count 0, 1, 2, ... and the sections tile [0, bars) without gaps. */
inline bool tilesBars (const std::vector<SectionRecord>& sections, int32_t bars)
{
    int32_t next = 0;

    for (size_t i = 0; i < sections.size(); ++i)
    {
        if (sections[i].start != next || sections[i].end <= sections[i].start || sections[i].cluster != (int32_t) i)
            return false;
        next = sections[i].end;
    }

    return ! sections.empty() && next == bars;
}

} // namespace quellmarks::live::test
