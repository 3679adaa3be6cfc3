#pragma once

#include "analysis/TimeRange.h"

#include <cstdint>
#include <vector>

/** What the plan's stages ask of half-open time ranges: planned silence, spans, windows.
    Pure; any thread. */
namespace quellmarks::live
{

constexpr bool rangeHolds (const TimeRange& range, int64_t t) noexcept
{
    return range.start <= t && t < range.end;
}

constexpr int64_t rangeLength (const TimeRange& range) noexcept
{
    return range.end - range.start;
}

/** Whether the range reaches from a to b, both ends included: a phrase that owns a whole
    approach or landing bar. */
constexpr bool rangeCovers (const TimeRange& range, int64_t a, int64_t b) noexcept
{
    return range.start <= a && range.end >= b;
}

/** Ascending by start, then by end: the order of silence lists and merged spans. */
void sortByStartThenEnd (std::vector<TimeRange>& ranges);

/** Sorts by start, then end, and joins in one pass every range that starts at or before the
    end of the one kept before it, so ranges that only touch become one. */
void sortAndMergeRanges (std::vector<TimeRange>& ranges);

/** True for an empty range, or when one silence range contains all of it; ranges that only
    join up to cover it do not count. */
bool isCoveredBySilence (const TimeRange& range, const std::vector<TimeRange>& silences);

} // namespace quellmarks::live
