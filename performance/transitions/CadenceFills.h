#pragma once

#include "analysis/TimeRange.h"
#include "performance/DrumPerformance.h"
#include "performance/TransitionOptions.h"
#include "performance/plan/SongPlan.h"
#include "performance/transitions/TransitionPlan.h"

#include <cstdint>
#include <string>
#include <vector>

/** The musical cadence planner: fills that follow the song's own four-bar cadence, anchored
    on the host bar that holds time 0, rather than its analysis sections. It gathers return
    pickups (one beat into the bar where the groove comes back after a quiet span), the
    section fills of the standard planner that mark a real change of texture, and periodic
    fills on the cadence's bar lines with two-bar approaches at higher RISE levels; ranks
    them returns first, then section fills, then periodic fills; and keeps those that keep
    two bars apart within the RISE level's eight-bar budget. Every candidate gets a cadence
    decision row. The capture worker's thread; stateless. */
namespace quellmarks::live
{

/** Without opportunities, the plan the transition driver takes under the musical cadence.
    With them, the list is overwritten with every qualified candidate before selection, off
    the cadence ones included: what the FILLS amount may add. Throws std::invalid_argument:
    the RISE level refusal, "MusicalCadenceV3 requires explicit straight4/4, sampler2,
    separated-v1, typed-v1", "Invalid cadence crash/enable combination", "Cadence ownership
    missing", "Cadence decision missing", and the refusals of the standard planner and the
    groove materialiser. */
TransitionPlan planCadenceAndReturnFills (const SongPlan& songPlan, const TransitionOptions& options,
                                          std::vector<PlannedTransition>* opportunities = nullptr);

/** Why no fill may land on the bar line from the window, or an empty text: the landing
    must be a representable host bar line with complete approach and landing bars, phrases
    must hold the window and the landing bar, no planned silence may touch them, and the
    ordinary groove must play the landing bar's first kick and hi-hat on the bar line. */
std::string checkFillLandingWindow (const SongPlan& songPlan, const DrumPerformance& groove, int64_t landing,
                                    const TimeRange& window);

/** A one-beat fill of at most three hits landing on the bar that starts at the landing,
    owned by the sections and phrases on either side of it. Throws std::invalid_argument
    "Cadence ownership missing" when a side or the landing bar is missing. */
PlannedTransition findCadenceOwner (const SongPlan& songPlan, int64_t landing, uint8_t kind, uint64_t id);

/** What blocks every return and periodic fill of the song, or an empty text: disabled
    fills, the analysis's fill claim, or an unsure section without the peak-only exemption. */
std::string fillsGateReason (const SongPlan& songPlan, const TransitionOptions& options);

namespace detail
{
/** The selection: the candidates ranked by class, then landing, each refused for a conflict
    with a fill already kept or for the level's eight-bar budget, or kept; the qualified row
    of each records the outcome, and the section decisions whose fill was not kept are
    deselected. Throws std::invalid_argument "Cadence decision missing" for a candidate
    without its qualified row. */
void selectCadenceFills (TransitionPlan& plan, std::vector<PlannedTransition> candidates, uint8_t level);
} // namespace detail

} // namespace quellmarks::live
