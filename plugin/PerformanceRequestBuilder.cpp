/*
 * Turns a live request's controls and flag masks into a performance request. Bits 1, 2 and 4 of
 * the response mask switch on the SPACE, RISE and IMPACT responses, bits 1 and 2 of the control
 * mask switch on TIMING and FILL STYLE, and a fillUse of 1 switches on the fills amount. A control
 * that is not in force is sent as the neutral 500. The SPACE and RISE mappings feed the
 * orchestration and rise options only while their responses are off.
 */
#include "plugin/PerformanceRequestBuilder.h"

#include "analysis/ControlMappings.h"
#include "plugin/LiveBetaWorker.h"

namespace quellmarks::beta
{

live::PerformanceRequest buildPerformanceRequest (const LiveBetaRequest& request)
{
    using namespace live;
    constexpr uint16_t neutral = 500;

    const auto& controls = request.controls;
    const bool spaceResponse = (request.responseMask & 1) != 0;
    const bool riseResponse = (request.responseMask & 2) != 0;
    const bool impactResponse = (request.responseMask & 4) != 0;
    const bool fillsInForce = request.fillUse == 1;
    const bool timingInForce = (request.controlMask & 1) != 0;
    const bool fillStyleInForce = (request.controlMask & 2) != 0;

    // Quantises the control only when it is in force, so a control that is off is never quantised
    // and cannot decide the error.
    const auto quantizedIf = [&] (bool inForce, ControlIndex index)
    { return inForce ? quantizeControl (controls[index]) : neutral; };

    // Each conversion is its own statement: the order is the order of refusals.
    const auto spaceMapped = mapPerformanceControl (controls[spaceControl], request.controlMapping);
    const auto riseMapped = mapPerformanceControl (controls[riseControl], request.controlMapping);
    const auto space = quantizedIf (spaceResponse, spaceControl);
    const auto rise = quantizedIf (riseResponse, riseControl);
    const auto impact = quantizedIf (impactResponse, impactControl);
    const auto fills = quantizedIf (fillsInForce, fillsControl);
    const auto timing = quantizedIf (timingInForce, timingControl);
    const auto fillStyle = quantizedIf (fillStyleInForce, fillStyleControl);

    // A controlMapping of 1 gives policy 3 to the mapped values and any other value gives policy
    // 1; orchestration and rise both use this choice when their responses are off.
    const uint8_t mappedPolicy = request.controlMapping == 1 ? 3 : 1;

    PerformanceRequest out;
    out.style = request.style;
    out.samplerPolicy = 2;
    out.identityPolicy = 1;
    out.analysisPolicy = 1;
    out.variant = request.variant;

    // With the SPACE response on, spaceMapped is computed but not used here. For example, a
    // response mask of 6 with mapping 1 gives {3, spaceMapped}.
    out.orchestration = spaceResponse ? OrchestrationOptions{3, 1000} : OrchestrationOptions{mappedPolicy, spaceMapped};

    out.controlResponse = {request.responseMask, space, rise, impact};
    out.rhythmPolicy = 3;
    out.endPolicy = 1;

    auto& transitions = out.transitionOptions;
    transitions.enabled = 1;
    transitions.crashPolicy = 1;
    transitions.risePolicy = riseResponse ? 3 : mappedPolicy;
    transitions.riseAmount = riseResponse ? 1000 : riseMapped;
    // A fillUse of 1 gives version 1 with the quantised amount; any other value gives version 0
    // with the neutral 500.
    transitions.fillUseVersion = fillsInForce ? 1 : 0;
    transitions.fillAmount = fills;
    // The performance stage fills in the RISE response from the control response.
    transitions.riseResponseVersion = 0;
    transitions.riseResponseAmount = neutral;

    // Timing and fill style are each 500 unless their control-mask bit is set; a mask of 1 sends
    // the timing amount and 500 for fill style.
    out.expressionControls = {1, 1, timing, fillStyle};
    return out;
}

} // namespace quellmarks::beta
