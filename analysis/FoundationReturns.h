#pragma once

#include "FoundationEvidence.h"

#include <optional>
#include <vector>

/** The return-v2 side of the foundation evidence: one probe per beat of fresh attacks and
    energy, and the small tests on it that the return decisions and the return pickups
    share. Capture worker thread. */
namespace quellmarks::live
{

/** Whether a probe shows a rhythmic foundation: the low-band rule (210 permille near the
    beat, 170 over the recent beat) or the bassless rule, each with its attack flag when
    requireAttack is set. */
bool probeQualifies (const ReturnProbe& probe, bool requireAttack, bool nearBeat);

/** The first window of the measured basis that contains the time. */
std::optional<FoundationWindow> findReturnBasisWindow (const FoundationEvidence& evidence, int64_t time);

namespace detail
{
/** One probe per beat of the host's bar grid from the first beat at or after the
    capture start until the capture end S; polls the cancel predicate per probe. */
std::vector<ReturnProbe> measureReturnProbes (const EvidenceFrames& frames, uint32_t milliBpm, int64_t phaseInBar,
                                              int64_t captureEnd, const CancellationPredicate& isCancelled);
} // namespace detail

} // namespace quellmarks::live
