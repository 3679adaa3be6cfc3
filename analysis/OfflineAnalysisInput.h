#pragma once

#include "analysis/CaptureContext.h"
#include "analysis/ControlValues.h"

#include <cstdint>

namespace quellmarks::live
{

/** What one analysis of a capture is made from, kept at the front of its data: the
    capture's context, then the controls the analysis sees and the settings that map them. */
struct OfflineAnalysisInput : CaptureContext
{
    ControlValues analysisControls = defaultControlValues;
    uint8_t controlMapping = 0;       // 1: the centred mapping
    uint8_t analysisResponseMask = 0; // bits 1 SPACE, 2 RISE, 4 IMPACT
};

} // namespace quellmarks::live
