#pragma once

#include "analysis/ControlValues.h"

#include <algorithm>
#include <cmath>

namespace quellmarks::live::oneshot
{

/** A control held to the 0..10 scale. A NaN reads as the neutral 5.0, as a restored
    project's does: it would otherwise pass every clamp and reach an integer conversion. */
inline float clampControl (float control) noexcept
{
    if (std::isnan (control))
        control = 5.0f;

    return std::clamp (control, 0.0f, 10.0f);
}

/** A control of the 0..10 scale as the fraction the generator's rules compare, a 32-bit
    float within 0..1. */
inline float controlToUnit (float control) noexcept
{
    return clampControl (control) / 10.0f;
}

} // namespace quellmarks::live::oneshot
