/*
 * Builds the transition plan for the fill-amount policy. It plans the neutral baseline, ranks its
 * fills and keeps a prefix that grows with the amount. It then asks the musical cadence for
 * further qualified fills that clash with no baseline fill, and keeps a prefix of those once the
 * amount passes neutral. Every candidate, kept or refused, gets a row in fillUseDecisions. Off
 * neutral, the older decision lists are rewritten to match what was kept; the plan is then sorted,
 * given its request head and fingerprinted.
 */
#include "TransitionPlanning.h"

#include "CadenceFills.h"
#include "FillRules.h"
#include "TransitionOrdering.h"
#include "analysis/SeededChoice.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace quellmarks::live
{

namespace
{
constexpr std::string_view returnReasonPrefix = "return-v2:";

const char* const retainedReason = "beta006 fill retained; fixed return/section/periodic priority";
const char* const droppedReason = "FILLS OFF/reduced amount; ordinary groove rematerialized, fill-owned crash removed";
const char* const spacingReason = "neutral/prefix selection preserved; overlap or two-bar minimum spacing";
const char* const budgetReason = "maximum four total fills per anchored eight bars";
const char* const addedReason =
    "additional qualified opportunity; neutral set retained; unchanged figure/gate/velocity";
const char* const awaitingReason = "qualified extension awaits its fixed positive FILLS threshold";
const char* const selectionSuffix = "; FillUseV1 selection applies";
const char* const qualifiedSelectionReason = "FillUseV1 qualified selection";

/** The smallest amount that keeps the i-th of n ranked fills: ceil ((i + 1) x 500 / n). */
uint16_t prefixThreshold (size_t i, size_t n)
{
    // With n = 4 the thresholds are 503/4 = 125, 250, 375 and 2003/4 = 500, so the last ranked
    // fill needs exactly the neutral amount and the neutral amount keeps the whole baseline.
    return static_cast<uint16_t> ((i * neutralAmount + n + neutralAmount - 1) / n);
}

/** Under the older RISE policies no planner sets the kinds: ids and reasons tell them apart. */
void classifyBaseline (std::vector<PlannedTransition>& transitions)
{
    for (auto& t : transitions)
    {
        // Transitions matching neither test keep the kind they already carry.
        if (t.id >= periodicTransitionIdBase)
            t.kind = transitionKind::periodic;
        else if (t.reason.size() >= 10 && std::string_view{t.reason}.starts_with (returnReasonPrefix))
            t.kind = transitionKind::returnPickup;
    }
}

bool hasTransition (const std::vector<PlannedTransition>& transitions, uint8_t kind, auto&& matches)
{
    return std::any_of (transitions.begin(), transitions.end(),
                        [&] (const PlannedTransition& t) { return t.kind == kind && matches (t); });
}

/** The other decision lists follow the selection once the amount moved off neutral. */
void resyncDecisions (TransitionPlan& plan)
{
    const auto& kept = plan.transitions;

    for (auto& d : plan.decisions)
    {
        // Section rows match a kept section fill by phrase id; rise rows below match a kept
        // periodic fill by landing.
        d.selected = hasTransition (kept, transitionKind::section,
                                    [&d] (const PlannedTransition& t) { return t.id == d.phrase; });
        if (!d.selected)
            d.reason += selectionSuffix;
    }

    for (auto& r : plan.riseDecisions)
    {
        r.selected = hasTransition (kept, transitionKind::periodic,
                                    [&r] (const PlannedTransition& t) { return t.landing == r.boundary; });
        if (!r.selected)
            r.reason += selectionSuffix;
    }

    // Cadence rows are all cleared first; only under the musical cadence are they set again, one
    // per kept fill.
    for (auto& c : plan.cadenceDecisions)
        c.selected = false;

    if (plan.options.risePolicy != musicalCadencePolicy)
        return;

    for (const auto& t : kept)
    {
        // Several rows may share a boundary and kind; the first one speaks for the fill.
        const auto row =
            std::find_if (plan.cadenceDecisions.begin(), plan.cadenceDecisions.end(),
                          [&t] (const CadenceDecision& c) { return c.boundary == t.landing && c.kind == t.kind; });

        if (row == plan.cadenceDecisions.end())
        {
            // A kept fill with no cadence row gets a new row, marked qualified and selected.
            plan.cadenceDecisions.push_back ({t.landing, t.fillStart, t.kind, true, true, qualifiedSelectionReason});
            continue;
        }

        row->qualified = true;
        row->selected = true;
        row->fillStart = t.fillStart;
        row->reason = qualifiedSelectionReason;
    }
}
} // namespace

TransitionPlan applyFillUse (const SongPlan& songPlan, const TransitionOptions& options)
{
    encodeFillUsePolicy (options);

    if (options.fillUseVersion != 1)
        throw std::invalid_argument ("FillUse builder requires explicit AmountV1 activation");

    const auto& head = songPlan.request;
    if (head.identityPolicy != 1 || requireSamplerPolicy (head) != 2 || head.analysisPolicy != 1)
        throw std::invalid_argument ("FillUseV1 requires sampler2, separated-v1 and typed-v1");

    const auto amount = options.fillAmount;
    auto baselineOptions = options;
    // The baseline runs with fill use off at the neutral amount, so planTransitions returns the
    // full, unreduced set that the ranking cuts down.
    baselineOptions.fillUseVersion = 0;
    baselineOptions.fillAmount = neutralAmount;

    auto plan = planTransitions (songPlan, baselineOptions);

    // Under the musical cadence the planner already sets the kinds.
    if (baselineOptions.risePolicy != musicalCadencePolicy)
        classifyBaseline (plan.transitions);

    const auto baseline = std::move (plan.transitions);
    const auto ranked = sortByFillUsePriority (songPlan, baseline);
    // The caller's options replace the baseline ones, so the result records the real amount and
    // version.
    plan.options = options;
    plan.transitions.clear();

    for (size_t i = 0; i < ranked.size(); ++i)
    {
        const auto& t = ranked[i];
        const auto threshold = prefixThreshold (i, ranked.size());
        // Four ranked fills at amount 250 have thresholds 125, 250, 375 and 500, so the first two
        // are kept.
        const bool kept = amount >= threshold;

        if (kept)
            plan.transitions.push_back (t);

        // Every ranked baseline fill gets a row with its threshold, whether it is kept or dropped.
        plan.fillUseDecisions.push_back (
            {t.landing, t.fillStart, t.kind, true, true, kept, threshold, kept ? retainedReason : droppedReason});
    }

    // What the musical cadence would qualify on this song, off its cadence included.
    auto opportunityOptions = baselineOptions;
    opportunityOptions.risePolicy = musicalCadencePolicy;
    std::vector<PlannedTransition> opportunities;
    // This scratch plan is used only for its cadence rows and the opportunities it fills in.
    // Unqualified boundaries are logged with threshold zero and never selected.
    const auto scratch = planCadenceAndReturnFills (songPlan, opportunityOptions, &opportunities);

    for (const auto& c : scratch.cadenceDecisions)
        if (!c.qualified)
            plan.fillUseDecisions.push_back ({c.boundary, c.fillStart, c.kind, false, false, false, 0, c.reason});

    // Every baseline fill holds its place and its budget, kept or not.
    auto occupied = baseline;
    EightBarBudget windows{cadenceWindowOrigin (songPlan.gridPhase)};
    for (const auto& t : occupied)
        windows.add (t.landing);

    std::vector<PlannedTransition> accepted;

    for (auto& r : sortByFillUsePriority (songPlan, std::move (opportunities)))
    {
        // An opportunity with the same id, kind and landing as a baseline fill was already decided
        // by the ranking above.
        const bool inBaseline = std::any_of (baseline.begin(), baseline.end(),
                                             [&r] (const PlannedTransition& b)
                                             { return b.id == r.id && b.kind == r.kind && b.landing == r.landing; });
        if (inBaseline)
            continue;

        // Spacing is tested before the budget, so a candidate failing both is logged with the
        // spacing reason. The budget allows at most four fills per eight-bar window counted from
        // the cadence origin.
        const char* refusal = conflictsWithAny (occupied, r)                      ? spacingReason
                              : windows.countAt (r.landing) >= mostFillsPerWindow ? budgetReason
                                                                                  : nullptr;
        if (refusal != nullptr)
        {
            plan.fillUseDecisions.push_back ({r.landing, r.fillStart, r.kind, false, true, false, 0, refusal});
            continue;
        }

        // An accepted opportunity joins the occupied set and its window count, so lower-ranked
        // opportunities are tested against it too.
        occupied.push_back (r);
        windows.add (r.landing);
        accepted.push_back (std::move (r));
    }

    for (size_t j = 0; j < accepted.size(); ++j)
    {
        const auto& r = accepted[j];
        // These thresholds lie above neutral, at most 1000. With two accepted they are 750 and
        // 1000, so amount 750 adds only the first.
        const auto threshold = static_cast<uint16_t> (prefixThreshold (j, accepted.size()) + neutralAmount);
        const bool selected = amount >= threshold;

        plan.fillUseDecisions.push_back ({r.landing, r.fillStart, r.kind, false, true, selected, threshold,
                                          selected ? addedReason : awaitingReason});
        if (selected)
            plan.transitions.push_back (r);
    }

    // At neutral the decision lists stay as the baseline planner wrote them.
    if (amount != neutralAmount)
        resyncDecisions (plan);

    // Kept fills were appended in rank order and are put back into landing order here. The
    // fingerprint comes last so that it encodes the finished plan.
    sortByLanding (plan.transitions);
    plan.request = transitionRequestHead (songPlan, options);
    plan.structuralFingerprint = encodeTransitionPlan (plan);
    return plan;
}

} // namespace quellmarks::live
