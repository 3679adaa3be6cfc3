#pragma once

#include "performance/DrumPerformance.h"
#include "performance/plan/SongPlan.h"

#include <cstdint>

/** The groove of a song plan as drum events: each bar's kick and snare from its motif
    group's template and a hi-hat pulse of eighths or quarters on the sixteenth grid. Every
    candidate hit passes the SPACE break texture, quiet orchestration, the rhythmic
    foundation, the musical end, planned silence and the section, phrase and silence
    boundaries, in that order; a refusal is logged, never repaired. The capture worker's
    thread; stateless. */
namespace quellmarks::live
{

/** The action of a MaterializerDecision. */
namespace materializerAction
{
inline constexpr uint8_t beforeCapture = 0;
inline constexpr uint8_t atOrAfterEnd = 1;
inline constexpr uint8_t plannedSilence = 2;
inline constexpr uint8_t gateShortened = 3; // the one action that keeps its candidate
inline constexpr uint8_t outsideSpan = 4;
inline constexpr uint8_t withheldTexture = 5; // SPACE break texture or quiet orchestration
inline constexpr uint8_t withheldFoundation = 6;
inline constexpr uint8_t repetitionRate = 7; // an optional hat too close to its neighbour at the tempo
} // namespace materializerAction

/** Events, owner rows and decisions in the order bar, slot, lane. An optional hat that would
    sound faster than the contract's repetition rate at the request's tempo is left out with
    a decision of its own. Throws std::invalid_argument with the plan validator's first text,
    "bar detail owner has no section", "section has no motif group", "invalid group
    vocabulary relation", "active candidate has no planned section/phrase", "Time outside
    MIDI range", the sampler and motif-key refusals, or the first event contract text. */
DrumPerformance materializeGroove (const SongPlan& plan);

} // namespace quellmarks::live
