/*
 * Sorting, merging and containment tests over half-open time ranges. The merge depends on the
 * start-then-end order that its sort gives it.
 */
#include "TimeRanges.h"

#include <algorithm>
#include <utility>

namespace quellmarks::live
{

void sortByStartThenEnd (std::vector<TimeRange>& ranges)
{
    // Equal ranges are interchangeable, so no tie-break is needed beyond the end.
    std::stable_sort (ranges.begin(), ranges.end(),
                      [] (const TimeRange& a, const TimeRange& b)
                      { return a.start != b.start ? a.start < b.start : a.end < b.end; });
}

void sortAndMergeRanges (std::vector<TimeRange>& ranges)
{
    sortByStartThenEnd (ranges);

    std::vector<TimeRange> merged;
    merged.reserve (ranges.size());

    for (const auto& range : ranges)
    {
        // Touching counts as overlap: {0,4} then {4,6} become {0,6}, and a contained {1,2} after
        // {0,4} leaves the end at 4.
        if (!merged.empty() && range.start <= merged.back().end)
            merged.back().end = std::max (merged.back().end, range.end);
        else
            merged.push_back (range);
    }

    ranges = std::move (merged);
}

bool isCoveredBySilence (const TimeRange& range, const std::vector<TimeRange>& silences)
{
    // A zero-length or inverted range counts as covered even when the silence list is empty.
    if (range.start >= range.end)
        return true;

    return std::any_of (silences.begin(), silences.end(),
                        [&] (const TimeRange& silence)
                        { return silence.start <= range.start && silence.end >= range.end; });
}

} // namespace quellmarks::live
