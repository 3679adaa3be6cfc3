#pragma once

// The plan records the plan report tests read: the sixteen-bar fixture plan of the key
// tests under the control response {7, 750, 300, 900}, and a groove whose decision log is
// all the song plan block reads of it. Mirrored in golden/make_report_goldens.py.

#include "performance/DrumPerformance.h"
#include "performance/plan/KeysFixture.h"
#include "performance/plan/SpaceBarPlan.h"

namespace quellmarks::live::test
{

inline constexpr ControlResponse reportResponse{7, 750, 300, 900};

inline SongPlan reportSongPlan()
{
    auto plan = keysFixturePlan();
    applyControlResponse (plan, reportResponse);
    return plan;
}

inline DrumPerformance reportGroove (const SongPlan& plan)
{
    DrumPerformance groove;
    groove.request = plan.request;
    groove.musicalEnd = plan.musicalEnd;
    groove.decisions = {{1 * 256 + 1, -1'000'000, 1, "foundation-v1: ordinary kick withheld"},
                        {9 * 256 + 33, 31'000'000, 2, "quiet orchestration: snare omitted"}};
    return groove;
}

} // namespace quellmarks::live::test
