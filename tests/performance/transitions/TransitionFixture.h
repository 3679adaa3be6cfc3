#pragma once

// Planned transitions as the reference generators under golden/ build them: the target phrase
// follows the source phrase, the source section precedes the target section, and the landing
// kick and hat are the landing bar's first groove hits.

#include "performance/transitions/TransitionPlan.h"

#include <cstdint>
#include <string>

namespace quellmarks::live::test
{

inline PlannedTransition referenceTransition (uint64_t id, uint64_t source, uint64_t target, int64_t fillStart,
                                              int64_t landing, uint8_t family, uint8_t maxHits, uint64_t bar,
                                              TimeRange landingBar, bool crash, std::string reason, uint8_t kind)
{
    PlannedTransition t;
    t.id = id;
    t.sourcePhrase = source;
    t.targetPhrase = source + 1;
    t.sourceSection = target - 1;
    t.targetSection = target;
    t.fillStart = fillStart;
    t.landing = landing;
    t.family = family;
    t.maxHits = maxHits;
    t.landingBar = landingBar;
    t.kick = bar * 256 + 1;
    t.hat = bar * 256 + 65;
    t.crash = crash;
    t.reason = std::move (reason);
    t.kind = kind;
    return t;
}

} // namespace quellmarks::live::test
