/*
 * Shared helpers for the fill planners. They find the complete bars on either side of a boundary,
 * describe a fill landing on a bar, test a candidate against fills already kept, and count kept
 * fills per eight-bar window from a fixed origin.
 */
#include "FillRules.h"

#include "TransitionOrdering.h"
#include "performance/EventIds.h"

#include <algorithm>

namespace quellmarks::live
{

namespace
{
const PlannedBar* completeOrNull (const PlannedBar* bar)
{
    // A partial bar is reported as missing, so BoundaryBars::complete is false beside any partial
    // bar.
    return bar != nullptr && !bar->partial ? bar : nullptr;
}
} // namespace

BoundaryBars completeBarsAt (const SongPlan& plan, int64_t boundary)
{
    return {completeOrNull (plan.barEndingAt (boundary)), completeOrNull (plan.barStartingAt (boundary))};
}

bool silenceTouches (const SongPlan& plan, const BoundaryBars& bars)
{
    // Dereferences both bars without a check, so callers test complete first.
    return plan.silenceOverlaps (bars.approach->coverage) || plan.silenceOverlaps (bars.landing->coverage);
}

PlannedTransition fillLandingOn (const PlannedBar& landingBar)
{
    PlannedTransition t;
    t.landing = landingBar.origin;
    t.landingBar = landingBar.coverage;
    t.kick = grooveEventId (landingBar.id, grooveLane::kick, 0);
    t.hat = grooveEventId (landingBar.id, grooveLane::hiHat, 0);
    return t;
}

bool conflictsWithAny (const std::vector<PlannedTransition>& kept, const PlannedTransition& candidate)
{
    // The windows are half-open: a window that starts exactly at another fill's landing does not
    // overlap it.
    const auto windowsOverlap = [&candidate] (const PlannedTransition& t)
    { return t.fillStart < candidate.landing && candidate.fillStart < t.landing; };

    return landsWithinTwoBars (kept, candidate.landing) || std::any_of (kept.begin(), kept.end(), windowsOverlap);
}

size_t EightBarBudget::countAt (int64_t landing) const
{
    const auto found = counts.find (eightBarWindowOf (landing, origin));
    // Reading a window that has never been added gives zero and inserts no map entry.
    return found == counts.end() ? 0 : found->second;
}

void EightBarBudget::add (int64_t landing)
{
    ++counts[eightBarWindowOf (landing, origin)];
}

} // namespace quellmarks::live
