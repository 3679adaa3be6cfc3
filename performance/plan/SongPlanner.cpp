/*
 * Builds a SongPlan from a bound TrackModel in a fixed order: refuse anything but an adapter-v2
 * straight 4/4 request, make silence canonical, place the host grid, note the rule assumptions and
 * rewrite the request head. It then plans sections with their motif groups, chooses group
 * backbones, requires every gap to be silence, plans phrases and bars, and keys the result. The
 * plan is the shared state, and later steps read the grid, silence, sections and groups that
 * earlier steps stored. Conditions here refuse through requirePlanCondition, and the finished plan
 * must also pass validateSongPlan, whose stages check these same steps.
 */
#include "SongPlanner.h"

#include "HostGrid.h"
#include "PerformanceKeys.h"
#include "PlanRules.h"
#include "SongPlanValidator.h"
#include "TimeRanges.h"
#include "analysis/AnalysisMetadata.h"
#include "analysis/BarContextPlan.h"
#include "analysis/TrackModel.h"
#include "performance/EventContract.h"

#include <limits>
#include <optional>
#include <span>
#include <string>

namespace quellmarks::live
{

namespace
{
void requireStraightFourFour (const TrackModel& model)
{
    const auto& head = model.request;
    requirePlanCondition (model.meterRenderable && head.numerator == 4 && head.denominator == 4 && head.feel == 0,
                          "planner requires explicit straight 4/4");
}

/** The explicit silences, and the selected end past the analysis as silence of its own. */
std::vector<TimeRange> plannedSilence (SongPlan& plan, const PlannerOptions& options)
{
    // The explicit silences are first refused or made canonical against the musical end.
    auto silence = normalizeSilenceRanges (options.silences, plan.musicalEnd);
    const auto analysed = plan.request.analysisDuration;

    // An analysis shorter than the song adds its own tail: with analysis 900, end 1000 and
    // explicit [800,950), merging gives [800,1000).
    if (analysed < plan.musicalEnd)
    {
        silence.push_back ({analysed, plan.musicalEnd});
        sortAndMergeRanges (silence);
        plan.diagnostics.emplace_back ("selected tail beyond analysis is explicitly planned silence");
    }

    return silence;
}

void placeGrid (SongPlan& plan, const TrackModel& model)
{
    const auto& head = plan.request;
    const auto& timing = model.timing;

    // Known alignment with an observed last bar start places the grid from the host; every other
    // case takes the capture-relative fallback.
    if (head.known != 0 && timing.lastBarStartPpq.has_value())
    {
        // Observation policy 3 or 4 and a first-sample position equal to the request's start are
        // required.
        const bool firstSampleObserved = (timing.observationPolicy == 3 || timing.observationPolicy == 4) &&
                                         timing.firstSamplePpq.has_value() && *timing.firstSamplePpq == head.startPpq;
        requirePlanCondition (firstSampleObserved,
                              "known alignment requires matching first-sample capture observation");

        const auto r = head.startPpq;
        const auto s = *timing.lastBarStartPpq;
        // The bound on s keeps s + one bar representable.
        requirePlanCondition (s <= std::numeric_limits<int64_t>::max() - hostBarLength && s <= r &&
                                  r < s + hostBarLength,
                              "invalid last-bar alignment");

        // r lies in [s, s + bar), so the phase is below one bar: s = 960 and r = 1000 give phase
        // 40 when a bar is longer than 40.
        plan.gridPhase = r - s;
        plan.gridSource = head.positionSource;
        return;
    }

    // gridPolicy must already be copied from the options, which buildSongPlan does before this
    // call; gridPhase is not set here, and the validator requires 0 for source 2.
    requirePlanCondition (plan.gridPolicy == 1,
                          "host bar phase unknown; explicit capture-relative fallback permission required");
    plan.gridSource = 2;
    plan.diagnostics.emplace_back (
        "capture-relative grid fallback: phase 0 is a generation policy, not an observed host downbeat");
}

void noteRuleAssumptions (SongPlan& plan, const TrackModel& model)
{
    auto& notes = plan.diagnostics;

    if (!model.analysisGridMatchesHost)
        notes.emplace_back ("source analysis windows remain capture-relative/nominal; no host-aligned feature "
                            "realignment");

    notes.emplace_back ("structure, clusters and confidence are rule hints, not musical truth or calibrated "
                        "probabilities");

    // The remaining notes apply only under analysis policy 1.
    if (plan.request.analysisPolicy != 1)
        return;

    notes.emplace_back ("same-type motif reuse is an explicit rule assumption, not measured similarity");

    switch (plan.analysisMetadata.clusterSemantics)
    {
        case 0:
            notes.emplace_back ("source cluster semantics unknown: equality is not similarity evidence");
            break;
        case 1:
            notes.emplace_back (
                "source cluster is SegmentOrdinal: raw segment identity retained, equality is not similarity evidence");
            break;
        default:
            notes.emplace_back ("source explicitly declares reusable similarity hints; guarded reuse remains "
                                "provisional");
            break;
    }
}

/** The analysis section at the same bars and of the same type, typed as the plan types its
    own sections; none when the model carries no analysis. */
std::optional<int32_t> clusterHint (const TrackModel& model, const PlannedSection& row)
{
    if (!model.analysisResult.has_value())
        return std::nullopt;

    for (const auto& hint : model.analysisResult->segments)
    {
        if (hint.start != row.startBar || hint.end != row.endBar)
            continue;

        // The label goes through a temporary PlanSection so that it is typed by the same rule as
        // the plan's own rows.
        PlanSection typed;
        typed.type = normalizeSectionLabel (hint.type);

        if (sectionTypeOf (typed) != row.type)
            continue;

        // The first segment with matching bars and type decides; a negative cluster there means no
        // hint, and the search stops.
        if (hint.cluster < 0)
            return std::nullopt;

        return hint.cluster;
    }

    return std::nullopt;
}

const char* reuseReason (SectionRelation relation, bool typedAnalysis)
{
    if (relation == SectionRelation::sameType)
        return typedAnalysis ? "same-type reuse is an explicit rule assumption, not measured similarity"
                             : "provisional reuse from repeated section type";

    // Any relation other than sameType is a cluster relation.
    return typedAnalysis ? "declared reusable similarity hint with confidence/distance guards; not musical proof"
                         : "provisional reuse from cluster hint, heuristic confidence >= .50 and intensity distance "
                           "<= .25";
}

void joinMotifGroup (SongPlan& plan, PlannedSection& row)
{
    // The row is not yet in plan.sections, so only earlier rows can be related.
    const auto related = firstRelatedSection (plan.sections, row, allowsClusterReuse (plan));

    if (related.section != nullptr)
    {
        row.group = related.section->group;
        row.reason = reuseReason (related.relation, plan.request.analysisPolicy == 1);
    }
    else
    {
        MotifGroup group;
        // Ids count from 1 in creation order, which checkGroups requires.
        group.id = plan.groups.size() + 1;
        group.reason = "new motif group: no supported prior relation";
        plan.groups.push_back (group);

        row.group = group.id;
        row.reason = "new group; source hints do not establish prior relation";
    }

    // Ids count from 1 in list order, so the group is at id - 1.
    plan.groups[row.group - 1].sections.push_back (row.id);
}

void planSections (SongPlan& plan, const TrackModel& model)
{
    // Cluster hints are read only with an analysis result and without structure fallback.
    const bool hinted = model.analysisResult.has_value() && !plan.structureFallback;

    for (size_t i = 0; i < model.plan.sections.size(); ++i)
    {
        const auto& source = model.plan.sections[i];
        requirePlanCondition (0 <= source.start && source.start < source.end, "invalid source section indices");
        requirePlanCondition (isHeuristicScore (source.intensity) && isHeuristicScore (source.confidence),
                              "invalid section intensity/confidence");

        const auto window =
            sourceSectionWindow (source.start, source.end, plan.musicalEnd, plan.request.analysisDuration);

        // Past the end or the analysis: no row, and the later ids stay source index + 1.
        if (window.start >= window.end)
            continue;

        // Overlap is checked against the last row kept, not the last source section.
        requirePlanCondition (plan.sections.empty() || window.start >= plan.sections.back().window.end,
                              "source sections overlap");

        PlannedSection row;
        row.id = i + 1;
        row.sourceIndex = static_cast<int32_t> (i);
        row.startBar = source.start;
        row.endBar = source.end;
        row.type = sectionTypeOf (source);
        row.intensity = source.intensity;
        row.confidence = source.confidence;
        row.window = window;

        if (hinted)
            row.cluster = clusterHint (model, row);

        // Uses the same rule and inputs as checkSectionBasics.
        row.denseHat = isDenseHatSection (row.intensity, row.confidence, plan.structureFallback);
        joinMotifGroup (plan, row);
        plan.sections.push_back (std::move (row));
    }
}

void chooseGroupBackbones (SongPlan& plan)
{
    for (auto& group : plan.groups)
    {
        // groupBackbone reads the planned sections, so this runs after planSections.
        group.grooveId = groupBackbone (plan, group.id);

        if (group.id == 1)
            group.reason += "; identity selects main backbone";
        else if (isUncertainGroup (plan, group.id))
            group.reason += "; uncertain group retains main backbone";
        else
            group.reason += "; identity selects stable group backbone";
    }
}

void requireClassifiedGaps (const SongPlan& plan)
{
    // Gaps are measured from time 0, so silence must cover any space before the first section.
    int64_t cursor = 0;

    for (const auto& row : plan.sections)
    {
        if (cursor < row.window.start)
            requirePlanCondition (isCoveredBySilence ({cursor, row.window.start}, plan.silence),
                                  "unclassified source gap requires explicit planned silence");

        cursor = row.window.end;
    }

    if (cursor < plan.musicalEnd)
        requirePlanCondition (isCoveredBySilence ({cursor, plan.musicalEnd}, plan.silence),
                              "unclassified source tail requires explicit planned silence");
}

} // namespace

// Sorts, refuses bad or overlapping ranges, and joins touching ones: [10,20) and [0,10) become
// [0,20).
std::vector<TimeRange> normalizeSilenceRanges (std::vector<TimeRange> ranges, int64_t end)
{
    sortByStartThenEnd (ranges);
    std::vector<TimeRange> canonical;

    for (const auto& range : ranges)
    {
        requirePlanCondition (0 <= range.start && range.start < range.end && range.end <= end,
                              "invalid explicit silence range");

        if (!canonical.empty())
            requirePlanCondition (range.start >= canonical.back().end, "overlapping explicit silence ranges");

        if (!canonical.empty() && range.start == canonical.back().end)
            canonical.back().end = range.end;
        else
            canonical.push_back (range);
    }

    return canonical;
}

SongPlan buildSongPlan (const TrackModel& model, const PlannerOptions& options)
{
    // The input must be an adapter v2 request with no performance policy yet; the head is
    // rewritten to policy 3 below.
    requirePlanCondition (model.request.keyPolicy == 2 && model.request.performancePolicy == 0,
                          "planner requires an adapter v2 request");
    requirePlanCondition (options.gridPolicy <= 1, "unknown grid policy");
    requireStraightFourFour (model);

    SongPlan plan;
    plan.request = model.request;
    plan.musicalEnd = model.musicalEnd;
    plan.analysisMetadata = model.analysisMetadata;

    if (plan.request.analysisPolicy == 1)
        requirePlanCondition (analysisMetadataFingerprint (plan.analysisMetadata) ==
                                  plan.request.analysisMetadataFingerprint,
                              "Analysis metadata changed after binding");

    plan.gridPolicy = options.gridPolicy;
    plan.structureFallback = model.structureFallback;

    // The request contract is checked before anything is derived from the request.
    requirePlanCondition (validatePerformance (plan.request, plan.musicalEnd, {}, contractOptions).empty(),
                          "invalid adapter request/end for musical planning");

    // plannedSilence and placeGrid add diagnostics, and placeGrid needs the gridPolicy copied
    // above.
    plan.silence = plannedSilence (plan, options);
    placeGrid (plan, model);
    noteRuleAssumptions (plan, model);

    auto& head = plan.request;
    head.keyPolicy = 3;
    head.engineVersion = 2;
    // The policy fingerprint is computed from the grid policy and the canonical silence, so it
    // must follow plannedSilence.
    head.performancePolicy = performancePolicyFingerprint (plan.gridPolicy, plan.silence, 0);

    plan.mainGrooveId = mainBackbone (plan);
    planSections (plan, model);
    chooseGroupBackbones (plan);
    requireClassifiedGaps (plan);
    planPhrases (plan);
    planBars (plan);

    // The key is taken last so that it covers every planned part.
    plan.structuralFingerprint = songPlanKey (plan);
    // The validator must accept what the planner built; otherwise the plan is refused.
    requirePlanCondition (validateSongPlan (plan).empty(), "constructed song plan failed validation");
    return plan;
}

} // namespace quellmarks::live
