/*
 * Builds and prints hit lists for the oneshot tests. hitsOf turns the notation text, or a span of
 * golden records, into a HitList. describe prints a list through PrintTo as one comma-separated
 * string, so that EXPECT_EQ on two describe results shows both lists readably when they differ.
 * controlsWith gives test controls that differ from the defaults in a single slot.
 */
#pragma once

// Hit lists written as in the figure tables: "kick 0:2:112 8:2:104 sn 4:2:96", a lane name
// (ch, oh and sn for closed_hat, open_hat and snare) before the step:length:velocity of
// its hits.

#include "analysis/ControlValues.h"
#include "oneshot/PatternRecords.h"
#include "oneshot/golden/OneshotGoldens.h"

#include <gtest/gtest.h>

#include <ostream>
#include <span>
#include <sstream>
#include <string>

namespace quellmarks::live::oneshot
{

// Declared in DrumHit's own namespace so gtest finds it by argument-dependent lookup. An empty
// instrument prints as "(placeholder)" so that such hits still show up in failure messages.
inline void PrintTo (const DrumHit& hit, std::ostream* os)
{
    *os << (hit.instrument.isEmpty() ? "(placeholder)" : hit.instrument.toStdString()) << " " << hit.step << ":"
        << hit.length << ":" << hit.velocity;
}

} // namespace quellmarks::live::oneshot

namespace quellmarks::live::oneshot::test
{

inline HitList hitsOf (const std::string& notation)
{
    HitList hits;
    std::istringstream in (notation);
    std::string token;
    juce::String lane;

    // A token without a colon only sets the lane for the hits after it; hits before any lane name
    // get an empty instrument.
    while (in >> token)
    {
        const auto first = token.find (':');

        if (first == std::string::npos)
        {
            // Only ch, oh and sn are expanded; any other lane name, such as kick or tom_1, is kept
            // exactly as written, letter case included.
            lane = token == "ch" ? "closed_hat" : token == "oh" ? "open_hat" : token == "sn" ? "snare" : token.c_str();
            continue;
        }

        const auto second = token.find (':', first + 1);
        // "4:2:96" gives step 4.0, length 2 and velocity 96. stof and stoi throw if a field is not
        // a number.
        hits.push_back ({lane, std::stof (token.substr (0, first)),
                         std::stoi (token.substr (first + 1, second - first - 1)),
                         std::stoi (token.substr (second + 1))});
    }

    return hits;
}

inline HitList hitsOf (std::span<const oneshotgoldens::Hit> golden)
{
    HitList hits;

    for (const auto& h : golden)
        hits.push_back ({h.instrument, h.step, h.length, h.velocity});

    return hits;
}

inline std::string describe (const HitList& hits)
{
    std::ostringstream os;

    for (const auto& hit : hits)
    {
        // tellp is still 0 only before the first hit, so the separator goes between hits and never
        // leads.
        if (os.tellp() > 0)
            os << ", ";
        PrintTo (hit, &os);
    }

    return os.str();
}

/** Six controls at 5 with one changed. */
inline ControlValues controlsWith (size_t index, float value)
{
    // Copies the defaults, so only the given index differs.
    auto controls = defaultControlValues;
    controls[index] = value;
    return controls;
}

} // namespace quellmarks::live::oneshot::test
