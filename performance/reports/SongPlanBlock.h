#pragma once

#include "performance/DrumPerformance.h"
#include "performance/plan/SongPlan.h"

#include <juce_core/juce_core.h>

#include <string>

/** The whole-song plan as the plan report writes it under "basis"."foundation": the request
    the plan answers, the grid, the rows, the planned silence, the planner's notes, the groove
    materialiser's decisions, the quiet orchestration and the SPACE response. The worker's
    thread; the records are only read. */
namespace quellmarks::live
{

/** Of the groove only its decision log is read. The request keys are computed first, so
    their refusal ends the block before anything is built; those of the metadata and the
    control response encoders pass through. */
juce::var buildSongPlanCaseJson (const std::string& caseName, const SongPlan& plan, const DrumPerformance& groove);

/** The text a SPACE bar decision is reported with; it is chosen by the flags, not stored. */
const char* controlBarDecisionReason (const ControlBarDecision& decision);

} // namespace quellmarks::live
