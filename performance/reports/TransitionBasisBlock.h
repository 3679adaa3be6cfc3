#pragma once

#include "performance/expression/ExpressionResult.h"
#include "performance/transitions/TransitionPlan.h"

#include <juce_core/juce_core.h>

#include <string>

/** The transition stage of one run as the plan report writes it under "basis": how FILLS
    opened fills, the cadence and RISE decisions, the song plan underneath, the transition
    request's keys, every planned transition and boundary decision, and the groove events the
    fills replaced or made. The worker's thread; the records are only read. */
namespace quellmarks::live
{

/** "transition" for a section or phrase boundary, "return" for a return pickup, "periodic"
    for any other kind byte. */
const char* transitionKindName (uint8_t kind);

/** The request keys are computed first, so their refusal ends the block before anything is
    built; every other refusal of a called encoder passes through unchanged. */
juce::var buildTransitionBasisJson (const std::string& caseName, const TransitionPlan& plan,
                                    const ExpressionResult& expression);

} // namespace quellmarks::live
