/*
 * Tells whether any planned fill lands on an event: the event must start that fill's landing bar
 * and be its recorded kick or hi-hat, or a crash 1 when the fill lands with a crash.
 */
#include "TransitionPlan.h"

#include "performance/DrumPerformance.h"
#include "performance/DrumVocabulary.h"

#include <algorithm>

namespace quellmarks::live
{

bool TransitionPlan::isLandingAnchor (const PerformanceEvent& event) const
{
    return std::ranges::any_of (transitions,
                                [&] (const PlannedTransition& t)
                                {
                                    if (t.landingBar.start != event.nominal)
                                        return false;

                                    return event.id == t.kick || event.id == t.hat ||
                                           (t.crash && event.instrument == instrument::crash1);
                                });
}

} // namespace quellmarks::live
