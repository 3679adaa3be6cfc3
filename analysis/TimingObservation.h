#pragma once

#include "analysis/HostMusicalContext.h"

#include <cstdint>
#include <optional>

namespace quellmarks::live
{

/** The validated musical timing of one capture. Its first five members are the host
    context the local analysis and the plan read, so it is handed on as one. */
struct TimingObservation : HostMusicalContext
{
    TimingObservation() noexcept : HostMusicalContext (fallbackMusicalContext) {}

    /** 0 without positions; 3 for the host block at the first stored sample, 4 for an
        explicitly provided position. 1 and 2 name cached or arming-time contexts. */
    uint8_t observationPolicy = 0;
    std::optional<int64_t> firstSamplePpq;  // micro-quarter-notes
    std::optional<int64_t> lastBarStartPpq; // micro-quarter-notes
};

} // namespace quellmarks::live
