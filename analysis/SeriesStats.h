#pragma once

#include <span>

namespace quellmarks::live
{

/** Range and mean of one per-bar score series. */
struct SeriesStats
{
    float min = 0.0f;
    float max = 0.0f;
    float mean = 0.0f;

    friend bool operator== (const SeriesStats&, const SeriesStats&) = default;
};

/** Over the values limited by clampUnit. min and max start at 1 and 0, so max is never
    below 0; the mean is summed in double precision. An empty series gives all zeros. */
SeriesStats unitSeriesStats (std::span<const float> values);

/** The same over margins limited by clampSigned: min starts at 1 and max at 0, so an
    all-negative series reports a max of 0. */
SeriesStats signedSeriesStats (std::span<const float> values);

} // namespace quellmarks::live
