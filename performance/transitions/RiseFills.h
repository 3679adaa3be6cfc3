#pragma once

#include "performance/transitions/TransitionPlan.h"

/** The RISE phrase fills: above the neutral amount, short snare fills into the bar lines of
    a musical phrase cadence, more often the higher the RISE level, inside an eight-bar budget
    that counts the fills already planned. The capture worker's thread. */
namespace quellmarks::live
{

/** Adds the fills and one RiseDecision per two-bar candidate to a plan the standard walk has
    just filled, then sorts its transitions by landing; does nothing under the historical
    policy 0. Throws std::invalid_argument: the RISE level refusal; "RISE phrase fills
    require phrase policy v1 or v2" for the musical cadence, which has its own planner;
    "RISE PhraseFillsV1 requires typed-v1, separated-v1 and sampler 2"; "Unsupported
    generation sampler configuration"; "RISE already planned". */
void planRiseFills (TransitionPlan& plan);

} // namespace quellmarks::live
