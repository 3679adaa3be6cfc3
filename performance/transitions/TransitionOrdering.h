#pragma once

#include "performance/transitions/TransitionPlan.h"

#include <cstdint>
#include <vector>

/** The orders in which the transition planners rank and keep fills. Every sort is stable,
    so equal keys keep the order the planner gave them. The capture worker's thread. */
namespace quellmarks::live
{

/** Ranking class of a kind: returns first, then section fills, then periodic fills. */
constexpr uint8_t transitionClass (uint8_t kind) noexcept
{
    switch (kind)
    {
        case transitionKind::returnPickup:
            return 0;
        case transitionKind::section:
            return 1;
        case transitionKind::periodic:
            return 2;
        default:
            return kind; // no stage writes another kind; it would rank last
    }
}

/** Ascending by landing. */
void sortByLanding (std::vector<PlannedTransition>& transitions);

/** Ascending by class, then by landing. */
void sortByClassThenLanding (std::vector<PlannedTransition>& transitions);

/** True when some transition lands less than two bars (8,000,000) before or after t. */
bool landsWithinTwoBars (const std::vector<PlannedTransition>& transitions, int64_t t);

/** The seeded rank of a fill under the FILLS amount: drawn from the plan's motif identity
    key and the transition's owner, so it does not depend on the variant. Refusals of the
    owner lookup propagate. */
uint32_t fillUsePriority (const SongPlan& plan, uint64_t motifIdentityKey, const PlannedTransition& transition);

/** Stably sorted by class, fill-use priority, landing and id. Refusals of the motif keys
    and the owner lookups propagate. */
std::vector<PlannedTransition> sortByFillUsePriority (const SongPlan& plan, std::vector<PlannedTransition> transitions);

} // namespace quellmarks::live
