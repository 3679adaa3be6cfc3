#pragma once

#include "analysis/CanonicalBytes.h"
#include "performance/ControlResponse.h"

#include <cstdint>

/** SPACE on the host grid: one decision per bar (a sparse break texture below neutral,
    released quiet orchestration above it) and the spans where the groove keeps playing
    through released quiet because the audio still carries it. The capture worker's thread. */
namespace quellmarks::live
{
struct SongPlan;

/** Binds the response to the plan, rewrites its bar decisions and audible groove holds, and
    re-keys it. Refuses an unbound response, and any enabled response unless the head has
    separated identity and sampler 2, with std::invalid_argument; those refusals leave the
    plan as it was. */
void applyControlResponse (SongPlan& plan, const ControlResponse& response);

namespace detail
{
/** applyControlResponse without the re-keying, for a check that compares only the bar
    decisions: the keys would cost two encodings of the whole plan. */
void decideControlBars (SongPlan& plan, const ControlResponse& response);
} // namespace detail

/** The control response bytes followed by "live-control-bar-plan-v1", the decisions and the
    holds; empty when the plan's mask is 0. Checks the binding first. */
CanonicalBytes encodeControlBarPlan (const SongPlan& plan);

/** The least full-band level, in percent of the window's reference, at which released quiet
    still holds the groove: 40 just above neutral, 10 at full SPACE. */
int64_t spaceHoldLevelPercent (uint16_t space);

} // namespace quellmarks::live
