/*
 * Walks the capture's return probes, then its continuity windows, beat by beat, and feeds each one
 * to a small state machine that carries an override and a hold from beat to beat. Each beat's
 * outcome is stored with a reason string. The beats where the override stays active become ranges
 * that reviseFoundationWindows merges with a saved basis to rebuild the evidence's windows. Under
 * rhythm policy 3 the return pass runs first with the policy byte set to 2. The continuity pass
 * then snapshots the windows that pass left and reads activity from them.
 */
#include "FoundationDecisions.h"

#include "SongPlan.h"
#include "analysis/FoundationEvidence.h"
#include "analysis/FoundationReturns.h"
#include "analysis/RequireOrThrow.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace quellmarks::live
{

namespace
{
// One beat in the plan's time units; windows and holds below are measured against it.
constexpr int64_t beatLength = 1'000'000;
// A return hold outlasts beats without support until two beats after it opened. For example, a
// hold opened at 10,000,000 still holds at 11,000,000 and ends at 12,000,000.
constexpr int64_t returnHoldLength = 2 * beatLength;
constexpr int64_t continuityHoldLength = beatLength;
constexpr int64_t weakModulationReach = 4 * beatLength;

namespace returnReason
{
constexpr std::string_view initialEntry = "return-v2: initial guitar/uncertain entry retains exact V1 confirmation";
constexpr std::string_view plannedSilence = "return-v2: confirmed/planned silence; no return";
constexpr std::string_view terminalPermission = "return-v2: existing V1 permission retained";
constexpr std::string_view uncertainContext =
    "return-v2: quiet/break, missing alignment, fallback or uncertain active-section context";
constexpr std::string_view reentry = "return-v2: established groove + current repeated attacks; return on musical beat "
                                     "without startup confirmation";
constexpr std::string_view noFreshAttacks =
    "return-v2: no fresh qualifying return attacks; time alone cannot restart groove";
constexpr std::string_view sustained = "return-v2: sustained current rhythmic support; retain reentered groove";
constexpr std::string_view shortGapHold = "return-v2: short-gap hold, no new startup delay";
constexpr std::string_view holdExpired = "return-v2: rhythmic support absent beyond two-beat hold; stop override";
constexpr std::string_view overrideWindow =
    "return-v2: prior established groove and current rhythmic evidence; beat-level reentry/hold";
} // namespace returnReason

namespace continuityReason
{
constexpr std::string_view plannedSilence = "continuity-v3: confirmed/planned silence";
constexpr std::string_view initialEntry =
    "continuity-v3: conservative initial entry or unknown analysis/tempo/meter; V2 retained";
constexpr std::string_view shortReduction = "continuity-v3: short measured reduction, one-beat hold";
constexpr std::string_view sustainedReduction =
    "continuity-v3: sustained full+band reduction or empty unmodulated band; no continuity override";
constexpr std::string_view established = "continuity-v3: established groove, sustained modulated band energy; "
                                         "sparse attacks/section label cannot mute";
constexpr std::string_view uncertain =
    "continuity-v3: uncertain onset/modulation alone is not a break; established context retained";
constexpr std::string_view overrideWindow = "continuity-v3: sustained rhythmic context, not strict onset counting";
} // namespace continuityReason

/** A measured tempo, meter and structure; the section's own confidence is the caller's. */
bool hasMeasuredBasis (const SongPlan& plan)
{
    // A structure fallback, or a tempo or meter source of 2, takes away the measured basis.
    return !plan.structureFallback && plan.request.tempoSource != 2 && plan.analysisMetadata.meterSource != 2;
}

bool isBreak (const PlannedSection& section)
{
    // An exact, case-sensitive comparison of the section type.
    return section.type == "break";
}

//==============================================================================
/** The inputs of one return decision. */
struct ReturnBeat
{
    int64_t at = 0;
    bool previouslyEstablished = false;
    bool terminalPermission = false;
    bool context = false;
    bool plannedSilence = false;
    // Fresh qualifying attacks on this beat; only these can start an override.
    bool evidence = false;
    // Support that keeps a running override alive; a basis that already permits always counts as
    // support.
    bool sustained = false;
};

struct BeatOutcome
{
    // Points at one of the static reason constants; it is copied into a std::string when the
    // decision is recorded.
    std::string_view reason;
    bool allowed = false;
};

/** The override carried from beat to beat, with its two-beat hold across beats without
    rhythmic support. */
class ReturnOverride
{
public:
    /** The first rule that applies decides; the override after it is active(). */
    BeatOutcome next (const ReturnBeat& b)
    {
        // Before the first established backbeat no override can run, and the basis's own
        // permission passes unless silence is planned.
        if (!b.previouslyEstablished)
        {
            overriding = false;
            return {returnReason::initialEntry, b.terminalPermission && !b.plannedSilence};
        }

        // Planned silence always forbids the return and clears both the override and the hold.
        if (b.plannedSilence)
        {
            overriding = hold = false;
            return {returnReason::plannedSilence, false};
        }

        // When the basis already permits and no override is running, the basis decides and the
        // state is left alone. A running override falls through, so its hold keeps being tracked.
        if (b.terminalPermission && !overriding)
            return {returnReason::terminalPermission, true};

        // Without trusted context the override ends, but the basis's own permission still passes.
        if (!b.context)
        {
            overriding = hold = false;
            return {returnReason::uncertainContext, b.terminalPermission};
        }

        // An override starts only on fresh attacks; a beat without them stays refused however much
        // time has passed.
        if (!overriding)
        {
            if (!b.evidence)
                return {returnReason::noFreshAttacks, false};

            overriding = true;
            hold = false;
            return {returnReason::reentry, true};
        }

        if (b.sustained)
        {
            hold = false;
            return {returnReason::sustained, true};
        }

        // The first unsupported beat opens the hold at its own time; later unsupported beats keep
        // that start.
        if (!hold)
        {
            hold = true;
            holdStart = b.at;
        }

        if (b.at - holdStart < returnHoldLength)
            return {returnReason::shortGapHold, true};

        // hold stays set here; it is cleared when a new override starts, so the next reentry opens
        // a fresh hold.
        overriding = false;
        return {returnReason::holdExpired, false};
    }

    bool active() const { return overriding; }

private:
    bool overriding = false;
    bool hold = false;
    int64_t holdStart = 0;
};

bool returnContext (const SongPlan& plan, const PlannedSection* section)
{
    // Needs a grid source other than 2, a measured basis, a section holding the beat that is not
    // sparse, and a confidence of at least 0.5.
    return plan.gridSource != 2 && hasMeasuredBasis (plan) && section != nullptr && !isSparseSection (*section) &&
           section->confidence >= 0.5f;
}

std::optional<int64_t> firstEstablishedStart (const FoundationEvidence& e)
{
    // The first basis window, in the basis's order, that carries an ordinary backbeat marks where
    // the groove counts as established.
    const auto found = std::find_if (e.returnBasis.begin(), e.returnBasis.end(),
                                     [] (const FoundationWindow& w) { return w.ordinaryBackbeat; });

    if (found == e.returnBasis.end())
        return std::nullopt;

    return found->window.start;
}

//==============================================================================
/** The running reference of an established groove, the override and its one-beat hold. */
class ContinuityState
{
public:
    /** A beat of an active, positive, trusted, non-break passage moves the reference by one
        eighth (the first one sets it) and renews the override. */
    void reinforce (const ContinuityWindow& w)
    {
        if (referenceSet)
        {
            // A running average weighing the old reference 7/8 and the new beat 1/8, truncated.
            // For example, a reference of 8000 and a beat of 16000 give (56000 + 16000) / 8 =
            // 9000. Widening to 64 bits keeps the multiplication by 7 from overflowing.
            referenceFull = static_cast<uint32_t> ((uint64_t{referenceFull} * 7 + w.fullRms) / 8);
            referenceBand = static_cast<uint32_t> ((uint64_t{referenceBand} * 7 + w.bandRms) / 8);
        }
        else
        {
            referenceFull = w.fullRms;
            referenceBand = w.bandRms;
        }

        referenceSet = true;
        overriding = true;
        hold = false;
    }

    // Called after reinforce in the loop, so the window records a reference that already includes
    // itself.
    void stamp (ContinuityWindow& w) const
    {
        w.referenceFull = referenceFull;
        w.referenceBand = referenceBand;
        w.established = referenceSet;
    }

    /** Both the full and the band level below 65 % of the reference. */
    bool dropped (const ContinuityWindow& w) const
    {
        // Both levels must drop. For example, with a reference of 10000, a full level of 6400
        // drops (640000 < 650000) and 6500 does not. Before any reference is set, nothing counts
        // as dropped.
        return referenceSet && uint64_t{w.fullRms} * 100 < uint64_t{referenceFull} * 65 &&
               uint64_t{w.bandRms} * 100 < uint64_t{referenceBand} * 65;
    }

    std::string_view decide (const ContinuityWindow& w, int64_t s, bool plannedSilence, bool context)
    {
        if (plannedSilence)
        {
            overriding = hold = false;
            return continuityReason::plannedSilence;
        }

        // Without a reference or context the override ends, but the hold is left as it was.
        if (!referenceSet || !context)
        {
            overriding = false;
            return continuityReason::initialEntry;
        }

        if (w.reduced)
        {
            // The first reduced beat opens the hold. The override ends once one beat has passed
            // since then: a reduced beat at 20,000,000 keeps it, and another at 21,000,000 ends
            // it.
            if (!hold)
            {
                hold = true;
                holdStart = s;
            }

            if (s - holdStart >= continuityHoldLength)
                overriding = false;

            // When the override was already off at the first reduced beat, the result is the
            // sustained reason at once.
            return overriding ? continuityReason::shortReduction : continuityReason::sustainedReduction;
        }

        // A positive beat that is not reduced renews the override and clears the hold, even in a
        // break section that cannot move the reference.
        if (w.positive)
        {
            overriding = true;
            hold = false;
            return continuityReason::established;
        }

        // Neither reduced nor positive: the state is kept unchanged.
        return continuityReason::uncertain;
    }

    bool active() const { return overriding; }

private:
    bool referenceSet = false;
    uint32_t referenceFull = 0;
    uint32_t referenceBand = 0;
    bool overriding = false;
    bool hold = false;
    int64_t holdStart = 0;
};

bool continuityContext (const SongPlan& plan, const PlannedSection* section)
{
    // Unlike the return context, this ignores the grid source and whether the section is sparse.
    return hasMeasuredBasis (plan) && section != nullptr && section->confidence >= 0.5f;
}
} // namespace

void decideFoundationReturns (SongPlan& plan)
{
    auto& e = plan.foundation;
    // Decisions must still be empty, so a second run on the same plan throws.
    requireOrThrow (e.rhythmPolicy == 2 && !e.returnBasis.empty() && e.returnDecisions.empty(),
                    "Return policy requires measured V2 basis exactly once");

    // With no backbeat window, every probe is treated as an initial entry.
    const auto firstEstablished = firstEstablishedStart (e);
    ReturnOverride state;
    std::vector<TimeRange> overrides;

    for (const auto& probe : e.returnProbes)
    {
        const auto at = probe.window.start;

        // The loop stops at the first probe at or past the musical end, so any probe after it is
        // skipped too.
        if (at >= plan.musicalEnd)
            break;

        const auto* section = plan.sectionHolding (at);
        const auto* phrase = plan.phraseHolding (at);
        const auto basis = findReturnBasisWindow (e, at);
        // The beat is clipped at the musical end. For example, a probe 300,000 before the end gets
        // a beat 300,000 long.
        const TimeRange beat{at, std::min (at + beatLength, plan.musicalEnd)};

        ReturnBeat b;
        b.at = at;
        // Established from the first backbeat window's start onward, that beat included.
        b.previouslyEstablished = firstEstablished.has_value() && at >= *firstEstablished;
        b.terminalPermission = basis.has_value() && basis->ordinaryBackbeat;
        b.context = returnContext (plan, section);
        b.plannedSilence = plan.silenceOverlaps (beat);
        b.evidence = probeQualifies (probe, true, false);
        b.sustained = b.terminalPermission || probeQualifies (probe, false, false);

        const auto outcome = state.next (b);

        // Read after next(), so a beat that starts or keeps the override is covered; silenced
        // beats never become override ranges.
        if (state.active() && !b.plannedSilence)
            overrides.push_back (beat);

        // Id 0 stands for no section or phrase holding the beat.
        e.returnDecisions.push_back ({at, section != nullptr ? section->id : 0, phrase != nullptr ? phrase->id : 0,
                                      b.previouslyEstablished, b.evidence, outcome.allowed,
                                      std::string (outcome.reason)});
    }

    // Rebuilt from the measured basis, not from the current windows, so earlier window contents do
    // not carry over.
    e.windows = reviseFoundationWindows (e.returnBasis, overrides, "Return decision outside original capture evidence",
                                         returnReason::overrideWindow);
}

void decideFoundationContinuity (SongPlan& plan)
{
    auto& e = plan.foundation;
    requireOrThrow (e.rhythmPolicy == 3 && !e.continuity.empty(), "Missing measured continuity");

    // The snapshot must come before the loop, because the windows are replaced only at the end and
    // isActiveAt reads them in between.
    e.continuityBasis = e.windows;
    ContinuityState state;
    std::vector<TimeRange> overrides;

    for (auto& w : e.continuity)
    {
        const auto s = w.window.start;

        if (s >= plan.musicalEnd)
            break;

        // Read against the windows as the return decisions left them; they change only below.
        const auto* section = plan.sectionHolding (s);
        const auto active = plan.isActiveAt (s);
        const auto plannedSilence = plan.silenceOverlaps (w.window);
        const auto context = continuityContext (plan, section);

        // context is false when no section holds the beat, so the short-circuit keeps isBreak from
        // dereferencing null.
        if (active && w.positive && context && !isBreak (*section))
            state.reinforce (w);

        // Stamped after reinforce, so the window records the reference including this beat.
        state.stamp (w);

        // A band this quiet with little modulation counts as reduced, whatever the reference says.
        const auto empty = w.bandRms < 3000 && w.modulation < 40;
        // A weak modulation says little in the last bar, where the four-beat window is cut.
        const auto weak = w.modulation < 30 && s + weakModulationReach <= plan.musicalEnd;
        w.reduced = state.dropped (w) || empty || weak;
        w.reason = state.decide (w, s, plannedSilence, context);
        // Allowed while the return-pass windows are active or the continuity override runs, but
        // never in planned silence.
        w.allowed = !plannedSilence && (active || state.active());

        if (state.active() && !plannedSilence)
            overrides.push_back ({s, std::min (w.window.end, plan.musicalEnd)});
    }

    // Rebuilt from the saved return-pass windows, so the continuity overrides are laid over that
    // result.
    e.windows = reviseFoundationWindows (e.continuityBasis, overrides, "Continuity outside capture",
                                         continuityReason::overrideWindow);
}

void decideFoundation (SongPlan& plan)
{
    auto& e = plan.foundation;

    // Policies other than 2 and 3 leave the plan unchanged.
    if (e.rhythmPolicy == 2)
    {
        decideFoundationReturns (plan);
    }
    else if (e.rhythmPolicy == 3)
    {
        // The return decisions run as return-v2, under the policy byte they check.
        e.rhythmPolicy = 2;
        decideFoundationReturns (plan);
        // Restored before the continuity pass, which requires policy 3.
        e.rhythmPolicy = 3;
        decideFoundationContinuity (plan);
    }
}

} // namespace quellmarks::live
