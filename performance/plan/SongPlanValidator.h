#pragma once

#include <string>
#include <string_view>
#include <vector>

/** The check that a song plan is exactly what the whole-song planner's rules, its keys and
    its control response give: every violation as a text, in a fixed order, the plan never
    changed. Run after planning, after quiet orchestration, by the groove materialiser and
    by the transition planner. Pure; the capture worker's thread. */
namespace quellmarks::live
{
struct SongPlan;

/** Empty for a valid plan. Four stages: the request, keys and owners first; the grid,
    control response and keys; silence and groups; then the sections with their phrases,
    and the bars. A stage runs only while the list is empty, and the section walk stops at
    the first section or phrase that adds a text.

    Throws (std::invalid_argument) only where a rule cannot be re-derived: a sampler other
    than 1 or 2, a refusal of the motif keys, a group owner missing, and a control response
    that cannot be bound, which no key can cover. */
std::vector<std::string> validateSongPlan (const SongPlan& plan);

void appendPlanError (std::vector<std::string>& errors, std::string_view text);

} // namespace quellmarks::live
