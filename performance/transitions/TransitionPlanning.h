#pragma once

#include "performance/TransitionOptions.h"
#include "performance/plan/SongPlan.h"
#include "performance/transitions/FillRules.h"
#include "performance/transitions/TransitionPlan.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/** Transition planning: the one entry point the performance stage calls, the routes it
    chooses between (the FILLS amount, the RISE response, the musical cadence, return-v2
    pickups, the continuity merge and the standard planner) and the check that a stored plan
    is still the plan its inputs produce. The routes call one another, so one call may run
    several planners in a chain. The capture worker's thread; stateless. */
namespace quellmarks::live
{

/** The transition plan of a finished song plan. Throws std::invalid_argument: "invalid
    foundation song plan", "Invalid RiseResponseV1 dispatch", and the refusals of the policy
    encoders and of the route planners. */
TransitionPlan planTransitions (const SongPlan& songPlan, const TransitionOptions& options);

/** Empty when the stored plan is what its own song plan and options still plan; otherwise
    the validator's errors, the contract messages, "transition request differs from frozen
    foundation/options", "transition plan changed or contradicts qualification/ownership/
    landing policy", or the text of an exception met while re-planning. Throws nothing. */
std::vector<std::string> verifyFrozenTransitionPlan (const TransitionPlan& plan);

/** For the stages that must refuse a stale plan: throws std::invalid_argument with the
    first text of verifyFrozenTransitionPlan. */
void requireFrozenTransitionPlan (const TransitionPlan& plan);

//==============================================================================
// The routes. Each is called by planTransitions and calls it back on a baseline or
// counterfactual copy of the song plan.

/** The FILLS amount (fillUseVersion 1): keeps a prefix of the baseline fills that grows
    with the amount, and above 500 adds qualified opportunities of the musical cadence.
    Throws std::invalid_argument: "FillUse builder requires explicit AmountV1 activation",
    "FillUseV1 requires sampler2, separated-v1 and typed-v1", and the refusals of the
    encoders and the baseline and opportunity planners. */
TransitionPlan applyFillUse (const SongPlan& songPlan, const TransitionOptions& options);

/** Return-v2 (rhythm policy 2): the ordinary fills of the terminal-v1 counterfactual, plus
    a one-beat pickup at each break-to-active boundary where the audio shows a strict fresh
    pickup into a groove already established. Throws std::invalid_argument "Expected V2
    counterfactual source" for another rhythm policy; the planners' refusals pass through. */
TransitionPlan planReturnFills (const SongPlan& songPlan, const TransitionOptions& options);

/** Continuity-v3 (rhythm policy 3): the fills of the return-v2 counterfactual merged with
    the standard fills of the plan itself, under the fill spacing and the eight-bar budget. */
TransitionPlan planContinuityFills (const SongPlan& songPlan, const TransitionOptions& options);

/** The song plan with the return decisions taken out, keyed as the terminal-v1 plan it then
    is. Throws std::invalid_argument "Expected V2 counterfactual source" unless the rhythm
    policy is 2. */
SongPlan makeV1Counterfactual (const SongPlan& songPlan);

/** (t - anchor - 4,000,000) / 32,000,000, truncating toward zero. */
constexpr int64_t anchoredEightBarIndex (int64_t t, int64_t anchor) noexcept
{
    return eightBarWindowOf (t, anchor);
}

/** Appends "; return-v2 entry: " and the note to the decision's reason. */
void appendReturnEntryNote (TransitionDecision& decision, const std::string& note);

namespace detail
{
/** The return pickup a refused boundary may take, or the note that says why it may not. */
struct ReturnPickupCheck
{
    std::optional<PlannedTransition> pickup;
    std::string note;
};

/** The seven checks of one boundary of the return-v2 plan, against the fills already
    present: a break into an active section, no quality refusal, a strict fresh pickup after
    an established groove, no planned silence, a full landing on the host grid, room beside
    the present fills, and complete approach and landing bars. */
ReturnPickupCheck checkReturnPickup (const SongPlan& songPlan, const std::vector<PlannedTransition>& present,
                                     const TransitionDecision& decision);
} // namespace detail

} // namespace quellmarks::live
