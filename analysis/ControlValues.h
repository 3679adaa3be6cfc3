#pragma once

#include <array>
#include <cstddef>

namespace quellmarks::live
{

/** Six control values on the 0..10 scale, in the order SPACE, RISE, IMPACT, FILL STYLE,
    TIMING, FILLS. Every record with six controls uses this order. */
using ControlValues = std::array<float, 6>;

inline constexpr ControlValues defaultControlValues{5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.0f};

/** Indexes into ControlValues. */
enum ControlIndex : std::size_t
{
    spaceControl = 0,
    riseControl = 1,
    impactControl = 2,
    fillStyleControl = 3,
    timingControl = 4,
    fillsControl = 5
};

} // namespace quellmarks::live
