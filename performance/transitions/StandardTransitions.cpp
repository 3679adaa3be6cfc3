/*
 * Plans the standard transitions by walking the phrases in order and making one decision for the
 * boundary at the end of each. planStandardTransitions first validates the plan and options. When
 * transitions are enabled, it also stamps the request with the transition policy fingerprint. The
 * Walk computes one song-wide gate up front. It then runs each boundary through a fixed chain of
 * checks, where the first failure becomes the declined reason. A FillSpacing budget is read by
 * examine and updated by planFill, so each selected fill constrains the boundaries that follow.
 * RISE fills are added after the walk, then everything is sorted by landing, and only then is the
 * plan fingerprint taken, so it covers all of it.
 */
#include "StandardTransitions.h"

#include "FillRules.h"
#include "RiseFills.h"
#include "ShortFills.h"
#include "TransitionOrdering.h"
#include "analysis/PolicyKeys.h"
#include "analysis/SeededChoice.h"
#include "performance/plan/HostGrid.h"
#include "performance/plan/SongPlanValidator.h"
#include "performance/plan/TimeRanges.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace quellmarks::live
{

namespace
{
// Two beats, the length of the longer vocabulary families; the foundation check always looks back
// this far, even for a one-beat fill.
constexpr int64_t fillSpan = 2 * hostBeatLength; // the foundation must carry the longer fill
// The SPACE break test starts two beats before the boundary and runs one bar past it.
constexpr int64_t spaceBreakLead = 2 * hostBeatLength;

// These reason strings land in the decisions, and encodeTransitionPlan hashes them, so editing any
// text changes the plan fingerprint.
const char* const disabledReason = "fills disabled: exact milestone-3 foundation";
const char* const songEndReason = "song end has no next-bar landing; no terminal fill";
const char* const gapReason = "unclassified/silent gap has no adjacent landing";
const char* const confidenceReason = "heuristic section confidence below .65: no fill";
const char* const shortReason = "short section/phrase: no fill";
const char* const quietInternalReason = "quiet internal phrase boundary: preserve groove";
const char* const offGridReason = "source boundary is not a host bar boundary; no feature realignment";
const char* const partialBarReason = "partial/missing source or landing bar: no fill";
const char* const silenceDeclineReason = "planned silence intersects approach/landing bar: preserve silence";
const char* const spaceReason = "SPACE break texture owns approach/landing; no competing fill";
const char* const foundationDeclineReason = "foundation-v1: insufficient rhythmic foundation across fill/landing";
const char* const latticeReason = "transition boundary outside common lattice: no onset repair";
const char* const spacingDeclineReason = "eight-bar transition spacing budget: preserve groove";

const char* const phraseFillReason = "qualified energetic phrase boundary; explicit snare/hat ownership, kick retained";
const char* const sectionFillReason = "qualified section boundary; explicit snare/hat ownership, kick retained";
const char* const crashSuffix = "; rising-section crash replaces landing hat";
const char* const noCrashSuffix = "; next-bar kick and hat retained, no crash";
// Appended after the crash or no-crash suffix, never in place of it.
const char* const peakExemptionSuffix = "; peak-only exemption, raw global confidence unchanged; local boundary "
                                        "confidence unknown";

/** What blocks every boundary of the song, or the exemption that every boundary carries. */
QualityGate songWideGate (const SongPlan& plan, const TransitionOptions& options)
{
    // Disabled transitions decline every boundary without consulting the analysis claim.
    if (options.enabled == 0)
        return {false, disabledReason};

    const auto claim = fillClaimOf (plan);

    // A typed-quality block's reason declines every boundary as it stands. A passing claim (empty
    // reason) lets the walk proceed and carries any peak-only exemption. Grid and tempo or meter
    // blocks fall through to get the suffix, and that returned gate has no exemption.
    switch (claim.block)
    {
        case ClaimBlock::none:
        case ClaimBlock::typedQuality:
            return claim.gate;
        case ClaimBlock::unknownGrid:
        case ClaimBlock::fallbackTempoOrMeter:
            break;
    }

    return {false, claim.gate.reason + ": no transition claim"};
}

/** All four: crashes allowed, a real section change, a dense-hat target and a rise of at
    least .15 in single precision. */
bool crashesOnLanding (const TransitionOptions& options, const PlannedSection& source, const PlannedSection& target)
{
    // Example: intensities 0.45 and 0.7 give a rise of 0.25, so with the other three conditions
    // met the landing crashes.
    const float rise = target.intensity - source.intensity;
    return options.crashPolicy == 1 && source.id != target.id && target.denseHat && rise >= 0.15f;
}

/** A boundary as the walk examined it: declined with a reason, or with everything a fill
    needs. */
struct Boundary
{
    // Empty means the boundary qualified. landing is set only then, while source and target may
    // already be set on a late decline.
    std::string declined;
    const PlannedSection* source = nullptr;
    const PlannedSection* target = nullptr;
    const PlannedBar* landing = nullptr;
};

// Holds references to the plan, options and result, so it must not outlive them. spacing carries
// state from one boundary to the next, which is why decide must run in phrase order.
struct Walk
{
    const SongPlan& plan;
    const TransitionOptions& options;
    uint64_t motifIdentity = 0;
    QualityGate gate;
    FillSpacing spacing;
    TransitionPlan& result;

    Boundary examine (size_t index) const;
    void planFill (const PlannedPhrase& phrase, const PlannedPhrase& next, const Boundary& boundary);

    // Pushes exactly one decision per phrase: here when declined, or inside planFill when
    // selected.
    void decide (size_t index)
    {
        const auto& phrase = plan.phrases[index];
        const auto boundary = examine (index);

        if (boundary.declined.empty())
            planFill (phrase, plan.phrases[index + 1], boundary);
        else
            result.decisions.push_back ({phrase.id, phrase.window.end, false, boundary.declined});
    }
};

Boundary Walk::examine (size_t index) const
{
    const auto& phrase = plan.phrases[index];
    const auto d = phrase.window.end;
    Boundary b;
    // Records the reason in b and returns a copy of it, ending the checks at the first failure.
    const auto decline = [&b] (std::string reason)
    {
        b.declined = std::move (reason);
        return b;
    };

    // A song-wide block repeats the same reason on every boundary.
    if (!gate.reason.empty())
        return decline (gate.reason);
    // The last phrase, or a boundary at or past the musical end, has no next bar to land on.
    if (index + 1 == plan.phrases.size() || d >= plan.musicalEnd)
        return decline (songEndReason);

    const auto& next = plan.phrases[index + 1];
    // The next phrase must start exactly where this one ends; any gap declines.
    if (next.window.start != d)
        return decline (gapReason);

    b.source = plan.sectionWithId (phrase.section);
    b.target = plan.sectionWithId (next.section);
    // A missing section means the plan is inconsistent, so it throws instead of declining.
    if (b.source == nullptr || b.target == nullptr)
        throw std::invalid_argument ("phrase section missing");

    const auto& source = *b.source;
    const auto& target = *b.target;

    // The peak-only exemption skips this confidence check and nothing else.
    if (!gate.peakOnlyExemption && (source.confidence < 0.65f || target.confidence < 0.65f))
        return decline (confidenceReason);
    if (rangeLength (source.window) < twoBarLength || rangeLength (target.window) < twoBarLength ||
        rangeLength (phrase.window) < twoBarLength)
        return decline (shortReason);
    // A phrase change inside one section fills only when that section has a dense hat.
    if (source.id == target.id && !source.denseHat)
        return decline (quietInternalReason);
    if (!isHostBarLine (d, plan.gridPhase))
        return decline (offGridReason);

    const auto bars = completeBarsAt (plan, d);
    // Besides complete bars, the target section must last at least one full bar past the boundary.
    if (!bars.complete() || target.window.end < d + hostBarLength)
        return decline (partialBarReason);
    if (silenceTouches (plan, bars))
        return decline (silenceDeclineReason);
    if (plan.spaceBreakOverlaps (d - spaceBreakLead, d + hostBarLength))
        return decline (spaceReason);
    // Foundation is required from two beats before the boundary through the landing bar's
    // coverage.
    if (!plan.hasFoundationAcross (d - fillSpan, bars.landing->coverage))
        return decline (foundationDeclineReason);
    if (!isOnCommonLattice (d))
        return decline (latticeReason);
    // Spacing is checked last; it only reads the budget, so its position decides which reason is
    // reported when several checks would fail.
    if (!spacing.admits (d))
        return decline (spacingDeclineReason);

    b.landing = bars.landing;
    return b;
}

void Walk::planFill (const PlannedPhrase& phrase, const PlannedPhrase& next, const Boundary& boundary)
{
    const auto& source = *boundary.source;
    const auto& target = *boundary.target;
    const auto d = phrase.window.end;
    // Either side at 0.6 or more makes the fill intense. Example: 0.5 into 0.62 gives a two-beat
    // fill starting two beats early, with up to 5 hits. Otherwise the fill starts one beat early,
    // keeps the family fillLandingOn set, and allows up to 3 hits.
    const bool intense = source.intensity >= 0.6f || target.intensity >= 0.6f;

    auto t = fillLandingOn (*boundary.landing);
    t.id = phrase.id;
    t.sourcePhrase = phrase.id;
    t.targetPhrase = next.id;
    t.sourceSection = source.id;
    t.targetSection = target.id;

    if (intense)
    {
        // The draw is keyed on the motif identity and the transition's owner, so the same song
        // repeats the same choice. It draws among two options and adds one, so an intense fill
        // uses family 1 or 2, both two beats long, matching fillSpan.
        const auto owner = plan.transitionOwner (source.id, target.id, d, phrase.id);
        const auto drawn =
            seededChoice (motifIdentity, "live-short-fill-family-v1", owner, 2, requireSamplerPolicy (plan.request));
        t.family = static_cast<uint8_t> (1 + drawn);
    }

    t.fillStart = d - (intense ? fillSpan : hostBeatLength);
    t.maxHits = intense ? 5 : 3;
    t.crash = crashesOnLanding (options, source, target);

    // Example: a new section with a crash yields the section reason, then the crash suffix, then
    // the exemption suffix if the gate carries one.
    t.reason = source.id == target.id ? phraseFillReason : sectionFillReason;
    t.reason += t.crash ? crashSuffix : noCrashSuffix;
    if (gate.peakOnlyExemption)
        t.reason += peakExemptionSuffix;

    result.decisions.push_back ({phrase.id, d, true, t.reason});
    result.transitions.push_back (std::move (t));
    // Records the landing so that spacing.admits declines later boundaries inside the eight-bar
    // budget.
    spacing.keep (d);
}
} // namespace

TransitionPlan planStandardTransitions (const SongPlan& songPlan, const TransitionOptions& options)
{
    // Validation comes first, so every later step can rely on a valid plan.
    if (!validateSongPlan (songPlan).empty())
        throw std::invalid_argument ("invalid standard song plan");
    if (options.crashPolicy >= 2)
        throw std::invalid_argument ("unknown crash policy");
    if (options.enabled == 0 && options.crashPolicy != 0)
        throw std::invalid_argument ("crash policy requires enabled transitions");

    // Called only for its refusal of unknown RISE policy or amount; the level itself is not used
    // here.
    riseLevel (options.risePolicy, options.riseAmount);

    TransitionPlan result;
    result.songPlan = songPlan;
    // With transitions disabled the request is copied unchanged, so no transition policy
    // fingerprint enters it.
    result.request = options.enabled != 0 ? transitionRequestHead (songPlan, options) : songPlan.request;
    result.options = options;

    Walk walk{songPlan,
              options,
              computeMotifKeys (songPlan.request).identity,
              songWideGate (songPlan, options),
              FillSpacing{eightBarLength},
              result};

    for (size_t i = 0; i < songPlan.phrases.size(); ++i)
        walk.decide (i);

    // RISE fills are appended after the walk's fills, so the sort is needed to restore landing
    // order before the fingerprint is taken.
    planRiseFills (result);
    sortByLanding (result.transitions);
    result.structuralFingerprint = encodeTransitionPlan (result);
    return result;
}

} // namespace quellmarks::live
