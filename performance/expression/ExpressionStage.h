#pragma once

#include "ExpressionResult.h"
#include "performance/ExpressionOptions.h"
#include "performance/FilledPerformance.h"

/** The expression stage as one call: the frozen transition plan's filled performance
    becomes the basis, IMPACT reshapes its velocities, then phrase dynamics, micro-timing
    with its contract attempts, FILL STYLE and the TIMING control express it, in that
    order. Nothing is clipped or repaired: every refusal abandons the performance. The
    capture worker's thread; stateless. */
namespace quellmarks::live
{
struct TransitionPlan;

/** A new result over materializeFills of the plan. Throws std::invalid_argument "Expression
    control outside 0..1000" before anything is materialised, then the refusals of
    materializeFills and of detail::expressFilledPerformance. */
ExpressionResult expressPerformance (const TransitionPlan& plan, const ExpressionOptions& options);

namespace detail
{
/** expressPerformance once the basis is materialised: the plan's own filled performance,
    its velocities before IMPACT. Throws std::invalid_argument "Expression control outside
    0..1000", "Expression v1 requires nominal M4 single-hit basis with ordered references"
    (an event moved, in a figure, or without its owner row at its position), "M4 gate
    crosses expression ownership span", "Expression velocity outside MIDI range; no
    clipping", the first event contract text, and the refusals of IMPACT, the dynamics,
    the spans, micro-timing and FILL STYLE; std::logic_error from micro-timing's bounds. */
ExpressionResult expressFilledPerformance (const TransitionPlan& plan, const ExpressionOptions& options,
                                           FilledPerformance basis);
} // namespace detail

} // namespace quellmarks::live
