/*
 * Plans periodic two-bar RISE fills on top of an existing transition plan. planRiseFills validates
 * the options and the request, then walks the bar lines two bars apart from the RISE window origin
 * up to the musical end. For each bar line, RisePass::decide asks declineReason for the first
 * refusal. It records a refused decision, or appends a fill together with a selected decision and
 * updates the spacing and the eight-bar budget. Fills already in the plan count toward the budget
 * and block RISE fills within two bars of them. Candidates are decided in time order, so each
 * later one sees the fills accepted before it.
 */
#include "RiseFills.h"

#include "FillRules.h"
#include "ShortFills.h"
#include "TransitionOrdering.h"
#include "analysis/SeededChoice.h"
#include "performance/plan/HostGrid.h"
#include "performance/plan/TimeRanges.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace quellmarks::live
{

namespace
{
constexpr int64_t twoBars = 2 * hostBarLength;
constexpr int64_t fourBars = 4 * hostBarLength;

const char* const phraseFillsRefusal = "RISE PhraseFillsV1 requires typed-v1, separated-v1 and sampler 2";

const char* const approachReason = "RISE phrase-v1: two-bar build/transition approach; short snare, existing "
                                   "landing, no crash";
const char* const cadenceReason = "RISE phrase-v1: musical phrase ending; short snare, existing landing, no crash";
const char* const exemptionSuffix = "; existing typed peak-only exemption, global score unchanged";

/** The spacing between RISE fills and the cadence step in bars, and the most fills (those
    already planned included) in one eight-bar window. */
struct RiseSchedule
{
    int64_t spacingBars = 0;
    size_t budget = 0;
    int64_t cadenceStep = 0;
};

// Level 1 gives spacing 8, budget 1 and cadence 8. Level 2 gives 4, 2 and 4. Every other level
// gives 2, 4 and 4.
constexpr RiseSchedule scheduleOf (uint8_t level) noexcept
{
    if (level == 1)
        return {8, 1, 8};
    if (level == 2)
        return {4, 2, 4};

    return {2, 4, 4};
}

/** Whether another section starts where this one ends, and how far that is from y. */
bool sectionChangeWithin (const SongPlan& plan, const PlannedSection& source, int64_t y, int64_t distance)
{
    // Only the first other section starting at f is checked. For example, with y two bars before f
    // and a distance of four bars, the function returns true.
    const auto f = source.window.end;

    for (const auto& s : plan.sections)
        if (s.id != source.id && s.window.start == f)
            return f - y <= distance;

    return false;
}

/** One two-bar candidate: the sections and phrases on either side of its bar line. The
    source side is the row that holds the instant before it. */
struct Candidate
{
    // k counts bars from the RISE origin and is always even; y is the bar line at origin plus k
    // bars.
    int64_t k = 0;
    int64_t y = 0;
    const PlannedSection* sourceSection = nullptr;
    const PlannedSection* targetSection = nullptr;
    const PlannedPhrase* sourcePhrase = nullptr;
    const PlannedPhrase* targetPhrase = nullptr;
};

struct RisePass
{
    TransitionPlan& plan;
    const SongPlan& song;
    uint8_t level = 0;
    RiseSchedule schedule;
    QualityGate claim;
    // Holds a copy of the fills planned before this pass, so RISE fills never block one another
    // through this list.
    std::vector<PlannedTransition> reserved;
    EightBarBudget budget;
    FillSpacing spacing;

    bool approaches (const Candidate& c) const
    {
        // Below level 3 nothing counts as an approach. At level 5 every candidate with a source
        // section does.
        if (level < 3)
            return false;

        const auto& source = *c.sourceSection;
        return source.type == "build" || sectionChangeWithin (song, source, c.y, fourBars) ||
               (level >= 4 && sectionChangeWithin (song, source, c.y, eightBarLength)) || level == 5;
    }

    std::string declineReason (const Candidate& c, bool approach) const;
    void decide (const Candidate& c);
};

std::string RisePass::declineReason (const Candidate& c, bool approach) const
{
    const auto y = c.y;

    // The checks run in a fixed order, and the first refusal is the one recorded.
    if (plan.options.enabled == 0)
        return "RISE: fills disabled";
    if (level == 0)
        return "RISE: neutral/below neutral; existing policy preserved";
    if (!claim.reason.empty())
        return "RISE: " + claim.reason;
    if (y >= song.musicalEnd || c.targetSection == nullptr || c.targetPhrase == nullptr)
        return "RISE: no next complete landing at song end/gap";
    if (c.sourceSection == nullptr || c.sourcePhrase == nullptr)
        return "RISE: missing source section/phrase";

    const auto& source = *c.sourceSection;
    const auto& target = *c.targetSection;

    if (isSparseSection (source) || isSparseSection (target))
        return "RISE: quiet/break source or target; sparse policy retained";
    if (!claim.peakOnlyExemption && (source.confidence < 0.65f || target.confidence < 0.65f))
        return "RISE: global uncalibrated confidence below .65; boundary confidence unknown";
    if (rangeLength (source.window) < twoBars || rangeLength (target.window) < twoBars)
        return "RISE: source/target section shorter than two bars";
    // For example, at level 2 (cadence step 4), k = 2 is refused unless it approaches, while k = 4
    // passes this check.
    if (c.k % schedule.cadenceStep != 0 && !approach)
        return "RISE: outside current musical phrase cadence";

    const auto bars = completeBarsAt (song, y);
    // The source phrase and section must hold the whole bar before y, and the target phrase and
    // section the whole bar after it.
    if (!bars.complete() || !rangeCovers (c.sourcePhrase->window, y - hostBarLength, y) ||
        !rangeCovers (c.targetPhrase->window, y, y + hostBarLength) || source.window.start > y - hostBarLength ||
        target.window.end < y + hostBarLength)
        return "RISE: partial/missing approach or landing ownership";
    if (silenceTouches (song, bars))
        return "RISE: planned silence intersects approach/landing";
    // Foundation is required from one beat before y through the landing bar, which covers the fill
    // as well as the landing.
    if (!song.hasFoundationAcross (y - hostBeatLength, bars.landing->coverage))
        return "RISE foundation-v1: insufficient rhythmic foundation across fill/landing";
    if (!isOnCommonLattice (y))
        return "RISE: boundary outside common lattice; no repair";
    if (landsWithinTwoBars (reserved, y))
        return "RISE: existing transition priority/two-bar exclusion";
    if (!spacing.admits (y))
        return "RISE: additional-fill spacing budget";
    if (budget.countAt (y) >= schedule.budget)
        return "RISE: eight-bar total fill budget (reserved transitions included)";

    return {};
}

void RisePass::decide (const Candidate& c)
{
    // A missing source side is recorded as id 0.
    const auto sourceSectionId = c.sourceSection != nullptr ? c.sourceSection->id : 0;
    const auto sourcePhraseId = c.sourcePhrase != nullptr ? c.sourcePhrase->id : 0;
    // approaches dereferences the source section, so it is only called when one exists.
    const bool approach = c.sourceSection != nullptr && approaches (c);

    if (auto reason = declineReason (c, approach); !reason.empty())
    {
        plan.riseDecisions.push_back ({c.y, sourceSectionId, sourcePhraseId, false, std::move (reason)});
        return;
    }

    // This line is reached only after declineReason returned empty, which required complete bars
    // at y.
    auto t = fillLandingOn (*song.barStartingAt (c.y));
    // The id is the periodic base plus the bar count from the grid phase. For example, gridPhase 0
    // and y at bar 12 give base + 12.
    t.id = periodicTransitionIdBase + static_cast<uint64_t> ((song.gridPhase + c.y) / hostBarLength);
    t.sourcePhrase = sourcePhraseId;
    t.targetPhrase = c.targetPhrase->id;
    t.sourceSection = sourceSectionId;
    t.targetSection = c.targetSection->id;
    t.fillStart = c.y - hostBeatLength;
    t.maxHits = 3;
    // The approach reason applies only off the four-bar grid. At k = 4, 8 and so on the cadence
    // reason is used, even for an approach.
    t.reason = approach && c.k % 4 != 0 ? approachReason : cadenceReason;
    if (claim.peakOnlyExemption)
        t.reason += exemptionSuffix;

    plan.riseDecisions.push_back ({c.y, sourceSectionId, sourcePhraseId, true, t.reason});
    plan.transitions.push_back (std::move (t));
    // Recording y here is what lets the spacing and budget checks refuse later candidates near it.
    spacing.keep (c.y);
    budget.add (c.y);
}

void requirePhraseFillRequest (const TransitionPlan& plan)
{
    const auto& request = plan.songPlan.request;

    // The request must have identity policy 1 and a configuration version other than 1, pass the
    // sampler check and have analysis policy 1. Any earlier RISE decisions make a second run
    // refuse.
    if (request.identityPolicy != 1 || request.configurationVersion == 1)
        throw std::invalid_argument (phraseFillsRefusal);

    requireSamplerPolicy (request);

    if (request.analysisPolicy != 1)
        throw std::invalid_argument (phraseFillsRefusal);
    if (!plan.riseDecisions.empty())
        throw std::invalid_argument ("RISE already planned");
}
} // namespace

void planRiseFills (TransitionPlan& plan)
{
    // The level is computed before the policy test, but it is used only when the policy is
    // nonzero.
    const auto level = riseLevel (plan.options.risePolicy, plan.options.riseAmount);

    if (plan.options.risePolicy == 0)
        return;

    // The musical cadence plans its own periodic fills; never plan phrase fills under it.
    if (plan.options.risePolicy != 1 && plan.options.risePolicy != 2)
        throw std::invalid_argument ("RISE phrase fills require phrase policy v1 or v2");

    requirePhraseFillRequest (plan);

    const auto& song = plan.songPlan;
    const auto v = riseWindowOrigin (song.gridPhase);
    const auto schedule = scheduleOf (level);

    RisePass pass{plan,
                  song,
                  level,
                  schedule,
                  fallbackClaimReason (song),
                  plan.transitions,
                  EightBarBudget{v},
                  FillSpacing{schedule.spacingBars * hostBarLength}};

    // Reserved fills are counted into the eight-bar budget before any candidate is decided.
    for (const auto& t : pass.reserved)
        pass.budget.add (t.landing);

    // No candidate at all when the song ends less than two bars after v.
    for (int64_t k = 2; v + k * hostBarLength <= song.musicalEnd; k += 2)
    {
        const auto y = v + k * hostBarLength;
        // The source side is whatever holds the instant y - 1, and the target side whatever holds
        // y. A candidate at musicalEnd itself is still decided, but declineReason refuses it.
        pass.decide ({k, y, song.sectionHolding (y - 1), song.sectionHolding (y), song.phraseHolding (y - 1),
                      song.phraseHolding (y)});
    }

    // RISE fills were appended after the reserved ones, so the list is re-sorted by landing.
    sortByLanding (plan.transitions);
}

} // namespace quellmarks::live
