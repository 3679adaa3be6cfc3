#pragma once

#include "performance/PerformanceRequest.h"

namespace quellmarks::beta
{
struct LiveBetaRequest;

/** The performance settings of a request. The controls are converted in a fixed order
    (SPACE and RISE mappings first, then the quantised amounts) so that the first
    refused value decides the error; the SPACE and RISE mappings are checked even when
    their responses replace them. Expects a fillUse of 0 or 1 (the job refuses others). */
live::PerformanceRequest buildPerformanceRequest (const LiveBetaRequest& request);

} // namespace quellmarks::beta
