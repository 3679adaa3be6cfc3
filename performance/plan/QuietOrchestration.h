#pragma once

#include <cstdint>

/** Quiet orchestration: phrase by phrase, whether a quiet break or a quiet verse plays a
    thinner backbeat, written as one orchestration entry per phrase. Policies 1 "quiet-v1"
    (fixed threshold), 2 "quiet-space-v2" (threshold from the SPACE amount) and 3
    "quiet-evidence-v3" (as 2, and sustained measured continuity vetoes quietness). The
    capture worker's thread. */
namespace quellmarks::live
{
struct SongPlan;

/** The intensity at or below which a confident section is quiet: 0.35 under policy 1,
    otherwise rising from 0 at amount 0 to 0.35 at 1000 and 0.5 at 1500. */
float quietThreshold (uint8_t policy, uint16_t amount);

/** Orchestrates, re-keys and validates the plan. Policy 0 leaves a plan without
    orchestration unchanged. Throws std::invalid_argument: "Rebuild foundation to disable
    orchestration" (policy 0 on an orchestrated plan); "Unsupported or already planned
    orchestration policy"; "Unsupported generation sampler configuration"; "Quiet
    orchestration requires separated-v1 and sampler 2" (these leave the plan unchanged);
    "Orchestration phrase owner missing", the motif keys' refusals and the validator's first
    text (these leave it partly orchestrated, for the caller to discard). */
void applyQuietOrchestration (SongPlan& plan, uint8_t policy, uint16_t amount);

} // namespace quellmarks::live
