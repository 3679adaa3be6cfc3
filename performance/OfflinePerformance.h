#pragma once

#include "analysis/Cancellation.h"
#include "analysis/FoundationEvidence.h"
#include "analysis/TrackModel.h"
#include "performance/PerformanceRequest.h"
#include "performance/expression/ExpressionResult.h"
#include "performance/plan/PlannerOptions.h"
#include "performance/plan/SongPlan.h"
#include "performance/transitions/TransitionPlan.h"

#include <cstdint>

/** The performance stage: one call per request on the capture worker thread, from one
    analysis and the request's settings to everything the MIDI and report writers read. It
    holds no state between calls and takes no lock; the analysis is only read. */
namespace quellmarks::live
{
class OfflineAnalysis;

/** One performance result; shared read-only once the worker has it. */
struct OfflinePerformance
{
    uint64_t foundationFingerprint = 0; // of the analysis invocation the typed-analysis byte names
    TrackModel trackModel;              // the request bound to the analysis, with the selected end
    SongPlan songPlan;
    TransitionPlan transitionPlan;
    ExpressionResult expression;
};

/** What the entry steps hand on to planning: the result so far (fingerprint and bound
    track model), the measured foundation evidence with the tempo and anchor it was measured
    at, and the planner's options. */
struct PerformanceEntry
{
    OfflinePerformance result;
    FoundationEvidence evidence;
    uint32_t milliBpm = 0;
    int64_t anchorOffset = 0; // the first sample's position inside its host bar
    PlannerOptions plannerOptions;
};

/** The entry steps: cancel checkpoint, policy gate, foundation fingerprint, foundation
    evidence, musical end, binding, the planner's silences and grid permission. Throws
    quellmarks::WorkCancelled, std::invalid_argument for the gate and an empty analysis
    handle, and whatever the evidence measurement and the binding refuse. */
PerformanceEntry enterPerformanceStage (const OfflineAnalysis& analysis, const PerformanceRequest& request,
                                        const CancellationPredicate& isCancelled);

/** The explicit silences followed by the evidence's silences cut at the musical end (a
    range left empty by the cut is dropped); when the evidence has silences, the whole list
    sorted and joined where ranges touch or overlap. */
std::vector<TimeRange> plannerSilences (const std::vector<TimeRange>& explicitSilences,
                                        const std::vector<TimeRange>& evidenceSilences, int64_t musicalEnd);

/** The request's transition options with the RISE response filled in from the control
    response when its RISE bit is set: version 1 at the response's rise amount. */
TransitionOptions performanceTransitionOptions (const PerformanceRequest& request);

/** The steps after the song plan and the last measurement of the capture: the measured
    evidence goes into the plan for the foundation decisions, then the keys, quiet
    orchestration, the control response, the transitions and the expression, with the cancel
    checkpoints before the transitions, before the expression and at the end. `planned` is
    the result with its song plan. Reads no audio. */
OfflinePerformance completePerformance (OfflinePerformance planned, FoundationEvidence measured,
                                        const PerformanceRequest& request, const CancellationPredicate& isCancelled);

/** The whole stage: the entry steps, the song plan, the continuity measurement under rhythm
    policy 3, then completePerformance. Throws quellmarks::WorkCancelled and every refusal of
    the steps, unchanged; never returns a partial performance. */
OfflinePerformance performOffline (const OfflineAnalysis& analysis, const PerformanceRequest& request,
                                   const CancellationPredicate& isCancelled);

} // namespace quellmarks::live
