/*
 * Computes the min, max and mean of a per-bar series after limiting each value. One template
 * serves both the unit and the signed variants, which differ only in the limit function they pass.
 */
#include "SeriesStats.h"

#include "ClampUnit.h"

#include <algorithm>

namespace quellmarks::live
{

namespace
{
template <typename Limit> SeriesStats seriesStats (std::span<const float> values, Limit limit)
{
    if (values.empty())
        return {};

    SeriesStats stats{1.0f, 0.0f, 0.0f};
    double sum = 0.0;

    for (const auto raw : values)
    {
        const auto v = limit (raw);
        stats.min = std::min (stats.min, v);
        stats.max = std::max (stats.max, v);
        sum += static_cast<double> (v);
    }

    // The mean is limited again after its conversion to float.
    stats.mean = limit (static_cast<float> (sum / static_cast<double> (values.size())));
    return stats;
}
} // namespace

SeriesStats unitSeriesStats (std::span<const float> values)
{
    return seriesStats (values, clampUnit);
}

SeriesStats signedSeriesStats (std::span<const float> values)
{
    return seriesStats (values, clampSigned);
}

} // namespace quellmarks::live
