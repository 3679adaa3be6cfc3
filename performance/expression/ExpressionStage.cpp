/*
 * Turns a transition plan into an expressed drum performance. expressPerformance checks the
 * controls, materialises the fills and passes them to detail::expressFilledPerformance. That
 * function moves the basis into the result and lets IMPACT reshape the basis velocities. It copies
 * the basis events as the expressed events and builds one row per event: span, anchor, velocity
 * and timing request. It then either runs micro-timing or checks the unmoved events once, and
 * finishes with FILL STYLE and the TIMING control. Row i, basis event i and expressed event i
 * always describe the same hit, and every later step relies on that.
 */
#include "ExpressionStage.h"

#include "ExpressionDynamics.h"
#include "ExpressionPolicy.h"
#include "ExpressionSpans.h"
#include "FillStyle.h"
#include "MicroTiming.h"
#include "performance/EventContract.h"
#include "performance/transitions/FillMaterializer.h"
#include "performance/transitions/TransitionPlan.h"

#include <stdexcept>
#include <utility>

namespace quellmarks::live
{

namespace
{
// Upper end of both the timing and fill-style controls; they are unsigned, so 0 is the lower end.
constexpr uint16_t maxControl = 1000;

void requireControlsInRange (const ExpressionOptions& options)
{
    if (options.timingControl > maxControl || options.fillStyleControl > maxControl)
        throw std::invalid_argument ("Expression control outside 0..1000");
}

/** An expressed request compares by key with any other: it names the engine and key policy
    that bind the expression policy into its identity. */
void stampExpressedHead (GenerationRequest& head, const ExpressionOptions& options)
{
    head.engineVersion = 4;
    head.keyPolicy = 5;
    head.expressionPolicy = encodeExpressionPolicy (options);
}

/** The row of one basis event before micro-timing's attempts: its span and the names of
    its ends, its landing anchor, its velocity and its timing request. Sets the expressed
    event's velocity. */
ExpressionRow expressEvent (const TransitionPlan& plan, const ExpressionOptions& options,
                            const FilledPerformance& basis, size_t i, PerformanceEvent& expressed)
{
    const auto& e = basis.events[i];

    // Every later step reads the owner row at the event's position and moves the event
    // from its nominal onset as a single hit.
    if (i >= basis.owners.size() || basis.owners[i].id != e.id || e.nominal != e.onset || e.figure != 0)
        throw std::invalid_argument ("Expression v1 requires nominal M4 single-hit basis with ordered references");

    const auto& owner = basis.owners[i];
    auto row = newExpressionRow (e);

    // The ownership span bounds every later move of this hit. Micro-timing and the TIMING control
    // read it back from the row, not from the plan.
    const auto span = checkPlannedSilence (plan, e, owner);
    row.spanStart = span.start;
    row.spanEnd = span.end;
    row.landingAnchor = plan.isLandingAnchor (e);
    row.spanStartReason = boundaryReferenceName (plan, owner, span.start, true);
    row.spanEndReason = boundaryReferenceName (plan, owner, span.end, false);

    // The unmoved hit must fit its span. fitTimingOffset relies on this, because a zero offset
    // must always fit.
    if (!isTickRepresentable (e, 0, span))
        throw std::invalid_argument ("M4 gate crosses expression ownership span");

    // Stays disabled unless dynamicsDelta writes a reason through its out-parameter.
    row.velocityReason = velocityReason::disabled;

    if (options.dynamics != 0)
    {
        const auto* fill = findExpressionReference (plan, basis, e.id);
        // The sum is taken in 64 bits so a negative or large delta cannot wrap the uint8 velocity.
        // For example, 120 + 10 = 130 is refused rather than stored as 127.
        const auto velocity =
            int64_t{e.velocity} + dynamicsDelta (plan, e, owner, fill, row.landingAnchor, row.velocityReason);

        if (velocity < 1 || velocity > 127)
            throw std::invalid_argument ("Expression velocity outside MIDI range; no clipping");

        row.velocity = static_cast<uint8_t> (velocity);
        expressed.velocity = row.velocity;
    }

    row.timingReason = timingReason::disabled;

    if (options.timing != 0)
    {
        // Only the request is stored here. Fitting it to the span happens in runDivisorAttempts,
        // after repetition anchors are known.
        const auto request = timingRequest (plan, e, owner);
        row.commonUs = request.commonUs;
        row.instrumentUs = request.instrumentUs;
        row.requestedOffset = request.requestedOffset;
    }

    return row;
}
} // namespace

ExpressionResult expressPerformance (const TransitionPlan& plan, const ExpressionOptions& options)
{
    requireControlsInRange (options);
    return detail::expressFilledPerformance (plan, options, materializeFills (plan));
}

namespace detail
{
ExpressionResult expressFilledPerformance (const TransitionPlan& plan, const ExpressionOptions& options,
                                           FilledPerformance basis)
{
    requireControlsInRange (options);

    ExpressionResult result;
    result.dynamics = options.dynamics != 0;
    result.timing = options.timing != 0;
    result.timingControl = options.timingControl;
    result.fillStyleControl = options.fillStyleControl;
    result.basis = std::move (basis);

    // IMPACT changes the basis before anything is copied, so the expressed events below carry the
    // reshaped velocities.
    applyImpact (plan.songPlan, result.basis);

    const auto& events = result.basis.events;
    result.expressed.request = result.basis.request;
    result.expressed.musicalEnd = result.basis.musicalEnd;
    result.expressed.events = events;

    // The request head is restamped only when some option is on, so a result with nothing
    // expressed keeps the basis request.
    if (options.expressesAnything())
        stampExpressedHead (result.expressed.request, options);

    result.rows.reserve (events.size());

    // The same index i selects the basis event, its owner row inside expressEvent and the
    // expressed event that receives the velocity.
    for (size_t i = 0; i < events.size(); ++i)
        result.rows.push_back (expressEvent (plan, options, result.basis, i, result.expressed.events[i]));

    if (result.timing)
    {
        markRepetitionAnchors (plan, result);
        runDivisorAttempts (result);
    }
    else
    {
        requirePerformanceContract (result.expressed, contractOptions);
        // With timing off, every onset stays nominal. The contract is checked once, and a single
        // attempt with divisor 1 and no errors is recorded.
        result.attempts.push_back ({1, {}});
    }

    // Fill style runs after micro-timing, so its contract checks see the final onsets.
    // applyTimingControl returns at once when timing is off.
    applyFillStyle (plan, result);
    applyTimingControl (plan, result);
    return result;
}
} // namespace detail

} // namespace quellmarks::live
