#pragma once

// The plan report's run with the CSV goldens' events expressed over two bars: a whole
// OfflinePerformance that the real MIDI and report writers accept. The events, owner rows
// and expression rows come from golden/make_csv_goldens.py.

#include "PlanReportFixture.h"
#include "performance/OfflinePerformance.h"
#include "performance/reports/golden/CsvGoldens.h"

#include <iterator>

namespace quellmarks::live::test
{

/** The plan report's run with the golden events expressed over two bars, or with none. */
inline OfflinePerformance outputRecords (bool withEvents)
{
    OfflinePerformance run;
    run.foundationFingerprint = 0xFEDCBA9876543210ull;
    run.transitionPlan = test::reportRunTransitionPlan();
    run.songPlan = run.transitionPlan.songPlan;
    run.trackModel = test::reportTrackModel (run.songPlan);
    run.expression = test::reportExpression (run.transitionPlan);

    auto& e = run.expression;
    e.basis.musicalEnd = e.expressed.musicalEnd = csvgoldens::end;
    if (!withEvents)
        return run;

    for (size_t i = 0; i < std::size (csvgoldens::events); ++i)
    {
        const auto& g = csvgoldens::events[i];
        const auto& o = csvgoldens::owners[i];
        const auto& r = csvgoldens::rows[i];

        const PerformanceEvent expressed{g.id,      g.instrument, g.articulation, g.role,
                                         g.nominal, g.onset,      g.duration,     g.velocity};
        auto basis = expressed;
        basis.onset = basis.nominal;
        basis.velocity = r.basisVelocity;

        e.expressed.events.push_back (expressed);
        e.basis.events.push_back (basis);
        e.basis.owners.push_back ({g.id, o.section, o.phrase, o.group, o.bar, o.optionalHat});
        e.rows.push_back ({g.id, r.basisVelocity, r.velocity, r.velocityReason, r.commonUs, r.instrumentUs,
                           r.requestedOffset, r.appliedOffset, r.spanStart, r.spanEnd, r.spanStartReason,
                           r.spanEndReason, r.boundaryConstraint, r.localDivisor, r.landingAnchor, r.repetitionAnchor,
                           r.timingReason});
    }
    return run;
}

} // namespace quellmarks::live::test
