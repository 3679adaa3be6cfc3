#pragma once

#include "analysis/ControlValues.h"
#include "analysis/OfflineAnalysisInput.h"

namespace quellmarks::beta
{
struct LiveBetaRequest;

/** The six controls the analysis sees. A control that acts on the performance in its
    current form (TIMING, FILL STYLE under the control mask, FILLS under fillUse 1) is
    neutral for a new capture and keeps its analysed value for a regeneration, so moving
    it never forces a new analysis. `kept` is the kept analysis's input, or null for a
    new capture. */
live::ControlValues formAnalysisControls (const LiveBetaRequest& request, const live::OfflineAnalysisInput* kept);

/** True when the kept analysis was made with exactly these settings (exact float
    equality; a NaN never matches). */
bool canReuseAnalysis (const live::OfflineAnalysisInput& kept, uint8_t responseMask, uint8_t controlMapping,
                       const live::ControlValues& analysisControls);

} // namespace quellmarks::beta
