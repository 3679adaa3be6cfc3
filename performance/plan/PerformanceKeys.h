#pragma once

#include "analysis/CanonicalBytes.h"
#include "analysis/TimeRange.h"

#include <cstdint>
#include <vector>

/** The three keys that tie a song plan to the rules and data that made it: the performance
    policy fingerprint (the fixed groove policy and the planned silence), the binding key
    that the request head carries (adding the SPACE bar plan, the foundation evidence and
    the quiet amount), and the song plan key, the plan's structural fingerprint over every
    planned decision. The plan's diagnostics enter none of them. Pure; the capture worker's
    thread. */
namespace quellmarks::live
{
struct SongPlan;

/** Quiet orchestration's thresholds, in thousandths: a section below the intensity is quiet
    when the analysis is at least this confident. */
inline constexpr uint64_t quietIntensityThresholdPermille = 350;
inline constexpr uint64_t quietMinimumConfidencePermille = 500;

uint64_t performancePolicyFingerprint (uint8_t gridPolicy, const std::vector<TimeRange>& silence,
                                       uint8_t orchestrationPolicy);

/** Propagates the refusals of the control response and evidence encoders. */
uint64_t performanceBindingKey (const SongPlan& plan);

/** Reads the request head as it stands (its identity key, which carries the binding key), so
    re-key the head first. Propagates the refusals of the request keys and the encoders. */
uint64_t songPlanKey (const SongPlan& plan);

/** After any change to a plan: the head's performance policy, then the structural
    fingerprint, which depends on it. */
void rekeySongPlan (SongPlan& plan);

namespace detail
{
/** The bytes songPlanKey hashes. */
CanonicalBytes songPlanKeyBytes (const SongPlan& plan);
} // namespace detail

} // namespace quellmarks::live
