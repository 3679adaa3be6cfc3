/*
 * Turns one analysis and one request into a performance through a fixed chain. The entry steps
 * measure foundation evidence and bind the request into a track model. buildSongPlan then plans
 * the song, continuity may be measured on the same evidence, and completePerformance refines the
 * plan and derives the transitions and expression from it. Results move by value from one
 * PerformanceEntry into one OfflinePerformance, and nothing is kept between calls. Cancellation is
 * checked at entry and after the costly steps, so a cancelled call throws instead of returning
 * part of a result.
 */
#include "OfflinePerformance.h"

#include "analysis/AnalysisBinding.h"
#include "analysis/FoundationContinuity.h"
#include "analysis/OfflineAnalysis.h"
#include "analysis/RequireOrThrow.h"
#include "performance/expression/ExpressionStage.h"
#include "performance/plan/ControlResponsePolicy.h"
#include "performance/plan/FoundationDecisions.h"
#include "performance/plan/PerformanceKeys.h"
#include "performance/plan/QuietOrchestration.h"
#include "performance/plan/SongPlanner.h"
#include "performance/plan/SpaceBarPlan.h"
#include "performance/plan/TimeRanges.h"
#include "performance/transitions/TransitionPlanning.h"

#include <algorithm>
#include <utility>

namespace quellmarks::live
{

namespace
{
// Used when the capture carries no tempo: the evidence is then measured at 128 BPM.
constexpr uint32_t fallbackMilliBpm = 128'000;

void requireExplicitPolicies (const PerformanceRequest& request)
{
    // With both rhythm and end policy 0 no audio foundation is used, so no sampler, identity or
    // analysis policy is demanded.
    if (request.rhythmPolicy == 0 && request.endPolicy == 0)
        return;

    requireOrThrow (request.samplerPolicy == 2 && request.identityPolicy == 1 && request.analysisPolicy == 1,
                    "Audio foundation/end policies require explicit sampler 2, separated-v1 and typed-v1");
}

/** The first sample's position after the last bar start, 0 without both. A difference that
    does not fit is passed on as -1, which the evidence measurement refuses. */
int64_t anchorOffsetOf (const OfflineAnalysisInput& input)
{
    if (!input.firstSamplePpq.has_value() || !input.lastBarStartPpq.has_value())
        return 0;

    int64_t offset = 0;
    // Example: positions 1,250,000 and 1,000,000 give an offset of 250,000; a difference that
    // overflows int64_t makes the builtin return true.
    if (__builtin_sub_overflow (*input.firstSamplePpq, *input.lastBarStartPpq, &offset))
        return -1;

    return offset;
}

/** A confirmed terminal silence ends the song at the detected end, or earlier where the
    caller asked for an earlier end. */
void selectMusicalEnd (PerformanceRequest& working, const FoundationEvidence& evidence)
{
    if (!evidence.terminalSilence)
        return;

    const auto detected = evidence.detectedEndMicroQn;
    // Example: detected 40,000,000 with a requested 32,000,000 ends at 32,000,000; with no
    // request, the detected end is used.
    working.requestedEnd = working.requestedEnd.has_value() ? std::min (detected, *working.requestedEnd) : detected;
}
} // namespace

std::vector<TimeRange> plannerSilences (const std::vector<TimeRange>& explicitSilences,
                                        const std::vector<TimeRange>& evidenceSilences, int64_t musicalEnd)
{
    auto silences = explicitSilences;

    for (const auto& range : evidenceSilences)
    {
        // Only the end is clipped. With musical end 15, range 10..20 becomes 10..15, and 16..20
        // becomes 16..15 and is dropped.
        const TimeRange clipped{range.start, std::min (range.end, musicalEnd)};

        if (clipped.end > clipped.start)
            silences.push_back (clipped);
    }

    // Without evidence the caller's own list reaches the planner as given, for it to judge.
    if (!evidenceSilences.empty())
        sortAndMergeRanges (silences);

    return silences;
}

PerformanceEntry enterPerformanceStage (const OfflineAnalysis& analysis, const PerformanceRequest& request,
                                        const CancellationPredicate& isCancelled)
{
    throwIfCancelled (isCancelled);
    // The policy check comes before any measurement, so an inconsistent request is refused without
    // reading audio.
    requireExplicitPolicies (request);

    PerformanceEntry entry;
    entry.result.foundationFingerprint = analysis.foundationFingerprint (request.analysisPolicy);
    // A copy, so the selected end reaches the binding while the caller's request keeps its own
    // end.
    auto working = request;

    const auto& data = analysis.data();
    const auto& input = data.input;
    entry.anchorOffset = anchorOffsetOf (input);
    entry.milliBpm = input.milliBpm.value_or (fallbackMilliBpm);
    entry.evidence = measureFoundationEvidence (data.pcm, entry.milliBpm, request.rhythmPolicy, request.endPolicy,
                                                isCancelled, entry.anchorOffset);

    // Must run before binding, so the bound track model carries the selected end.
    selectMusicalEnd (working, entry.evidence);

    entry.result.trackModel = bindGenerationRequest (analysis.modelView(), analysis.evidenceView(), working);
    const auto& model = entry.result.trackModel;

    // Cut at the bound model's end, which already reflects the end selected from the evidence.
    entry.plannerOptions.silences =
        plannerSilences (request.explicitSilences, entry.evidence.silences, model.musicalEnd);
    // Only a capture without host alignment may be planned on the capture-relative grid.
    entry.plannerOptions.gridPolicy = model.request.known != 0 ? 0 : 1;
    return entry;
}

TransitionOptions performanceTransitionOptions (const PerformanceRequest& request)
{
    auto options = request.transitionOptions;
    const auto& response = request.controlResponse;

    if ((response.mask & controlResponseBit::rise) != 0)
    {
        options.riseResponseVersion = 1;
        options.riseResponseAmount = response.rise;
    }

    return options;
}

OfflinePerformance completePerformance (OfflinePerformance planned, FoundationEvidence measured,
                                        const PerformanceRequest& request, const CancellationPredicate& isCancelled)
{
    auto& plan = planned.songPlan;
    // The measured evidence replaces the plan's foundation before decideFoundation and rekeying
    // read it.
    plan.foundation = std::move (measured);
    decideFoundation (plan);
    rekeySongPlan (plan);

    // Orchestration and the control response edit the plan before transitions are planned from it.
    applyQuietOrchestration (plan, request.orchestration.policy, request.orchestration.amount);
    applyControlResponse (plan, request.controlResponse);
    throwIfCancelled (isCancelled);

    planned.transitionPlan = planTransitions (plan, performanceTransitionOptions (request));
    throwIfCancelled (isCancelled);

    // Expression is computed from the transition plan, so it must follow transition planning.
    planned.expression = expressPerformance (planned.transitionPlan, request.expressionControls);
    throwIfCancelled (isCancelled);
    return planned;
}

OfflinePerformance performOffline (const OfflineAnalysis& analysis, const PerformanceRequest& request,
                                   const CancellationPredicate& isCancelled)
{
    auto entry = enterPerformanceStage (analysis, request, isCancelled);
    auto& result = entry.result;
    result.songPlan = buildSongPlan (result.trackModel, entry.plannerOptions);

    // Continuity is measured on the same capture, tempo and anchor as the evidence itself.
    if (request.rhythmPolicy == 3)
        measureFoundationContinuity (entry.evidence, analysis.data().pcm, entry.milliBpm, entry.anchorOffset,
                                     isCancelled);

    // The evidence is moved in after the continuity step, so whatever that step left in it reaches
    // the plan's foundation.
    return completePerformance (std::move (result), std::move (entry.evidence), request, isCancelled);
}

} // namespace quellmarks::live
