/*
 * Re-voices fill notes according to the FILL STYLE control. Fill notes are the references with
 * contribution 0, located in the expressed events by id and grouped by transition. For each
 * transition, changesOf draws a set of voice changes from seeded choices that share one variation
 * key and sampler. All sets are applied together first. If the contract then fails, all of them
 * are reverted. Each set is then reapplied in plan order and kept only if the contract passes on
 * top of the sets already kept. Refused transitions are listed in fillStyleRejected.
 */
#include "FillStyle.h"

#include "ExpressionResult.h"
#include "analysis/PolicyKeys.h"
#include "analysis/SeededChoice.h"
#include "performance/DrumVocabulary.h"
#include "performance/EventContract.h"
#include "performance/transitions/TransitionPlan.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <vector>

namespace quellmarks::live
{

namespace
{
// The control value at which fills keep their voices; applyFillStyle returns early on it.
constexpr uint16_t neutralFillStyle = 500;
// The control must reach at least this before a fill may end on a crash.
constexpr uint16_t cymbalFillStyle = 900;
// A fill that qualifies ends on a crash only when the draw from these eight choices is 0, one
// chance in eight.
constexpr uint64_t cymbalChoices = 8;
// Each voice change draws u from 0..499 and is kept only when the control's distance from neutral
// exceeds u.
constexpr uint64_t voiceChoices = 500;

struct VoiceChange
{
    size_t position = 0; // in the expressed events
    uint8_t oldInstrument = 0;
    uint8_t newInstrument = 0;
    // Kept because apply rewrites the articulation as well as the instrument, and revert must
    // restore both.
    uint8_t oldArticulation = 0;
};

struct ChangeSet
{
    uint64_t transition = 0;
    std::vector<VoiceChange> changes;
};

struct Draws
{
    uint64_t variationKey = 0;
    int sampler = 0;
};

void apply (std::vector<PerformanceEvent>& events, const ChangeSet& set)
{
    for (const auto& change : set.changes)
    {
        auto& event = events[change.position];
        event.instrument = change.newInstrument;
        // The articulation follows the new voice: crash for crash1, drum for every other voice.
        event.articulation = change.newInstrument == instrument::crash1 ? articulation::crash : articulation::drum;
    }
}

void revert (std::vector<PerformanceEvent>& events, const ChangeSet& set)
{
    // Reverting in reverse order means that, if one position appeared twice, the earliest change's
    // old values are the ones restored.
    for (auto change = set.changes.rbegin(); change != set.changes.rend(); ++change)
    {
        auto& event = events[change->position];
        event.instrument = change->oldInstrument;
        event.articulation = change->oldArticulation;
    }
}

bool passesContract (const DrumPerformance& performance)
{
    return validatePerformance (performance, contractOptions).empty();
}

/** The expressed positions of each transition's fill notes; the landing crash is not a
    note and keeps its voice. */
std::map<uint64_t, std::vector<size_t>> fillNotePositions (const ExpressionResult& result)
{
    std::map<uint64_t, size_t> positionOf;

    for (size_t i = 0; i < result.expressed.events.size(); ++i)
        positionOf.emplace (result.expressed.events[i].id, i);

    std::map<uint64_t, std::vector<size_t>> notes;

    for (const auto& reference : result.basis.references)
        if (reference.contribution == 0)
            notes[reference.transition].push_back (positionOf.at (reference.event));

    return notes;
}

bool endsOnCymbal (const PlannedTransition& fill, const PlannedSection& target, size_t noteCount, uint16_t control,
                   uint64_t owner, const Draws& draws)
{
    if (control < cymbalFillStyle || noteCount < 3 || !target.denseHat || fill.crash ||
        fill.kind == transitionKind::returnPickup)
        return false;

    return seededChoice (draws.variationKey, "live-fill-style-cymbal-v1", owner, cymbalChoices, draws.sampler) == 0;
}

ChangeSet changesOf (const TransitionPlan& plan, const PlannedTransition& fill, std::vector<size_t> positions,
                     const std::vector<PerformanceEvent>& events, uint16_t control, const Draws& draws)
{
    // Stable by nominal onset, so j counts notes in playing order and ties keep their reference
    // order.
    std::ranges::stable_sort (positions, {}, [&] (size_t p) { return events[p].nominal; });

    const auto& song = plan.songPlan;
    const auto owner = song.transitionOwner (fill.sourceSection, fill.targetSection, fill.landing, fill.id);
    const auto* target = song.sectionWithId (fill.targetSection);

    if (target == nullptr)
        throw std::invalid_argument ("Expression reference missing from plan");

    const auto m = positions.size();
    const bool cymbal = endsOnCymbal (fill, *target, m, control, owner, draws);
    const bool tighter = control < neutralFillStyle;
    // Ranges 0..500 either side of neutral. For example, 700 gives 200, and 0 or 1000 give 500.
    const uint64_t distance = tighter ? neutralFillStyle - control : control - neutralFillStyle;

    ChangeSet set{fill.id, {}};

    for (size_t j = 0; j < m; ++j)
    {
        const auto& note = events[positions[j]];
        // Tighter puts every note on the snare. Otherwise the last note goes to crash1 when a
        // cymbal ending was drawn, and kitVoice chooses the rest.
        const uint8_t voice = tighter ? instrument::snare : cymbal && j == m - 1 ? instrument::crash1 : kitVoice (j, m);

        if (voice == note.instrument)
            continue;

        const auto u =
            seededChoice (draws.variationKey, tighter ? "live-fill-style-snare-v1" : "live-fill-style-kit-v1",
                          (j + 1) ^ owner, voiceChoices, draws.sampler);

        // A change is kept when u < distance, a chance of distance/500. At 700 that is 200 of 500,
        // or 40%. At either extreme every change is kept. A drawn crash ending is always kept.
        if (distance >= u + 1 || voice == instrument::crash1)
            set.changes.push_back ({positions[j], note.instrument, voice, note.articulation});
    }

    return set;
}
} // namespace

uint8_t kitVoice (size_t j, size_t m)
{
    // For example, m = 5 gives snare, snare, high tom, mid tom, floor tom; m = 3 gives snare, high
    // tom, floor tom; m = 1 gives snare alone.
    if (j == 0 || (j == 1 && m == 5))
        return instrument::snare;

    if (j + 1 == m)
        return instrument::floorTom;

    if (j + 2 == m && m >= 4)
        return instrument::midTom;

    return instrument::highTom;
}

void applyFillStyle (const TransitionPlan& plan, ExpressionResult& result)
{
    const auto control = result.fillStyleControl;

    // At neutral, or with no transitions, nothing is touched and fillStyleRejected stays empty.
    if (control == neutralFillStyle || plan.transitions.empty())
        return;

    const auto notes = fillNotePositions (result);
    const auto sampler = requireSamplerPolicy (plan.request);
    const Draws draws{computeMotifKeys (plan.request).variation, sampler};
    auto& events = result.expressed.events;

    std::vector<ChangeSet> sets;

    for (const auto& fill : plan.transitions)
    {
        // at() throws std::out_of_range for a planned transition that has no fill notes.
        auto set = changesOf (plan, fill, notes.at (fill.id), events, control, draws);

        if (!set.changes.empty())
            sets.push_back (std::move (set));
    }

    for (const auto& set : sets)
        apply (events, set);

    // Most performances pass with every set applied, which avoids one contract check per
    // transition.
    if (passesContract (result.expressed))
        return;

    // Find the transitions whose change breaks the contract, each judged on top of those
    // that were kept before it.
    for (auto set = sets.rbegin(); set != sets.rend(); ++set)
        revert (events, *set);

    for (const auto& set : sets)
    {
        // Greedy in plan order: a later set is judged with every earlier accepted set already in
        // place.
        apply (events, set);

        if (!passesContract (result.expressed))
        {
            revert (events, set);
            result.fillStyleRejected.push_back (set.transition);
        }
    }
}

} // namespace quellmarks::live
