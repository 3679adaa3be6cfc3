#pragma once

#include "analysis/TimeRange.h"

#include <cstdint>
#include <vector>

namespace quellmarks::live
{

/** What the caller of the whole-song planner decides beyond the track model. */
struct PlannerOptions
{
    uint8_t gridPolicy = 0;          // 0 host-bar phase required, 1 capture-relative fallback permitted
    std::vector<TimeRange> silences; // explicit planned silence, in any order

    friend bool operator== (const PlannerOptions&, const PlannerOptions&) = default;
};

} // namespace quellmarks::live
