/*
 * Orders planned transitions and tests how close their landings are. Both plain sorts are stable,
 * so transitions that tie keep the order they were added in. sortByFillUsePriority ranks by class,
 * then by a seeded per-transition priority, then by landing and id. It draws each priority once
 * before sorting, so the comparator never calls the seeded choice.
 */
#include "TransitionOrdering.h"

#include "analysis/PolicyKeys.h"
#include "analysis/SeededChoice.h"
#include "performance/plan/HostGrid.h"

#include <algorithm>
#include <tuple>

namespace quellmarks::live
{

namespace
{
// Two bars in host ticks, an exclusive radius around each landing.
constexpr int64_t landingExclusion = 2 * hostBarLength;
// 2^32, so every drawn priority fits the uint32_t it is cast to.
constexpr uint64_t priorityRange = uint64_t{1} << 32;
constexpr int prioritySampler = 2; // fixed: the ranking must not follow the request's sampler
} // namespace

void sortByLanding (std::vector<PlannedTransition>& transitions)
{
    std::stable_sort (transitions.begin(), transitions.end(),
                      [] (const PlannedTransition& a, const PlannedTransition& b) { return a.landing < b.landing; });
}

void sortByClassThenLanding (std::vector<PlannedTransition>& transitions)
{
    std::stable_sort (transitions.begin(), transitions.end(),
                      [] (const PlannedTransition& a, const PlannedTransition& b) {
                          return std::tuple (transitionClass (a.kind), a.landing) <
                                 std::tuple (transitionClass (b.kind), b.landing);
                      });
}

// Strict on both sides: for t = 0, a landing exactly two bars away does not count, while one tick
// less does.
bool landsWithinTwoBars (const std::vector<PlannedTransition>& transitions, int64_t t)
{
    return std::any_of (transitions.begin(), transitions.end(),
                        [t] (const PlannedTransition& p)
                        { return p.landing - t < landingExclusion && t - p.landing < landingExclusion; });
}

// The owner comes from the sections, landing and id, and is seeded with the motif identity, so the
// same plan always ranks the same way.
uint32_t fillUsePriority (const SongPlan& plan, uint64_t motifIdentityKey, const PlannedTransition& transition)
{
    const auto owner =
        plan.transitionOwner (transition.sourceSection, transition.targetSection, transition.landing, transition.id);
    return static_cast<uint32_t> (
        seededChoice (motifIdentityKey, "live-fill-use-priority-v1", owner, priorityRange, prioritySampler));
}

std::vector<PlannedTransition> sortByFillUsePriority (const SongPlan& plan, std::vector<PlannedTransition> transitions)
{
    // Zero or one transition is returned as it is, without computing the motif keys.
    if (transitions.size() < 2)
        return transitions;

    const auto motifIdentity = computeMotifKeys (plan.request).identity;

    // Each priority is drawn once; the comparison only reads them.
    struct Ranked
    {
        uint8_t rankClass;
        uint32_t priority;
        int64_t landing;
        uint64_t id;
        // Index into the input vector, used to move each transition out after the ranking.
        std::size_t position;
    };

    std::vector<Ranked> ranked;
    ranked.reserve (transitions.size());

    for (std::size_t i = 0; i < transitions.size(); ++i)
    {
        const auto& t = transitions[i];
        ranked.push_back ({transitionClass (t.kind), fillUsePriority (plan, motifIdentity, t), t.landing, t.id, i});
    }

    std::stable_sort (ranked.begin(), ranked.end(),
                      [] (const Ranked& a, const Ranked& b)
                      {
                          return std::tuple (a.rankClass, a.priority, a.landing, a.id) <
                                 std::tuple (b.rankClass, b.priority, b.landing, b.id);
                      });

    std::vector<PlannedTransition> sorted;
    sorted.reserve (transitions.size());

    // The positions form a permutation of the input, so each transition is moved exactly once.
    for (const auto& r : ranked)
        sorted.push_back (std::move (transitions[r.position]));

    return sorted;
}

} // namespace quellmarks::live
