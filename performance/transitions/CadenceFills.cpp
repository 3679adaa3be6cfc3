/*
 * Plans cadence fills. It validates the request, takes the standard planner's section fills with
 * every RISE response turned off, and runs a CadencePass that gathers return pickups after quiet
 * spans, keeps section fills that change texture, and proposes periodic fills every two bars from
 * the cadence anchor. Each gathered boundary leaves a cadence decision row, either qualified or
 * refused with its reason. The selection then ranks the qualified candidates, refuses those that
 * conflict with fills already kept or exceed the eight-bar budget, and marks the kept rows
 * selected. Returns and section fills must be gathered before periodic fills, because periodic
 * approaches look for them among the candidates.
 */
#include "CadenceFills.h"

#include "FillRules.h"
#include "GrooveMaterializer.h"
#include "ShortFills.h"
#include "StandardTransitions.h"
#include "TransitionOrdering.h"
#include "analysis/SeededChoice.h"
#include "performance/DrumVocabulary.h"
#include "performance/EventIds.h"
#include "performance/plan/HostGrid.h"
#include "performance/plan/TimeRanges.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace quellmarks::live
{

namespace
{
constexpr int64_t pickupLength = hostBeatLength; // every cadence fill is one beat long
// hearsPickupCue needs a positive band window starting within this lead before the landing, that
// is, within the two beats before it.
constexpr int64_t approachCueLead = 2 * hostBeatLength;

// Continuity levels, in millionths of full scale.
constexpr uint32_t pickupLevelFloor = 100;
// hearsPickupCue compares the last beat's fullRms with the pickup floor and a recent window's
// bandRms with this band level.
constexpr uint32_t approachCueBandLevel = 3'000;

// measuresReduction needs at least this many reduced continuity windows overlapping the quiet
// span.
constexpr size_t leastReducedWindows = 2;
// sustainsLanding needs at least this many windows overlapping the landing bar before its
// three-quarter ratio can pass.
constexpr size_t leastLandingWindows = 4;

const char* const requestRefusal = "MusicalCadenceV3 requires explicit straight4/4, sampler2, separated-v1, typed-v1";
const char* const ownershipMissing = "Cadence ownership missing";

const char* const cadenceDisabledReason = "fills disabled";
const char* const lowConfidenceReason = "global uncalibrated confidence below .65; local boundary unknown";

const char* const returnBelowRangeReason = "RISE below active range; no added return pickup";
const char* const insubstantialReason = "no substantial quiet span followed by an actual planned groove return";
const char* const initialEntryReason = "initial entry has no previously established groove; guitar intro retained";
const char* const unmeasuredQuietReason = "quiet label lacks measured rhythmic reduction; no invented return";
const char* const unsustainedLandingReason = "planned return lacks a sustained positive, allowed landing bar";
const char* const noPickupCueReason =
    "pickup lacks a recent modulated approach cue or last-beat level above prototype floor";
const char* const sharedReturnReason = "quiet fragments share the same actual return; one pickup candidate retained";
const char* const returnReason = "cadence-v3 return: audible pickup + previous groove + positive actual next-bar "
                                 "return; ordinary break activity not required; no crash";

const char* const internalPhraseReason = "internal analysis phrase handled by anchored periodic cadence";
const char* const sameRoleReason =
    "same effective type/density/quiet role: fragmentation does not create a separate section fill";

const char* const periodicBelowRangeReason = "RISE below active range; periodic fills disabled";
const char* const offCadenceReason = "outside anchored four-bar cadence / no qualified two-bar approach";
const char* const quietApproachReason =
    "quiet/withheld/silent approach or landing; raw section length never resets cadence";
const char* const anchoredReason = "cadence-v3 periodic: anchored fourth-bar ending; short snare; no crash";
const char* const cadenceApproachReason =
    "cadence-v3 periodic: qualified two-bar build/transition approach; short snare; no crash";
const char* const opportunityReason = "fill-use-v1 additional qualified two-bar opportunity; short snare; no crash";

const char* const spacingRefusal =
    "higher-priority return/section fill or two-bar spacing; merged by selecting one event";
const char* const budgetRefusal = "eight-bar total fill budget, higher-priority transitions included";
const char* const deselectedReason = "cadence-v3: return priority / unified spacing or budget";

/** The most fills kept in one eight-bar window at a RISE level. */
constexpr size_t budgetOf (uint8_t level) noexcept
{
    // RISE level 0 or 1 allows one fill per eight-bar window, level 2 allows two, and any level
    // from 3 up allows four.
    return level <= 1 ? 1 : level == 2 ? 2 : 4;
}

void requireCadenceRequest (const GenerationRequest& r)
{
    // Any mismatch throws the single request refusal, whichever field differs, including a sampler
    // policy other than 2.
    if (r.numerator != 4 || r.denominator != 4 || r.feel != 0 || r.identityPolicy != 1 ||
        requireSamplerPolicy (r) != 2 || r.analysisPolicy != 1)
        throw std::invalid_argument (requestRefusal);
}

/** The section fills come from the standard walk with every RISE response off. */
TransitionOptions sectionFillOptions (TransitionOptions options)
{
    // The options arrive as a copy, so the caller's values are untouched and are put back into the
    // plan after the standard walk.
    options.risePolicy = 0;
    options.riseAmount = 500;
    options.riseResponseVersion = 0;
    options.riseResponseAmount = 500;
    return options;
}

bool isKickOrSnare (const PerformanceEvent& e)
{
    return e.instrument == instrument::kick || e.instrument == instrument::snare;
}

bool playsAt (const DrumPerformance& groove, uint64_t id, int64_t t)
{
    return std::any_of (groove.events.begin(), groove.events.end(),
                        [id, t] (const PerformanceEvent& e) { return e.id == id && e.nominal == t; });
}

/** Maximal runs of consecutive phrases that start quiet, in time order. */
std::vector<TimeRange> quietSpansOf (const SongPlan& plan)
{
    // Phrases are read in list order. A phrase quiet at its own start extends the open span to its
    // window end, and the first phrase that is not quiet closes it. Example: phrases quiet, quiet,
    // loud, quiet give two spans, the first covering both quiet phrases.
    std::vector<TimeRange> spans;
    bool open = false;

    for (const auto& p : plan.phrases)
    {
        if (!plan.isQuietAt (p.window.start))
            open = false;
        else if (open)
            spans.back().end = p.window.end;
        else
        {
            spans.push_back (p.window);
            open = true;
        }
    }

    return spans;
}

// The working state of one planning run. It holds references to the song, the materialised groove
// and the plan being written, along with the RISE level, the gate reason that refuses every return
// and periodic fill when not empty, and the cadence anchor. The candidates gathered so far are
// handed to the selection afterwards.
struct CadencePass
{
    const SongPlan& song;
    const DrumPerformance& groove;
    uint8_t level = 0;
    std::string gate;
    int64_t anchor = 0;
    bool listsOpportunities = false;
    TransitionPlan& plan;
    std::vector<PlannedTransition> candidates;

    const std::vector<ContinuityWindow>& continuity() const { return song.foundation.continuity; }

    /** The first kick or snare at or after v where the groove is not quiet; the musical
        end when there is none (no groove event reaches it). */
    int64_t grooveReturnAfter (int64_t v) const
    {
        // Every event is scanned for the earliest qualifying onset, so events need not be sorted.
        // The musical end doubles as the no-return value that returnDeclineReason tests.
        auto w = song.musicalEnd;

        for (const auto& e : groove.events)
            if (isKickOrSnare (e) && e.nominal >= v && e.nominal < w && !song.isQuietAt (e.nominal))
                w = e.nominal;

        return w;
    }

    bool grooveEstablishedBefore (int64_t u) const
    {
        // Any kick or snare before u counts, even one inside a quiet stretch.
        return std::any_of (groove.events.begin(), groove.events.end(),
                            [u] (const PerformanceEvent& e) { return isKickOrSnare (e) && e.nominal < u; });
    }

    bool measuresReduction (const TimeRange& span) const
    {
        const auto reduced =
            std::count_if (continuity().begin(), continuity().end(),
                           [&span] (const ContinuityWindow& c) { return c.reduced && rangesOverlap (c.window, span); });
        // Example: a quiet span overlapped by one reduced window fails; two are enough.
        return static_cast<size_t> (reduced) >= leastReducedWindows;
    }

    /** At least three quarters of at least four measured beats of the landing bar positive,
        allowed and not reduced. */
    bool sustainsLanding (int64_t w) const
    {
        // The landing bar is the full host bar starting at the return. It must be an active groove
        // span before its continuity windows are counted.
        const TimeRange bar{w, w + hostBarLength};

        if (!song.isActiveGrooveSpan (bar))
            return false;

        size_t count = 0;
        size_t good = 0;

        for (const auto& c : continuity())
        {
            if (!rangesOverlap (c.window, bar))
                continue;

            ++count;
            if (c.positive && c.allowed && !c.reduced)
                ++good;
        }

        // This is the integer form of good/count ≥ 3/4. Example: eight overlapping windows with
        // six good pass (24 ≥ 24), while five good fail (20 < 24). Three windows never pass,
        // whatever their quality.
        return count >= leastLandingWindows && 4 * good >= 3 * count;
    }

    /** An audible last beat before the return and a positive band cue in the two beats before it. */
    bool hearsPickupCue (int64_t p, int64_t w) const
    {
        // Only the first continuity window holding the pickup onset is checked for level. If no
        // window holds it, the cue is refused.
        const auto holding = std::find_if (continuity().begin(), continuity().end(),
                                           [p] (const ContinuityWindow& c) { return rangeHolds (c.window, p); });

        if (holding == continuity().end() || holding->fullRms < pickupLevelFloor)
            return false;

        // The cue window must be positive, start within the two beats before the landing and reach
        // the band level. It need not overlap the pickup beat itself.
        return std::any_of (continuity().begin(), continuity().end(),
                            [w] (const ContinuityWindow& c)
                            {
                                return c.positive && c.window.start >= w - approachCueLead && c.window.start < w &&
                                       c.bandRms >= approachCueBandLevel;
                            });
    }

    // Checks return at the first refusal, so the recorded reason names the earliest failed
    // condition in this order. An empty text means the return qualifies.
    std::string returnDeclineReason (const TimeRange& span, int64_t w, int64_t p) const
    {
        if (!gate.empty())
            return gate;
        if (level == 0)
            return returnBelowRangeReason;
        // A span shorter than a bar is refused. So is a return that fell back to the musical end
        // because no kick or snare came back.
        if (rangeLength (span) < hostBarLength || w == song.musicalEnd)
            return insubstantialReason;
        if (!grooveEstablishedBefore (span.start))
            return initialEntryReason;
        if (!measuresReduction (span))
            return unmeasuredQuietReason;
        if (auto refusal = checkFillLandingWindow (song, groove, w, {p, w}); !refusal.empty())
            return refusal;
        if (!sustainsLanding (w))
            return unsustainedLandingReason;
        if (!hearsPickupCue (p, w))
            return noPickupCueReason;

        return {};
    }

    // Only return candidates count, so a section fill landing on the same bar does not make a
    // return shared.
    bool hasReturnLandingAt (int64_t w) const
    {
        return std::any_of (candidates.begin(), candidates.end(),
                            [w] (const PlannedTransition& t)
                            { return t.kind == transitionKind::returnPickup && t.landing == w; });
    }

    void gatherReturns()
    {
        for (const auto& span : quietSpansOf (song))
        {
            // The search starts at the span's end, so a kick or snare inside the quiet span itself
            // is ignored. The pickup sits one beat before the return.
            const auto w = grooveReturnAfter (span.end);
            const auto p = w - pickupLength;
            CadenceDecision row{w, p, transitionKind::returnPickup, false, false, returnDeclineReason (span, w, p)};

            if (row.reason.empty())
            {
                row.qualified = true;

                // Two quiet spans can lead to the same groove return. The later one stays
                // qualified in its row but adds no second candidate.
                if (hasReturnLandingAt (w))
                    row.reason = sharedReturnReason;
                else
                {
                    // The id counts host bars from the cadence anchor to the landing. Example: a
                    // landing twelve bars after the anchor gets the base plus 12, so one landing
                    // bar maps to one return id.
                    const auto id = returnPickupTransitionIdBase + static_cast<uint64_t> ((w - anchor) / hostBarLength);
                    auto t = findCadenceOwner (song, w, transitionKind::returnPickup, id);
                    t.reason = returnReason;
                    row.reason = t.reason;
                    candidates.push_back (std::move (t));
                }
            }

            plan.cadenceDecisions.push_back (std::move (row));
        }
    }

    /** Empty when the section fill marks a real change of texture. */
    std::string sectionFillDeclineReason (const PlannedTransition& s) const
    {
        // A fill whose landing stays inside one section only splits an analysis phrase, and the
        // periodic cadence covers that bar line instead.
        if (s.sourceSection == s.targetSection)
            return internalPhraseReason;

        const auto* before = song.sectionHolding (s.landing - 1);
        const auto* after = song.sectionHolding (s.landing);

        // The texture counts as unchanged only when sections exist on both sides with equal type,
        // dense-hat flag and quietness. A missing side keeps the fill.
        if (before != nullptr && after != nullptr && before->type == after->type &&
            before->denseHat == after->denseHat && song.isQuietAt (s.landing - 1) == song.isQuietAt (s.landing))
            return sameRoleReason;

        return {};
    }

    // Kept section fills enter as qualified rows with the standard planner's own reason. Declined
    // ones get an unqualified row and also clear the matching standard decision, so both decision
    // lists agree.
    void carrySectionFills (std::vector<PlannedTransition> sectionFills)
    {
        for (auto& s : sectionFills)
        {
            auto declined = sectionFillDeclineReason (s);

            if (declined.empty())
            {
                s.kind = transitionKind::section;
                plan.cadenceDecisions.push_back (
                    {s.landing, s.fillStart, transitionKind::section, true, false, s.reason});
                candidates.push_back (std::move (s));
                continue;
            }

            // Standard decisions are matched by their phrase against the transition id, the same
            // pairing the selection later uses to deselect.
            for (auto& d : plan.decisions)
            {
                if (d.phrase == s.id)
                {
                    d.selected = false;
                    d.reason = declined;
                }
            }

            plan.cadenceDecisions.push_back (
                {s.landing, s.fillStart, transitionKind::section, false, false, std::move (declined)});
        }
    }

    /** A long enough build around the bar line, or a return or section fill landing within
        reach after it. */
    bool approaches (int64_t i) const
    {
        // Approaches exist only from RISE level 3 up. At levels 1 and 2, a periodic fill needs the
        // cadence or, when opportunities are listed, an opportunity.
        if (level < 3)
            return false;

        const bool inBuild = std::any_of (song.sections.begin(), song.sections.end(),
                                          [i] (const PlannedSection& s) {
                                              return s.type == "build" && rangeLength (s.window) >= twoBarLength &&
                                                     s.window.start < i && s.window.end >= i;
                                          });

        // Reach is four bars at level 3 and eight from level 4 up, and a landing exactly at i
        // counts. Only return and section candidates count, which is why gatherPeriodic must run
        // after gatherReturns and carrySectionFills.
        const auto reach = level >= 4 ? 2 * fourBarLength : fourBarLength;
        const bool leadsIn =
            std::any_of (candidates.begin(), candidates.end(),
                         [i, reach] (const PlannedTransition& t)
                         { return t.kind != transitionKind::periodic && t.landing >= i && t.landing - i <= reach; });

        return inBuild || leadsIn;
    }

    std::string periodicDeclineReason (int64_t k, int64_t i, bool onCadence, bool approach) const
    {
        if (!gate.empty())
            return gate;
        if (level == 0)
            return periodicBelowRangeReason;
        // A bar off the cadence and without an approach qualifies only when opportunities are
        // being listed, and at level 1 only on every fourth bar. Example: at level 1 with
        // opportunities, k = 4 qualifies as an opportunity while k = 6 never does.
        if (!onCadence && !approach && (!listsOpportunities || (level == 1 && k % 4 != 0)))
            return offCadenceReason;
        if (auto refusal = checkFillLandingWindow (song, groove, i, {i - pickupLength, i}); !refusal.empty())
            return refusal;
        // Both the bar before and the bar after the bar line must be active groove. A quiet side
        // refuses regardless of how long the section is.
        if (!song.isActiveGrooveSpan ({i - hostBarLength, i}) || !song.isActiveGrooveSpan ({i, i + hostBarLength}))
            return quietApproachReason;

        return {};
    }

    void gatherPeriodic()
    {
        // Candidate bar lines are every second bar from the anchor, starting two bars in, up to
        // and including the musical end.
        for (int64_t k = 2; anchor + k * hostBarLength <= song.musicalEnd; k += 2)
        {
            const auto i = anchor + k * hostBarLength;
            const bool approach = approaches (i);
            // On cadence means every eighth bar at level 1 and every fourth bar otherwise.
            // Example: at level 2, k = 4 and k = 8 are on cadence, while k = 2 and k = 6 need an
            // approach or an opportunity.
            const bool onCadence = k % (level == 1 ? 8 : 4) == 0;
            CadenceDecision row{i,
                                i - pickupLength,
                                transitionKind::periodic,
                                false,
                                false,
                                periodicDeclineReason (k, i, onCadence, approach)};

            if (row.reason.empty())
            {
                auto t = findCadenceOwner (song, i, transitionKind::periodic,
                                           periodicTransitionIdBase + static_cast<uint64_t> (k));
                // The reasons rank cadence over approach over opportunity, so a bar that is both
                // on cadence and approached is recorded as anchored.
                t.reason = onCadence ? anchoredReason : approach ? cadenceApproachReason : opportunityReason;
                row.qualified = true;
                row.reason = t.reason;
                candidates.push_back (std::move (t));
            }

            plan.cadenceDecisions.push_back (std::move (row));
        }
    }
};
} // namespace

std::string fillsGateReason (const SongPlan& songPlan, const TransitionOptions& options)
{
    // Checks run in order and return the first blocking text: disabled fills, then the analysis
    // claim, then confidence.
    if (options.enabled == 0)
        return cadenceDisabledReason;

    const auto claim = fallbackClaimReason (songPlan);

    if (!claim.reason.empty())
        return claim.reason;

    // The peak-only exemption skips the per-section test. With no sections at all, all_of is true
    // and the song passes.
    const bool allConfident =
        claim.peakOnlyExemption || std::all_of (songPlan.sections.begin(), songPlan.sections.end(),
                                                [] (const PlannedSection& s) { return s.confidence >= 0.65f; });
    return allConfident ? std::string{} : lowConfidenceReason;
}

std::string checkFillLandingWindow (const SongPlan& songPlan, const DrumPerformance& groove, int64_t landing,
                                    const TimeRange& window)
{
    // Each check returns its own text at the first failure. Later checks depend on earlier ones;
    // for instance, bars.landing is read only once both bars are known to be complete.
    if (!isHostBarLine (landing, songPlan.gridPhase) || !isOnCommonLattice (landing))
        return "actual boundary is not a representable host-bar start; no retiming";

    const auto bars = completeBarsAt (songPlan, landing);

    if (!bars.complete() || songPlan.musicalEnd < landing + hostBarLength)
        return "partial/missing approach or complete landing bar";

    // The window end is exclusive, so its last tick is checked, and the landing bar must be
    // covered up to its final tick.
    if (songPlan.phraseHolding (window.start) == nullptr || songPlan.phraseHolding (window.end - 1) == nullptr ||
        songPlan.phraseHolding (landing + hostBarLength - 1) == nullptr)
        return "uncovered fill/landing analysis tail";

    if (songPlan.silenceOverlaps (window) || songPlan.silenceOverlaps (bars.landing->coverage))
        return "explicit/confirmed silence in fill or landing; pickup forbidden";

    const auto barId = bars.landing->id;

    // The groove must hold the landing bar's lane 0 kick and hi-hat events at exactly the bar
    // line. playsAt compares nominal times, not onsets.
    if (!playsAt (groove, grooveEventId (barId, grooveLane::kick, 0), landing) ||
        !playsAt (groove, grooveEventId (barId, grooveLane::hiHat, 0), landing))
        return "actual planned landing kick/hat absent; activity and onset remain unchanged";

    return {};
}

PlannedTransition findCadenceOwner (const SongPlan& songPlan, int64_t landing, uint8_t kind, uint64_t id)
{
    // The sides are looked up one tick before the landing and at the landing, so a landing on a
    // section boundary is owned by the section ending there and the one starting there.
    const auto* sourceSection = songPlan.sectionHolding (landing - 1);
    const auto* sourcePhrase = songPlan.phraseHolding (landing - 1);
    const auto* targetSection = songPlan.sectionHolding (landing);
    const auto* targetPhrase = songPlan.phraseHolding (landing);
    const auto* landingBar = songPlan.barStartingAt (landing);

    if (sourceSection == nullptr || sourcePhrase == nullptr || targetSection == nullptr || targetPhrase == nullptr ||
        landingBar == nullptr)
        throw std::invalid_argument (ownershipMissing);

    auto t = fillLandingOn (*landingBar);
    t.id = id;
    t.kind = kind;
    t.sourcePhrase = sourcePhrase->id;
    t.targetPhrase = targetPhrase->id;
    t.sourceSection = sourceSection->id;
    t.targetSection = targetSection->id;
    // The fill always starts one beat before its landing. It is capped at three hits, the limit
    // detailedFillHits enforces when the notes are written.
    t.fillStart = landing - pickupLength;
    t.maxHits = 3;
    return t;
}

namespace detail
{
void selectCadenceFills (TransitionPlan& plan, std::vector<PlannedTransition> candidates, uint8_t level)
{
    // The sort decides which candidate wins a conflict: whatever sorts earlier is kept first, and
    // later candidates are judged against it.
    sortByClassThenLanding (candidates);

    const auto budget = budgetOf (level);
    // The eight-bar windows start at the cadence anchor. Example: at level 2, a third fill landing
    // in a window that already holds two is refused.
    EightBarBudget windows{plan.cadenceAnchor};

    for (auto& r : candidates)
    {
        const char* refusal = nullptr;

        // Spacing is judged only against fills kept earlier in this loop, since the plan's
        // transitions were emptied before the pass. A spacing conflict takes precedence over the
        // budget reason.
        if (conflictsWithAny (plan.transitions, r))
            refusal = spacingRefusal;
        else if (windows.countAt (r.landing) >= budget)
            refusal = budgetRefusal;

        // The row is located before any refusal is applied, so even a refused candidate must have
        // its qualified row. The first qualified row with a matching boundary and kind is used.
        const auto row = std::find_if (plan.cadenceDecisions.begin(), plan.cadenceDecisions.end(),
                                       [&r] (const CadenceDecision& d)
                                       { return d.qualified && d.boundary == r.landing && d.kind == r.kind; });

        if (row == plan.cadenceDecisions.end())
            throw std::invalid_argument ("Cadence decision missing");

        if (refusal != nullptr)
        {
            // A refused row stays qualified but unselected, and its reason is overwritten with the
            // refusal.
            row->reason = refusal;
            continue;
        }

        row->selected = true;
        windows.add (r.landing);
        plan.transitions.push_back (std::move (r));
    }

    // Standard decisions still selected whose section fill was not kept are deselected, so no
    // decision claims a fill the plan lacks.
    for (auto& d : plan.decisions)
    {
        const bool kept = std::any_of (plan.transitions.begin(), plan.transitions.end(),
                                       [&d] (const PlannedTransition& t)
                                       { return t.kind == transitionKind::section && t.id == d.phrase; });

        if (d.selected && !kept)
        {
            d.selected = false;
            d.reason = deselectedReason;
        }
    }

    // The output is ordered by landing, independent of the class ranking used for selection.
    sortByLanding (plan.transitions);
}
} // namespace detail

TransitionPlan planCadenceAndReturnFills (const SongPlan& songPlan, const TransitionOptions& options,
                                          std::vector<PlannedTransition>* opportunities)
{
    // The RISE level is computed first, so its refusal comes before the request and crash checks.
    const auto level = riseLevel (options.risePolicy, options.riseAmount);

    requireCadenceRequest (songPlan.request);

    // crashPolicy 2 or more is always refused; crashPolicy 1 is refused when fills are disabled.
    if (options.crashPolicy >= 2 || (options.crashPolicy == 1 && options.enabled == 0))
        throw std::invalid_argument ("Invalid cadence crash/enable combination");

    auto plan = planStandardTransitions (songPlan, sectionFillOptions (options));
    // The standard plan's transitions become section-fill candidates. clear() leaves the
    // moved-from vector in a known empty state before the selection appends to it.
    auto sectionFills = std::move (plan.transitions);
    plan.transitions.clear();
    // The caller's options replace the copy without RISE that the standard walk used.
    plan.options = options;
    plan.cadenceAnchor = cadenceWindowOrigin (songPlan.gridPhase);
    // RISE decisions from the standard walk are dropped, since RISE was off for that walk.
    plan.riseDecisions.clear();
    // The request head is recorded only when fills are enabled.
    if (options.enabled != 0)
        plan.request = transitionRequestHead (songPlan, options);

    // Materialised once: every landing check reads the same groove.
    const auto groove = materializeGroove (songPlan);

    // The gate is computed once and shared by every return and periodic check. The opportunities
    // flag only widens periodic qualification.
    CadencePass pass{
        songPlan, groove, level, fillsGateReason (songPlan, options), plan.cadenceAnchor, opportunities != nullptr,
        plan,     {}};

    // Periodic approaches read the return and section candidates gathered by the first two calls,
    // so this order must be kept.
    pass.gatherReturns();
    pass.carrySectionFills (std::move (sectionFills));
    pass.gatherPeriodic();

    if (opportunities != nullptr)
        *opportunities = pass.candidates;

    detail::selectCadenceFills (plan, std::move (pass.candidates), level);
    // The fingerprint is encoded after selection, so it reflects the kept transitions and the
    // final decision rows.
    plan.structuralFingerprint = encodeTransitionPlan (plan);
    return plan;
}

} // namespace quellmarks::live
