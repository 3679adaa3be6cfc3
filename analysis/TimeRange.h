#pragma once

#include <cstdint>

namespace quellmarks::live
{

/** A half-open span in micro-quarter-notes from the first stored capture sample. */
struct TimeRange
{
    int64_t start = 0;
    int64_t end = 0;

    friend bool operator== (const TimeRange&, const TimeRange&) = default;
};

/** Half-open ranges that merely touch do not overlap. */
constexpr bool rangesOverlap (const TimeRange& a, const TimeRange& b) noexcept
{
    return a.start < b.end && b.start < a.end;
}

} // namespace quellmarks::live
