#pragma once

#include "FoundationEvidence.h"

/** The continuity-v3 measurement: per beat, the 40..500 Hz band energy against the full
    signal and its modulation over four beats, so that a groove carried by sustained band
    energy is not mistaken for a break when its attacks are sparse. Capture worker thread. */
namespace quellmarks::live
{

/** Fills evidence.continuity with one window per beat of the host's bar grid, measured
    on the same capture the evidence was measured from. Throws std::invalid_argument
    "Continuity measurement requires fresh V3 evidence" for evidence that is not of
    rhythm policy 3, already has continuity, or belongs to another capture;
    quellmarks::WorkCancelled once the predicate turns true. */
void measureFoundationContinuity (FoundationEvidence& evidence, const CapturePcm& pcm, uint32_t milliBpm,
                                  int64_t phaseInBar, const CancellationPredicate& isCancelled);

/** Whether measured continuity contradicts a quiet or break label over the span: at least
    three quarters of the continuity windows that overlap it are positive, established and
    allowed, and none of them is reduced. False without decided continuity-v3 evidence. */
bool continuitySupportsSpan (const FoundationEvidence& evidence, const TimeRange& span);

} // namespace quellmarks::live
