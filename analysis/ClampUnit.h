#pragma once

#include <cmath>

namespace quellmarks::live
{

/** Limits an analysis score to 0..1; a NaN or infinite score counts as 0. */
inline float clampUnit (float x) noexcept
{
    if (! std::isfinite (x) || x < 0.0f)
        return 0.0f;

    return x < 1.0f ? x : 1.0f;
}

} // namespace quellmarks::live
