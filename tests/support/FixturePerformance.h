#pragma once

// A performance stage for the worker's real writers: the linked stages with `perform`
// replaced by one that returns the report tests' whole performance (OutputRecords.h),
// so that a job, a scan or the host stand-in writes real MIDI and report files without
// the planning pipeline.

#include "performance/OfflinePerformance.h"
#include "performance/reports/OutputRecords.h"
#include "plugin/GenerationStages.h"

#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace tambrelo::test
{

/** The output records for this request: its style and variant in every request head, and
    each velocity lowered by 3 per variant (never below 1), so that every variant's MIDI
    file differs from the others. */
inline quellmarks::live::OfflinePerformance fixturePerformance (const quellmarks::live::PerformanceRequest& request)
{
    auto run = quellmarks::live::test::outputRecords (true);

    for (auto* head :
         {&run.trackModel.request, &run.songPlan.request, &run.transitionPlan.request,
          &run.transitionPlan.songPlan.request, &run.expression.basis.request, &run.expression.expressed.request})
    {
        head->style = request.style;
        head->variant = request.variant;
    }

    const auto step = 3 * request.variant;
    const auto lowered = [step] (uint8_t velocity)
    { return static_cast<uint8_t> (velocity > step ? velocity - step : 1); };

    for (auto& event : run.expression.expressed.events)
        event.velocity = lowered (event.velocity);
    for (auto& row : run.expression.rows)
        row.velocity = lowered (row.velocity);
    return run;
}

/** The number of note-ons in the fixture's MIDI file. */
inline constexpr int fixtureNotes = static_cast<int> (std::size (quellmarks::live::csvgoldens::events));

/** The linked stages with the fixture performance, which also note each request. The
    performance keeps the rock/pop style whatever the request asks for. */
class FixtureStages
{
public:
    enum class Perform
    {
        fixture, // the fixture performance
        fails,   // throws std::runtime_error "performance failed"
        broken,  // an expression row whose event the MIDI file lacks: the real writers fail after the .mid
    };

    struct Log
    {
        std::mutex mutex;
        Perform perform = Perform::fixture;
        std::vector<quellmarks::live::PerformanceRequest> performed;
    };

    std::shared_ptr<Log> log = std::make_shared<Log>();

    void setPerform (Perform how) const
    {
        const std::lock_guard lock (log->mutex);
        log->perform = how;
    }

    std::vector<quellmarks::live::PerformanceRequest> performed() const
    {
        const std::lock_guard lock (log->mutex);
        return log->performed;
    }

    quellmarks::beta::GenerationStages stages() const
    {
        auto s = quellmarks::beta::GenerationStages::linked();
        s.perform = [shared = log] (const auto&, const quellmarks::live::PerformanceRequest& request, const auto&)
        {
            auto how = Perform::fixture;
            {
                const std::lock_guard lock (shared->mutex);
                shared->performed.push_back (request);
                how = shared->perform;
            }

            if (how == Perform::fails)
                throw std::runtime_error ("performance failed");

            // The writers validate the plan, whose backbone is the rock/pop one.
            auto asPlanned = request;
            asPlanned.style = 0;
            auto run = fixturePerformance (asPlanned);
            if (how == Perform::broken)
                run.expression.rows.back().id = 0x5EED;
            return std::make_shared<quellmarks::live::OfflinePerformance> (std::move (run));
        };
        return s;
    }
};

} // namespace tambrelo::test
