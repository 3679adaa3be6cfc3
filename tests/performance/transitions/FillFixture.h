#pragma once

// Hand-built transition plans over the keyed song plans of GrooveFixture.h, laid out as the
// transition planners would: fills landing on bar lines, their landing bars' first kick and
// hat as the groove ids them, the plan head and fingerprint of the options.

#include "GrooveFixture.h"

#include "analysis/PolicyKeys.h"
#include "analysis/SeededChoice.h"
#include "performance/plan/HostGrid.h"
#include "performance/transitions/TransitionPlan.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace quellmarks::live::test
{

/** A plain verse and a dense chorus of four bars each, then two bars of tail silence that no
    phrase owns. */
inline GroovePlanSpec verseChorusSpec (uint64_t variant)
{
    GroovePlanSpec spec;
    spec.sections = {{"verse", 4, 0.4f, 0.8f}, {"chorus", 4, 0.7f, 0.8f}};
    spec.variant = variant;
    spec.musicalEnd = 10 * hostBarLength;
    return spec;
}

/** A fill landing on a bar line, its landing bar's first kick and hat as the groove ids them. */
inline PlannedTransition fillInto (const SongPlan& song, int64_t at, uint8_t family, int64_t fillStart,
                                   bool crash = false, uint8_t maxHits = 5)
{
    const auto* source = song.phraseHolding (at - 1);
    const auto* target = song.phraseHolding (at);
    const auto* landingBar = song.barStartingAt (at);

    PlannedTransition t;
    t.id = source != nullptr ? source->id : 9;
    t.sourcePhrase = source != nullptr ? source->id : 0;
    t.targetPhrase = target != nullptr ? target->id : 0;
    t.sourceSection = source != nullptr ? source->section : 2;
    t.targetSection = target != nullptr ? target->section : 2;
    t.fillStart = fillStart;
    t.landing = at;
    t.family = family;
    t.maxHits = maxHits;
    t.landingBar = landingBar != nullptr ? landingBar->coverage : TimeRange{at, at + hostBarLength};
    const auto barId = landingBar != nullptr ? landingBar->id : uint64_t (at / hostBarLength + 1);
    t.kick = barId * 256 + 1;
    t.hat = barId * 256 + 65;
    t.crash = crash;
    t.reason = "qualified section boundary; explicit snare/hat ownership, kick retained";
    return t;
}

inline TransitionPlan transitionPlanOf (const SongPlan& song, std::vector<PlannedTransition> transitions,
                                        TransitionOptions options = {})
{
    options.enabled = 1;
    if (std::any_of (transitions.begin(), transitions.end(), [] (const auto& t) { return t.crash; }))
        options.crashPolicy = 1;

    TransitionPlan plan;
    plan.songPlan = song;
    plan.options = options;
    plan.request = transitionRequestHead (song, options);
    plan.transitions = std::move (transitions);
    plan.structuralFingerprint = encodeTransitionPlan (plan);
    return plan;
}

/** The detail the fill draws: the motif variation key, "live-short-fill-detail-v1", the owner
    of the transition, three choices. */
inline uint64_t fillDetailOf (const TransitionPlan& plan, const PlannedTransition& t)
{
    const auto& song = plan.songPlan;
    return seededChoice (computeMotifKeys (plan.request).variation, "live-short-fill-detail-v1",
                         song.transitionOwner (t.sourceSection, t.targetSection, t.landing, t.id), 3,
                         requireSamplerPolicy (plan.request));
}

} // namespace quellmarks::live::test
