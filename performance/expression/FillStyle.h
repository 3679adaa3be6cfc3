#pragma once

#include <cstddef>
#include <cstdint>

/** FILL STYLE changes what the planned fills are played on, never when: below neutral tom
    notes become snare notes, above it each fill spreads from the snare down to the floor
    tom, and near the top a fill into a dense section may end on a crash. Every change is a
    seeded draw, and a transition whose change breaks the event contract keeps its voices.
    The capture worker's thread. */
namespace quellmarks::live
{
struct ExpressionResult;
struct TransitionPlan;

/** The instrument of note j (from 0, in onset order) of an M-note fill spread across the
    kit: the snare first (and second of five), then the high toms, the mid tom second to
    last from four notes up, the floor tom last. */
uint8_t kitVoice (size_t j, size_t m);

/** Re-voices the expressed fill notes in place at the result's fillStyleControl, and lists
    in fillStyleRejected the transitions whose re-voicing the contract refused. Throws
    std::invalid_argument "Unsupported generation sampler configuration" or "Expression
    reference missing from plan" (a fill into a section the plan lacks), and
    std::out_of_range for a fill note missing from the expressed events or a planned
    transition without fill notes, which no materialised basis holds. */
void applyFillStyle (const TransitionPlan& plan, ExpressionResult& result);

} // namespace quellmarks::live
