// The four groove templates and their invariants.

#include "performance/transitions/GrooveTemplates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quellmarks::live;

// Pins the table returned by grooveTemplates: the same object on every call, and one entry per
// expected row whose id equals its index and whose family and name match. Every hit must be role
// 0, with an onset on a 250,000 step inside [0, 4,000,000), strictly later than the one before,
// and in lane 0 or 1. Lane-0 onsets must equal the row's kick list, and lane-1 onsets must be
// exactly 1,000,000 and 3,000,000 in each template.
TEST (GrooveTemplates, TableAndInvariants)
{
    struct Expected
    {
        uint8_t family;
        const char* name;
        std::vector<int64_t> kicks; // micro-quarter-notes from the bar start
    };

    const std::vector<Expected> expected{
        {0, "RockPop A", {0, 2'000'000}},
        {0, "RockPop B", {0, 1'500'000, 2'000'000}},
        {1, "SoulFunk A", {0, 1'500'000, 2'500'000}},
        {1, "SoulFunk B", {0, 750'000, 2'000'000, 2'750'000}},
    };

    const auto& table = grooveTemplates();
    ASSERT_EQ (table.size(), expected.size());
    EXPECT_EQ (&table, &grooveTemplates()); // built once

    for (std::size_t id = 0; id < table.size(); ++id)
    {
        const auto& t = table[id];
        SCOPED_TRACE (t.name);
        EXPECT_EQ (t.id, id);
        EXPECT_EQ (t.family, expected[id].family);
        EXPECT_EQ (t.name, expected[id].name);

        std::vector<int64_t> kicks, snares;
        int64_t previous = -1;

        for (const auto& hit : t.hits)
        {
            EXPECT_EQ (hit.role, 0);
            EXPECT_EQ (hit.onset % 250'000, 0);
            EXPECT_GE (hit.onset, 0);
            EXPECT_LT (hit.onset, 4'000'000);
            EXPECT_GT (hit.onset, previous); // onset order
            previous = hit.onset;

            ASSERT_LE (hit.lane, 1);
            (hit.lane == 0 ? kicks : snares).push_back (hit.onset);
        }

        EXPECT_EQ (kicks, expected[id].kicks);
        EXPECT_EQ (snares, (std::vector<int64_t>{1'000'000, 3'000'000}));
    }
}
