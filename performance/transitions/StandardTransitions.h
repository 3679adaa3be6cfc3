#pragma once

#include "performance/TransitionOptions.h"
#include "performance/plan/SongPlan.h"
#include "performance/transitions/TransitionPlan.h"

/** The standard transition planner: one decision for the boundary at the end of every
    phrase, a short fill where a new section begins or a dense-hat section moves to its next
    phrase, then the RISE phrase fills, then the plan's fingerprint. The route for songs
    without return or continuity evidence, and the first step of the cadence and continuity
    routes. The capture worker's thread. */
namespace quellmarks::live
{

/** Throws std::invalid_argument: "invalid standard song plan" when the validator reports
    anything, "unknown crash policy", "crash policy requires enabled transitions", the RISE
    level refusal, "phrase section missing", and the refusals of the motif keys, the seeded
    choice, the sampler, the policy encoders and the RISE planner. Every other outcome is a
    declined boundary with its reason. */
TransitionPlan planStandardTransitions (const SongPlan& songPlan, const TransitionOptions& options);

} // namespace quellmarks::live
