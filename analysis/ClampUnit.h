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

/** Limits a margin to -1..1; a NaN or infinite margin counts as 0. */
inline float clampSigned (float x) noexcept
{
    if (! std::isfinite (x))
        return 0.0f;

    return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
}

/** Limits to 0..1 by comparison alone, so a NaN passes through and fails every later
    equality: for checks that must not mistake a broken value for 0. */
inline float limitUnit (float x) noexcept
{
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}

} // namespace quellmarks::live
