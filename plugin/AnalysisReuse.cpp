/*
 * Forms the control values an analysis runs with and tells whether a kept analysis was made with
 * the same settings, so a regeneration can skip a new analysis.
 */
#include "plugin/AnalysisReuse.h"

#include "plugin/LiveBetaWorker.h"

namespace quellmarks::beta
{

live::ControlValues formAnalysisControls (const LiveBetaRequest& request, const live::OfflineAnalysisInput* kept)
{
    using namespace live;
    constexpr float neutral = 5.0f;

    auto controls = request.controls;

    if (kept != nullptr)
    {
        controls[fillStyleControl] = kept->analysisControls[fillStyleControl];
        controls[timingControl] = kept->analysisControls[timingControl];
    }
    else
    {
        // Bit 2 of the mask covers FILL STYLE and bit 1 covers TIMING; an unmasked control keeps
        // the request's value.
        if ((request.controlMask & 2) != 0)
            controls[fillStyleControl] = neutral;
        if ((request.controlMask & 1) != 0)
            controls[timingControl] = neutral;
    }

    if (request.fillUse == 1)
        controls[fillsControl] = kept != nullptr ? kept->analysisControls[fillsControl] : neutral;

    return controls;
}

bool canReuseAnalysis (const live::OfflineAnalysisInput& kept, uint8_t responseMask, uint8_t controlMapping,
                       const live::ControlValues& analysisControls)
{
    if (kept.analysisResponseMask != responseMask || kept.controlMapping != controlMapping)
        return false;

    // Values are compared one by one with ==, so a NaN on either side fails and -0.0 matches 0.0.
    for (size_t i = 0; i < analysisControls.size(); ++i)
        if (!(kept.analysisControls[i] == analysisControls[i]))
            return false;

    return true;
}

} // namespace quellmarks::beta
