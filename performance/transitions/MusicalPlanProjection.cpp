/*
 * Serialises a transition plan into canonical bytes in a fixed order and hashes them. The order is
 * the request head, groups, sections, phrases, bars, the fill options, transitions and phrase
 * decisions, then the optional analysis-policy, orchestration and audio blocks, and the RISE plan
 * last. Rows that point at other rows are written with the song plan's owner keys rather than
 * their positions. The append helpers only write, so the call order in buildMusicalPlanProjection
 * alone fixes the byte layout; reordering the calls changes every hash. The public entry checks
 * identity policy and frozen state before it builds.
 */
#include "MusicalPlanProjection.h"

#include "TransitionPlanning.h"
#include "analysis/Fnv1a.h"
#include "analysis/FoundationEvidence.h"
#include "analysis/PolicyKeys.h"
#include "performance/plan/PlanRules.h"

#include <stdexcept>

namespace quellmarks::live
{

namespace
{
void appendHead (CanonicalBytes& bytes, const SongPlan& song)
{
    const auto& r = song.request;
    appendWords (bytes, {r.identityPolicy, r.configurationVersion, computeMotifKeys (r).identity});
    // This run of six constant words is written for every plan, whatever its contents.
    appendWords (bytes, {1, 1, 1, 1, 1, 1});
    // musicalEnd and gridPhase are signed positions, so they pass through signedWord before
    // joining the unsigned word list.
    appendWords (bytes, {r.bpm, r.numerator, r.denominator, signedWord (song.musicalEnd), signedWord (song.gridPhase),
                         song.gridSource, song.gridPolicy, song.structureFallback, song.mainGrooveId});
    appendTimeRanges (bytes, song.silence);
}

void appendGroups (CanonicalBytes& bytes, const SongPlan& song)
{
    // Every list starts with its row count, so two lists of different lengths that sit next to
    // each other can never run together into the same bytes.
    appendU64Le (bytes, song.groups.size());

    for (const auto& g : song.groups)
    {
        // The owner key stands beside the raw id. The member count comes before the member ids
        // that follow, so a reader knows where the group ends.
        appendWords (bytes, {g.id, song.groupOwner (g.id), g.grooveId, g.sections.size()});

        for (const auto member : g.sections)
            appendU64Le (bytes, member);

        // The uncertainty flag takes a whole 64-bit word, like every other field.
        appendU64Le (bytes, isUncertainGroup (song, g.id));
    }
}

void appendSections (CanonicalBytes& bytes, const SongPlan& song)
{
    appendU64Le (bytes, song.sections.size());

    for (const auto& s : song.sections)
    {
        appendWords (bytes, {s.id, s.group, signedWord (s.sourceIndex)});
        appendLengthPrefixedString (bytes, s.type);
        appendTimeRange (bytes, s.window);
        appendU64Le (bytes, s.denseHat);
    }
}

void appendPhrases (CanonicalBytes& bytes, const SongPlan& song)
{
    appendU64Le (bytes, song.phrases.size());

    for (const auto& p : song.phrases)
    {
        appendWords (bytes, {p.id, p.section, p.group, song.phraseOwner (p.id)});
        appendTimeRange (bytes, p.window);
        appendWords (bytes, {p.targetBars, p.partialStart, p.partialEnd});
    }
}

void appendBars (CanonicalBytes& bytes, const SongPlan& song)
{
    appendU64Le (bytes, song.bars.size());

    for (const auto& b : song.bars)
    {
        appendWords (bytes, {b.id, signedWord (b.origin)});
        appendTimeRange (bytes, b.coverage);
        // A bar with no detail phrase (id 0) writes 0 and does not ask phraseOwner for a key, so
        // phraseOwner is never called with 0.
        appendWords (bytes,
                     {b.partial, b.detailPhrase == 0 ? 0 : song.phraseOwner (b.detailPhrase), b.allowOptionalHat});
    }
}

/** The planned fills without their reason and kind. */
void appendTransitions (CanonicalBytes& bytes, const TransitionPlan& plan)
{
    const auto& song = plan.songPlan;
    appendU64Le (bytes, plan.transitions.size());

    for (const auto& t : plan.transitions)
    {
        // The owner key is derived from the section pair, the landing and the id, so equal fills
        // numbered differently still project alike.
        appendWords (bytes, {t.id, t.sourcePhrase, t.targetPhrase, t.sourceSection, t.targetSection,
                             song.transitionOwner (t.sourceSection, t.targetSection, t.landing, t.id),
                             signedWord (t.fillStart), signedWord (t.landing), t.family, t.ownedInstruments, t.maxHits,
                             t.maxHands, t.retainKick});
        appendTimeRange (bytes, t.landingBar);
        appendWords (bytes, {t.kick, t.hat, t.crash});
    }
}

void appendPhraseDecisions (CanonicalBytes& bytes, const TransitionPlan& plan)
{
    appendU64Le (bytes, plan.decisions.size());

    for (const auto& d : plan.decisions)
    {
        appendWords (bytes, {d.phrase, signedWord (d.boundary), d.selected});
        appendLengthPrefixedString (bytes, d.reason);
    }
}

/** The quiet orchestration without its reasons. */
void appendOrchestration (CanonicalBytes& bytes, const SongPlan& song)
{
    // Policy 0 writes nothing at all, not even the tag, so plans without quiet orchestration carry
    // no trace of this block.
    if (song.orchestrationPolicy == 0)
        return;

    appendLengthPrefixedString (bytes, "live-quiet-orchestration-projection-v1");
    appendWords (bytes, {song.orchestrationPolicy, song.orchestration.size()});

    for (const auto& e : song.orchestration)
        appendWords (bytes, {e.phrase, e.section, e.snare, e.kick});
}

/** Where the audio lets the backbone play, without the measurements behind it. */
void appendAudioDecisions (CanonicalBytes& bytes, const FoundationEvidence& evidence)
{
    // The full evidence encoding is computed only to test for emptiness. If it is empty, no audio
    // block or tag is written.
    if (encodeFoundationEvidence (evidence).empty())
        return;

    appendLengthPrefixedString (bytes, "live-audio-decisions-v1");
    appendWords (bytes, {evidence.rhythmPolicy, evidence.endPolicy, evidence.windows.size()});

    for (const auto& w : evidence.windows)
    {
        appendTimeRange (bytes, w.window);
        appendU64Le (bytes, w.ordinaryBackbeat);
    }
}
} // namespace

namespace detail
{
MusicalPlanProjection buildMusicalPlanProjection (const TransitionPlan& plan)
{
    const auto& song = plan.songPlan;
    // Analysis policy 1 selects the v2 tag, the version word 2 and the extra policy block written
    // below.
    const bool typed = song.request.analysisPolicy == 1;

    MusicalPlanProjection projection;
    auto& bytes = projection.bytes;
    bytes = beginCanonicalBytes (typed ? "live-musical-plan-v2" : "live-musical-plan-v1");
    appendU64Le (bytes, typed ? 2 : 1);

    appendHead (bytes, song);
    appendGroups (bytes, song);
    appendSections (bytes, song);
    appendPhrases (bytes, song);
    appendBars (bytes, song);
    appendWords (bytes, {plan.options.enabled, plan.options.crashPolicy});
    appendTransitions (bytes, plan);
    appendPhraseDecisions (bytes, plan);

    if (typed)
    {
        appendLengthPrefixedString (bytes, "live-analysis-plan-policy-v1");
        // These fixed words are written unchanged whenever the typed policy applies.
        appendWords (bytes, {1, 2, 1});
    }

    appendOrchestration (bytes, song);
    appendAudioDecisions (bytes, song.foundation);

    // The RISE plan's own encoding is appended last, so the hash below also covers it.
    const auto rise = encodeRisePlan (plan);
    bytes.insert (bytes.end(), rise.begin(), rise.end());

    // The hash is taken over the whole buffer, so a change in any block changes it.
    projection.hash = fnv1a64 (bytes);
    return projection;
}
} // namespace detail

MusicalPlanProjection encodeMusicalPlanProjection (const TransitionPlan& plan)
{
    // The identity check runs before the frozen-plan check, so a plan failing both reports the
    // identity refusal.
    if (plan.request.identityPolicy != 1)
        throw std::invalid_argument ("Projection requires separated identity");

    requireFrozenTransitionPlan (plan);
    return detail::buildMusicalPlanProjection (plan);
}

} // namespace quellmarks::live
