/*
 * Builds a small plan of three sections for the owner goldens under the given identity policy.
 * Each section window is its bar range times 4,000,000. Seven phrases are cut against the 250,000
 * grid phase, their ids counting from 1 in list order. Phrases of section 1 go to group 1 and all
 * others to group 2, matching the sections' own groups, and group 3 is left empty.
 */
#pragma once

#include "performance/plan/SongPlan.h"

#include <utility>
#include <vector>

namespace quellmarks::live::test
{

/** The FIXTURE plan of tests/performance/plan/golden/make_owner_goldens.py: three sections
    on a grid with phase 250,000, the phrases cut as four-bar host slots. */
inline SongPlan ownerFixturePlan (uint8_t identityPolicy)
{
    SongPlan plan;
    plan.request.identityPolicy = identityPolicy;
    plan.gridPhase = 250'000;
    plan.musicalEnd = 64'000'000;

    auto addSection =
        [&] (uint64_t id, uint64_t group, int32_t sourceIndex, int32_t startBar, int32_t endBar, const char* type)
    {
        PlannedSection s;
        s.id = id;
        s.group = group;
        s.sourceIndex = sourceIndex;
        s.startBar = startBar;
        s.endBar = endBar;
        s.type = type;
        s.window = {startBar * 4'000'000ll, endBar * 4'000'000ll};
        plan.sections.push_back (s);
    };
    addSection (1, 1, 0, 0, 4, "intro");
    addSection (2, 2, 1, 4, 12, "verse");
    addSection (3, 2, 2, 12, 16, "verse");

    plan.groups = {{1, 0, {1}, ""}, {2, 0, {2, 3}, ""}, {3, 0, {}, ""}};

    // The 250,000 phrases fill the gap between a phase-shifted slot end and the next section
    // bound, for example 15,750,000 to 16,000,000.
    const std::vector<std::pair<uint64_t, TimeRange>> phrases{
        {1, {0, 15'750'000}},          {1, {15'750'000, 16'000'000}}, {2, {16'000'000, 31'750'000}},
        {2, {31'750'000, 47'750'000}}, {2, {47'750'000, 48'000'000}}, {3, {48'000'000, 63'750'000}},
        {3, {63'750'000, 64'000'000}},
    };

    for (const auto& [section, window] : phrases)
    {
        PlannedPhrase p;
        p.id = plan.phrases.size() + 1;
        p.section = section;
        p.group = section == 1 ? 1 : 2;
        p.window = window;
        plan.phrases.push_back (p);
    }

    return plan;
}

} // namespace quellmarks::live::test
