/*
 * Two fill planners layered over planTransitions. planReturnFills plans on a foundation-v1
 * counterfactual. It then retries each refused decision that cites foundation-v1 or planned
 * silence as a strict break-to-active pickup through checkReturnPickup, and appends an entry note
 * when the retry is refused. planContinuityFills plans on a return-v2 counterfactual, merges in
 * the standard transitions that still have room, and then rewrites the phrase and RISE decisions
 * to agree with the final fill list. Both planners sort by landing and recompute the structural
 * fingerprint only after every fill is in place.
 */
#include "TransitionPlanning.h"

#include "FillRules.h"
#include "ShortFills.h"
#include "StandardTransitions.h"
#include "TransitionOrdering.h"
#include "analysis/FoundationReturns.h"
#include "performance/plan/HostGrid.h"
#include "performance/plan/PerformanceKeys.h"
#include "performance/plan/QuietOrchestration.h"
#include "performance/plan/SpaceBarPlan.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

namespace quellmarks::live
{

namespace
{
// A target section quieter than this does not qualify as an active landing for a return pickup.
constexpr float activeTargetIntensity = 0.45f;

const char* const counterfactualRefusal = "Expected V2 counterfactual source";

const char* const pickupReason = "return-v2: strict observed rhythmic pickup into established groove; existing "
                                 "short snare/ownership and next-bar landing, no crash";
const char* const unqualifiedBoundaryNote = "not a qualified break-to-active section boundary";
const char* const qualityNote = "quality/alignment refusal retained";
const char* const noPickupNote = "no strict fresh pickup attacks after previously established groove";
const char* const silenceNote = "planned silence in actual fill/landing window";
const char* const landingNote = "missing full valid landing/foundation or common-lattice host boundary";
const char* const spacingNote = "reserved fill priority/spacing or eight-bar total budget";
const char* const ownershipNote = "missing complete approach/landing ownership";
const char* const riseRefusalPrefix = "beta003 reference refusal retained (no unrelated RISE expansion): ";
const char* const continuityReason = "continuity-v3: existing qualified transition priority/spacing/budget";

// Reasons are matched by substring, so these tests depend on the exact wording of the refusal
// texts.
bool contains (const std::string& text, const char* part)
{
    return text.find (part) != std::string::npos;
}

/** Whether another fill fits beside the present ones: none lands within eight bars of it
    (two bars when either is a RISE or cadence fill) and its anchored eight-bar window holds
    fewer than four. */
bool mergeRoomFor (const std::vector<PlannedTransition>& present, uint64_t id, int64_t landing, int64_t gridPhase)
{
    // The tolerance is two bars when either id is at or above periodicTransitionIdBase, and eight
    // bars otherwise. The distance is taken as larger minus smaller, so it never goes negative.
    const auto near = [id, landing] (const PlannedTransition& g)
    {
        const auto tolerance =
            g.id >= periodicTransitionIdBase || id >= periodicTransitionIdBase ? twoBarLength : eightBarLength;
        const auto distance = g.landing > landing ? g.landing - landing : landing - g.landing;
        return distance < tolerance;
    };

    if (std::any_of (present.begin(), present.end(), near))
        return false;

    // The window is counted from the RISE origin of the grid phase, so fills are binned the same
    // way the RISE pass bins them.
    const auto anchor = riseWindowOrigin (gridPhase);
    const auto window = anchoredEightBarIndex (landing, anchor);
    const auto inWindow = std::count_if (present.begin(), present.end(),
                                         [&] (const PlannedTransition& g)
                                         { return anchoredEightBarIndex (g.landing, anchor) == window; });
    return static_cast<size_t> (inWindow) < mostFillsPerWindow;
}

// If several sections end at h, the first in list order wins. The function returns nullptr when
// none does.
const PlannedSection* firstSectionEndingAt (const SongPlan& plan, int64_t h)
{
    const auto s = std::find_if (plan.sections.begin(), plan.sections.end(),
                                 [h] (const PlannedSection& x) { return x.window.end == h; });
    return s == plan.sections.end() ? nullptr : &*s;
}

const PlannedSection* firstSectionStartingAt (const SongPlan& plan, int64_t h)
{
    const auto s = std::find_if (plan.sections.begin(), plan.sections.end(),
                                 [h] (const PlannedSection& x) { return x.window.start == h; });
    return s == plan.sections.end() ? nullptr : &*s;
}

const PlannedPhrase* firstPhraseStartingAt (const SongPlan& plan, int64_t h)
{
    const auto p = std::find_if (plan.phrases.begin(), plan.phrases.end(),
                                 [h] (const PlannedPhrase& x) { return x.window.start == h; });
    return p == plan.phrases.end() ? nullptr : &*p;
}

/** A groove was established before the pickup, and the audio attacks freshly on it. */
bool hearsStrictPickup (const FoundationEvidence& evidence, int64_t v)
{
    // A groove counts as established only if some return-basis window with an ordinary backbeat
    // ends at or before v.
    const bool established =
        std::any_of (evidence.returnBasis.begin(), evidence.returnBasis.end(),
                     [v] (const FoundationWindow& w) { return w.ordinaryBackbeat && w.window.end <= v; });
    if (!established)
        return false;

    // The probe must start exactly at v; a probe that only overlaps v does not count.
    const auto probe = std::find_if (evidence.returnProbes.begin(), evidence.returnProbes.end(),
                                     [v] (const ReturnProbe& p) { return p.window.start == v; });
    return probe != evidence.returnProbes.end() && probeQualifies (*probe, true, true);
}

/** The return-v2 plan a continuity plan would have been: its saved windows back, its
    continuity evidence and what SPACE and quiet orchestration derived from it redone
    without. */
SongPlan returnCounterfactual (const SongPlan& plan)
{
    // The plan is edited on a copy, and the continuity basis becomes the foundation windows again.
    auto copy = plan;
    auto& e = copy.foundation;
    e.rhythmPolicy = 2;
    e.windows = std::move (e.continuityBasis);
    // The moved-from vectors are cleared explicitly, so the counterfactual carries no continuity
    // data, whatever state the move left behind.
    e.continuityBasis.clear();
    e.continuity.clear();

    // The policy is saved before it is zeroed, because the orchestration below is rebuilt from
    // scratch with it.
    const auto quietPolicy = copy.orchestrationPolicy;
    copy.orchestrationPolicy = 0;
    copy.orchestration.clear();

    // The audible groove holds were heard in the continuity windows just emptied. Re-keys.
    applyControlResponse (copy, copy.controlResponse);

    // Quiet-evidence orchestration needs the continuity evidence; quiet-space does not.
    applyQuietOrchestration (copy, quietPolicy == 3 ? 2 : quietPolicy, plan.spaceAmount);
    // Rekeying comes last, so every key reflects the finished counterfactual contents.
    rekeySongPlan (copy);
    return copy;
}
} // namespace

// The original refusal text is kept, and the entry note is appended after it.
void appendReturnEntryNote (TransitionDecision& decision, const std::string& note)
{
    decision.reason += "; return-v2 entry: ";
    decision.reason += note;
}

namespace detail
{
ReturnPickupCheck checkReturnPickup (const SongPlan& plan, const std::vector<PlannedTransition>& present,
                                     const TransitionDecision& d)
{
    // h is the phrase boundary, and v is one host beat earlier. The pickup fill plays in [v, h)
    // and lands at h.
    const auto h = d.boundary;
    const auto v = h - hostBeatLength;
    const auto* src = firstSectionEndingAt (plan, h);
    const auto* tgt = firstSectionStartingAt (plan, h);

    // The source must be a break section ending at h. The target must be a non-break section
    // starting at h with intensity at least 0.45.
    if (src == nullptr || tgt == nullptr || src->type != "break" || tgt->type == "break" ||
        tgt->intensity < activeTargetIntensity)
        return {std::nullopt, unqualifiedBoundaryNote};

    // Any fallback claim reason refuses the pickup, whatever its text.
    if (!fallbackClaimReason (plan).reason.empty())
        return {std::nullopt, qualityNote};

    if (!hearsStrictPickup (plan.foundation, v))
        return {std::nullopt, noPickupNote};

    // Silence in either the pickup beat or the first landing bar refuses the fill.
    if (plan.silenceOverlaps ({v, h}) || plan.silenceOverlaps ({h, h + hostBarLength}))
        return {std::nullopt, silenceNote};

    const auto span = plan.activeSpanAt (h);
    // The active span and the target section must both reach at least one full bar past h. h must
    // also lie on the common lattice and on a host bar line.
    if (!span.active || span.end < h + hostBarLength || tgt->window.end < h + hostBarLength || !isOnCommonLattice (h) ||
        !isHostBarLine (h, plan.gridPhase))
        return {std::nullopt, landingNote};

    // The candidate's id is its phrase id, and that id decides which spacing tolerance
    // mergeRoomFor applies.
    if (!mergeRoomFor (present, d.phrase, h, plan.gridPhase))
        return {std::nullopt, spacingNote};

    const auto* target = firstPhraseStartingAt (plan, h);
    const auto bars = completeBarsAt (plan, h);
    if (target == nullptr || !bars.complete())
        return {std::nullopt, ownershipNote};

    // The fill starts from the landing bar's defaults and then overrides every planning field.
    auto t = fillLandingOn (*bars.landing);
    t.id = d.phrase;
    t.sourcePhrase = d.phrase;
    t.targetPhrase = target->id;
    t.sourceSection = src->id;
    t.targetSection = tgt->id;
    t.fillStart = v;
    t.family = 0;
    t.ownedInstruments = fillOwnedInstruments;
    // The pickup is limited to three hits with one hand, keeps the kick, and never crashes.
    t.maxHits = 3;
    t.maxHands = 1;
    t.retainKick = true;
    t.crash = false;
    t.reason = pickupReason;
    t.kind = transitionKind::section;
    return {std::move (t), {}};
}

} // namespace detail

SongPlan makeV1Counterfactual (const SongPlan& songPlan)
{
    // Only a return-v2 plan (rhythm policy 2) can be turned back into its v1 form.
    if (songPlan.foundation.rhythmPolicy != 2)
        throw std::invalid_argument (counterfactualRefusal);

    auto copy = songPlan;
    auto& e = copy.foundation;
    e.rhythmPolicy = 1;
    // The return basis becomes the foundation windows, and all return probes and decisions are
    // dropped before rekeying.
    e.windows = std::move (e.returnBasis);
    e.returnBasis.clear();
    e.returnProbes.clear();
    e.returnDecisions.clear();
    rekeySongPlan (copy);
    return copy;
}

TransitionPlan planReturnFills (const SongPlan& songPlan, const TransitionOptions& options)
{
    // Planning runs on the counterfactual, but the result then carries the real song plan.
    auto out = planTransitions (makeV1Counterfactual (songPlan), options);
    out.songPlan = songPlan;
    // The transition request head is derived only when fills are enabled; otherwise the song's own
    // request is kept.
    out.request = options.enabled != 0 ? transitionRequestHead (songPlan, options) : songPlan.request;

    if (options.enabled != 0)
    {
        for (auto& d : out.decisions)
        {
            // Only unselected decisions refused for foundation-v1 or planned silence are retried.
            // All others keep their outcome.
            if (d.selected ||
                !(contains (d.reason, "foundation-v1") || contains (d.reason, "planned silence intersects")))
                continue;

            // The check receives out.transitions, so each spacing test sees the pickups accepted
            // earlier in this loop.
            auto check = detail::checkReturnPickup (songPlan, out.transitions, d);

            if (!check.pickup)
            {
                appendReturnEntryNote (d, check.note);
                continue;
            }

            d.selected = true;
            d.reason = check.pickup->reason;
            // The pickup joins the list at once, so later boundaries must find room beside it.
            out.transitions.push_back (std::move (*check.pickup));
        }
    }

    // RISE refusals for foundation-v1 keep their text behind a fixed prefix. No RISE fill is added
    // here.
    for (auto& r : out.riseDecisions)
        if (!r.selected && contains (r.reason, "foundation-v1"))
            r.reason = riseRefusalPrefix + r.reason;

    // Sorting comes before fingerprinting, so the fingerprint follows landing order.
    sortByLanding (out.transitions);
    out.structuralFingerprint = encodeTransitionPlan (out);
    return out;
}

TransitionPlan planContinuityFills (const SongPlan& songPlan, const TransitionOptions& options)
{
    // This is the baseline the return-v2 plan would have produced without the continuity evidence.
    const auto baseline = planTransitions (returnCounterfactual (songPlan), options);

    auto out = planStandardTransitions (songPlan, options);
    const auto standard = std::move (out.transitions);
    // The merged list starts from the baseline fills; standard fills are only added to it.
    out.transitions = baseline.transitions;

    for (const auto& s : standard)
    {
        // A standard fill whose id is already in the list is skipped, so the baseline version
        // wins.
        const bool present = std::any_of (out.transitions.begin(), out.transitions.end(),
                                          [&s] (const PlannedTransition& g) { return g.id == s.id; });
        if (present)
            continue;

        // Each accepted standard fill joins the list at once, so later ones must find room beside
        // it too.
        if (out.transitions.empty() || mergeRoomFor (out.transitions, s.id, s.landing, songPlan.gridPhase))
            out.transitions.push_back (s);
    }

    // The returned pointer points into out.transitions; no fill is added after this point, so the
    // pointer remains valid.
    const auto withId = [&out] (uint64_t id)
    {
        const auto t = std::find_if (out.transitions.begin(), out.transitions.end(),
                                     [id] (const PlannedTransition& g) { return g.id == id; });
        return t == out.transitions.end() ? nullptr : &*t;
    };

    // A decision is selected exactly when a fill with its phrase id exists, and it then takes that
    // fill's reason. A formerly selected decision that lost its fill gets the continuity reason,
    // and unselected ones keep their text.
    for (auto& d : out.decisions)
    {
        if (const auto* t = withId (d.phrase))
        {
            d.selected = true;
            d.reason = t->reason;
        }
        else if (d.selected)
        {
            d.selected = false;
            d.reason = continuityReason;
        }
    }

    for (auto& r : out.riseDecisions)
    {
        // A RISE decision is matched to a periodic-id fill that lands on its boundary.
        const auto t = std::find_if (out.transitions.begin(), out.transitions.end(),
                                     [&r] (const PlannedTransition& g)
                                     { return g.id >= periodicTransitionIdBase && g.landing == r.boundary; });

        if (t != out.transitions.end())
        {
            r.selected = true;
            r.reason = t->reason;
        }
        else if (r.selected)
        {
            r.selected = false;
            r.reason = continuityReason;
        }
    }

    sortByLanding (out.transitions);
    out.structuralFingerprint = encodeTransitionPlan (out);
    return out;
}

} // namespace quellmarks::live
