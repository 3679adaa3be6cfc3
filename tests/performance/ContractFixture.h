#pragma once

// Performances that pass the event contract's request rules, and single hits for them.

#include "analysis/Fingerprints.h"
#include "performance/DrumPerformance.h"
#include "performance/plan/HostGrid.h"

#include <cstdint>

namespace quellmarks::live::test
{

/** One 4/4 bar on the host grid. */
inline constexpr int64_t bar = hostBarLength;

/** 120 BPM, 4/4, the seed bound to the audio: the request rules all pass. */
inline GenerationRequest contractRequest()
{
    GenerationRequest r;
    r.audio = 0x0123456789abcdefull;
    r.baseSeed = deriveSeed (r.audio, 1);
    return r;
}

/** A single hit in the main role with its nominal onset at its onset. */
inline PerformanceEvent drumHit (uint64_t id, uint8_t instrumentCode, uint8_t articulationCode, int64_t onset,
                                 int64_t duration = 50'000, uint8_t velocity = 100)
{
    PerformanceEvent e;
    e.id = id;
    e.instrument = instrumentCode;
    e.articulation = articulationCode;
    e.nominal = onset;
    e.onset = onset;
    e.duration = duration;
    e.velocity = velocity;
    return e;
}

} // namespace quellmarks::live::test
