/*
 * Turns the space control of a ControlResponse into one decision per host bar and, above neutral,
 * into audible groove holds. decideControlBars clears both lists and refills them from plan.bars,
 * the grid phase, section intensity and the foundation's continuity windows. applyControlResponse
 * also rekeys the plan, while the validator calls decideControlBars alone on a copy.
 * encodeControlBarPlan writes the response, decisions and holds as bytes so two plans can be
 * compared exactly.
 */
#include "SpaceBarPlan.h"

#include "ControlResponsePolicy.h"
#include "HostGrid.h"
#include "PerformanceKeys.h"
#include "SongPlan.h"
#include "analysis/RequireOrThrow.h"
#include "analysis/SeededChoice.h"

#include <algorithm>

namespace quellmarks::live
{

namespace
{
namespace policy = controlResponsePolicy;

// A cell is two host bars; a period holds periodBars / 2 cells.
constexpr int64_t cellBars = 2;
constexpr int64_t cellLength = cellBars * hostBarLength;
constexpr int64_t cellsPerPeriod = policy::periodBars / cellBars;

/** Rounds toward minus infinity, so a bar before the grid's first line still gets a cell. */
constexpr int64_t floorDivide (int64_t a, int64_t b) noexcept
{
    // For a positive divisor: -1 / 4 gives -1 and 7 / 4 gives 1, where plain division would give 0
    // for -1.
    return a / b - (a % b < 0 ? 1 : 0);
}

constexpr int64_t floorModulo (int64_t a, int64_t b) noexcept
{
    // For a positive divisor the result lies in [0, b): -1 modulo 4 gives 3.
    return a - floorDivide (a, b) * b;
}

void requireBindableHead (const SongPlan& plan)
{
    // Requires identity policy 1 and a configuration version other than 1 before the sampler
    // policy is checked.
    requireOrThrow (plan.request.identityPolicy == 1 && plan.request.configurationVersion != 1,
                    "Control response requires separated-v1 and sampler2");
    requireSamplerPolicy (plan.request);
}

ControlBarDecision decideBar (const SongPlan& plan, const PlannedBar& bar, int64_t space)
{
    // k counts bars from the grid's first bar line: with phase 100, the bar at origin -100 has k =
    // 0.
    const auto k = floorDivide (plan.gridPhase + bar.origin, hostBarLength);
    const auto cell = floorDivide (k, cellBars);
    // The cell's start converted back to capture time, so intensity is measured over the whole
    // two-bar cell.
    const auto cellStart = cell * cellLength - plan.gridPhase;
    const int64_t d = sectionIntensityPermille (plan, cellStart, cellStart + cellLength);

    ControlBarDecision decision;
    decision.window = bar.coverage;

    // Below neutral a bar may get a break; the threshold rises with intensity and adds a fixed
    // offset for the cell's place in the period.
    if (space < policy::neutral)
    {
        const auto offset = policy::breakOffsets[static_cast<size_t> (floorModulo (cell, cellsPerPeriod))];
        const auto threshold = policy::breakIntensityWeight * d / policy::fullScale + policy::breakBase + offset;
        const auto opensPeriod = floorModulo (k, policy::periodBars) == 0;
        decision.threshold = static_cast<uint16_t> (threshold);
        // A lower space raises fullScale - 2 * space; the first bar of a period takes a break only
        // when the cell's intensity is below the ceiling.
        decision.addBreak =
            (!opensPeriod || d < policy::breakIntensityCeiling) && policy::fullScale - 2 * space >= threshold;
    }
    else
    {
        // Above neutral the release threshold falls as intensity rises, so busy cells release
        // quiet at a smaller space.
        const auto threshold = policy::releaseBase + (policy::releaseIntensityWeight * policy::fullScale -
                                                      policy::releaseIntensityWeight * d) /
                                                         policy::fullScale;
        decision.threshold = static_cast<uint16_t> (threshold);
        decision.releaseQuiet = 2 * space - policy::fullScale >= threshold;
    }

    return decision;
}

/** Holds need a host grid, a measured tempo and metre and a real structure to stand on. */
bool mayHoldGroove (const SongPlan& plan)
{
    return !plan.structureFallback && plan.gridSource != 2 && plan.request.tempoSource != 2 &&
           plan.analysisMetadata.meterSource != 2;
}

bool holdsGrooveAt (const SongPlan& plan, const ContinuityWindow& window, int64_t holdLevel)
{
    const auto t = window.window.start;
    const auto decision = plan.controlBarDecisionAt (t);

    // A hold needs a release decision at the window's start, an established window, a nonzero
    // reference and a minimum full RMS.
    if (!decision.has_value() || !decision->releaseQuiet || !window.established || window.referenceFull == 0 ||
        window.fullRms < policy::holdMinimumFullRms)
        return false;

    // Compares percentages without dividing: at hold level 80 and reference 1000, fullRms must be
    // at least 800.
    if (uint64_t{window.fullRms} * 100 < static_cast<uint64_t> (holdLevel) * uint64_t{window.referenceFull})
        return false;

    const auto* section = plan.sectionHolding (t);
    // The section holding the window's start must have confidence of at least 0.5.
    return section != nullptr && section->confidence >= 0.5f;
}

std::vector<TimeRange> audibleGrooveHolds (const SongPlan& plan, uint16_t space)
{
    const auto holdLevel = spaceHoldLevelPercent (space);
    std::vector<TimeRange> holds;

    for (const auto& window : plan.foundation.continuity)
    {
        if (!holdsGrooveAt (plan, window, holdLevel))
            continue;

        const TimeRange hold{window.window.start, std::min (plan.musicalEnd, window.window.end)};

        // Holds clipped to empty, or overlapping any planned silence, are dropped whole.
        if (hold.end <= hold.start ||
            std::any_of (plan.silence.begin(), plan.silence.end(),
                         [&] (const TimeRange& silence) { return rangesOverlap (silence, hold); }))
            continue;

        // A hold that starts where the last one ends is joined to it.
        if (!holds.empty() && holds.back().end == hold.start)
            holds.back().end = hold.end;
        else
            holds.push_back (hold);
    }

    return holds;
}
} // namespace

int64_t spaceHoldLevelPercent (uint16_t space)
{
    const auto s = static_cast<int64_t> (space);
    // Linear in space; at neutral the two slope terms cancel and the level is holdPercentBase.
    return policy::holdPercentBase +
           (policy::holdSlopeNumerator * policy::neutral - policy::holdSlopeNumerator * s) / policy::holdSlopeDivisor;
}

void applyControlResponse (SongPlan& plan, const ControlResponse& response)
{
    detail::decideControlBars (plan, response);
    rekeySongPlan (plan);
}

void detail::decideControlBars (SongPlan& plan, const ControlResponse& response)
{
    checkControlResponseBinding (response);

    // Only a response with a nonzero mask requires a bindable head.
    if (response.mask != 0)
        requireBindableHead (plan);

    // Both lists are cleared first, so a masked-out or neutral space leaves them empty.
    plan.controlResponse = response;
    plan.barDecisions.clear();
    plan.audibleGrooveHolds.clear();

    const auto space = static_cast<int64_t> (response.space);

    // Decisions exist only with the space bit set and space away from neutral, one per bar in bar
    // order.
    if ((response.mask & controlResponseBit::space) != 0 && space != policy::neutral)
    {
        plan.barDecisions.reserve (plan.bars.size());

        for (const auto& bar : plan.bars)
            plan.barDecisions.push_back (decideBar (plan, bar, space));

        if (space > policy::neutral && mayHoldGroove (plan))
            plan.audibleGrooveHolds = audibleGrooveHolds (plan, response.space);
    }
}

CanonicalBytes encodeControlBarPlan (const SongPlan& plan)
{
    auto bytes = encodeControlResponsePolicy (plan.controlResponse);

    // When the response policy encodes to no bytes, no bar plan is appended.
    if (bytes.empty())
        return bytes;

    // After the tag come the decision count, each decision's window and three words, then the
    // holds.
    appendLengthPrefixedString (bytes, "live-control-bar-plan-v1");
    appendU64Le (bytes, plan.barDecisions.size());

    for (const auto& decision : plan.barDecisions)
    {
        appendTimeRange (bytes, decision.window);
        appendWords (bytes, {decision.threshold, decision.addBreak, decision.releaseQuiet});
    }

    appendTimeRanges (bytes, plan.audibleGrooveHolds);
    return bytes;
}

} // namespace quellmarks::live
