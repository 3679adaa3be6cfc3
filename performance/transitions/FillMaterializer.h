#pragma once

#include "ShortFills.h"
#include "TransitionPlan.h"
#include "performance/FilledPerformance.h"

#include <cstdint>
#include <vector>

/** The planned short fills as drum events: the plan's groove less what the fills take over,
    then each fill's notes with their seeded detail and the landing crash where the plan asks
    for one, with the bookkeeping of what was replaced and what each fill made. Nothing is
    repaired: a note outside its window, a groove gate reaching into a fill or a landing that
    does not match the groove stops the performance. The capture worker's thread; stateless. */
namespace quellmarks::live
{

/** Events in the order: the surviving groove, then transition by transition the fill notes
    by offset and the crash. With transitions disabled, the groove alone under the song plan's
    request. Throws std::invalid_argument with the first text of the frozen-plan check, then
    the groove's refusals, "foundation gate crosses
    fill ownership boundary", the sampler and motif-key refusals, "fill density budget
    exceeded before writer", "fill onset/gate outside planned window; no repair", "Time
    outside MIDI range", "planned fill bar missing", "Cadence fill note has no actual analysis
    owner", "phrase choice owner missing", "foundation landing does not match explicit plan",
    the vocabulary's refusal or the first event contract text. */
FilledPerformance materializeFills (const TransitionPlan& plan);

namespace detail
{
/** materializeFills once the plan is known to be the frozen plan of its inputs. */
FilledPerformance materializeFrozenFills (const TransitionPlan& plan);

/** The hits of a family under a detail draw (0..2), by offset. Throws "fill density budget
    exceeded before writer" when there are more than maxHits, and the vocabulary's refusal
    for a family it does not hold. */
std::vector<ShortFillHit> detailedFillHits (uint8_t family, uint64_t detailDraw, uint8_t maxHits);

/** Whether a note at u with its thirty-second gate stays inside [fillStart, landing), also
    once rounded to ticks. Throws "Time outside MIDI range" for times no tick holds. */
bool fillNoteFits (int64_t u, int64_t fillStart, int64_t landing);
} // namespace detail

} // namespace quellmarks::live
