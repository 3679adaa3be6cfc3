#pragma once

namespace quellmarks::live
{

/** The three analysis controls that steer section labelling, each on the 0..10 scale:
    the first three effective analysis controls (SPACE, RISE, IMPACT). */
struct AnalysisSensitivities
{
    float breakSensitivity = 5.0f;
    float buildSensitivity = 5.0f;
    float dropSensitivity = 5.0f;
};

} // namespace quellmarks::live
