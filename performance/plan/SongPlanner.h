#pragma once

#include "PlannerOptions.h"
#include "SongPlan.h"
#include "analysis/RequireOrThrow.h"
#include "analysis/TimeRange.h"

#include <cstdint>
#include <vector>

/** The whole-song planner: from the bound track model to a keyed, validated song plan with
    its host-bar grid, canonical planned silence, planned sections, motif groups and their
    groove backbones, phrase slots and host-grid bars. Every choice is a fixed rule or a
    seeded choice from the motif identity key and a musical owner. Pure; the capture
    worker's thread. */
namespace quellmarks::live
{
struct TrackModel;

/** The planner's refusals: std::invalid_argument with the text unless the condition holds. */
inline void requirePlanCondition (bool condition, const char* text)
{
    requireOrThrow (condition, text);
}

/** Sorted by start, then end, with ranges that touch joined. Refuses a range that is empty
    or outside [0, end] ("invalid explicit silence range") and ranges that overlap
    ("overlapping explicit silence ranges"). */
std::vector<TimeRange> normalizeSilenceRanges (std::vector<TimeRange> ranges, int64_t end);

/** Refuses, at the first failing condition, with std::invalid_argument; the refusals of the
    keys, the seeded choices and the owners pass through unchanged. A plan that does not
    validate is refused with "constructed song plan failed validation". */
SongPlan buildSongPlan (const TrackModel& model, const PlannerOptions& options);

} // namespace quellmarks::live
