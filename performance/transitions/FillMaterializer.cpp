/*
 * Turns a frozen transition plan into a filled performance. It materialises the ordinary groove
 * and, when fills are enabled, hands each groove event that a transition owns over to that fill,
 * logging a replacement for each. It then appends each transition's seeded fill notes with owner
 * and reference rows, plus a crash on the landing bar where the plan asks for one. The groove as
 * first materialised is kept in a Groove, so landing checks and the crash owner read it rather
 * than the output. The result must pass the performance contract before it is returned.
 */
#include "FillMaterializer.h"

#include "GrooveMaterializer.h"
#include "TransitionPlanning.h"
#include "analysis/PolicyKeys.h"
#include "analysis/SeededChoice.h"
#include "performance/DrumVocabulary.h"
#include "performance/EventContract.h"
#include "performance/EventIds.h"
#include "performance/plan/HostGrid.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace quellmarks::live
{

namespace
{
// The seeded draw picks one of three detail variants. detailedFillHits changes the pattern for
// draws 1 and 2 and keeps the vocabulary pattern for any other draw.
constexpr uint64_t fillDetailChoices = 3;

const char* const handOverReason = "fill owns hand instruments; groove event explicitly replaced";
const char* const crashReason = "crash replaces the single landing hat";

/** The groove as it stood before the fills took it over: events and owner rows in step. */
struct Groove
{
    std::vector<PerformanceEvent> events;
    std::vector<EventOwner> owners;

    /** The index of the first event with the id, or the event count. */
    size_t find (uint64_t id) const
    {
        // Returning the event count on a miss lets callers test against events.size(), as
        // requireLanding does.
        const auto found =
            std::find_if (events.begin(), events.end(), [id] (const PerformanceEvent& e) { return e.id == id; });
        return static_cast<size_t> (found - events.begin());
    }
};

bool ownsInstrument (const PlannedTransition& t, uint8_t instrumentCode)
{
    // Only instrument codes below 32 can be owned through the bit mask.
    return instrumentCode < 32 && ((t.ownedInstruments >> instrumentCode) & 1u) != 0;
}

/** The last transition that takes the event over, or null. */
const PlannedTransition* fillOwning (const TransitionPlan& plan, const PerformanceEvent& e)
{
    // Every transition is visited and the last match wins, so a later transition overrides an
    // earlier one for the same event. A held event that starts before an owning fill's start but
    // sounds into it throws rather than being split. Example: onset 10 with duration 5 against a
    // fill start of 12 throws.
    const PlannedTransition* owner = nullptr;

    for (const auto& t : plan.transitions)
    {
        if (ownsInstrument (t, e.instrument))
        {
            if (e.onset >= t.fillStart && e.onset < t.landing)
                owner = &t;
            else if (e.onset < t.fillStart && e.onset + e.duration > t.fillStart)
                throw std::invalid_argument ("foundation gate crosses fill ownership boundary");
        }

        // A crash transition also claims its landing hat by id, even though the hat sits on the
        // landing, outside the fill window.
        if (t.crash && e.id == t.hat)
            owner = &t;
    }

    return owner;
}

void handOverGroove (FilledPerformance& filled, const TransitionPlan& plan, const Groove& groove)
{
    for (size_t i = 0; i < groove.events.size(); ++i)
    {
        const auto& e = groove.events[i];

        if (const auto* owner = fillOwning (plan, e))
        {
            // An onset before the landing means the fill window took the event over; otherwise it
            // can only be the crash transition's hat.
            filled.replacements.push_back ({e.id, owner->id, e.onset < owner->landing ? handOverReason : crashReason});
            continue;
        }

        // Events and owner rows are copied from the same index, so they stay paired.
        filled.events.push_back (e);
        filled.owners.push_back (groove.owners[i]);
    }
}

/** Under the cadence and FILLS routes a note belongs to the phrase it sounds in; otherwise
    to the fill's source phrase, which in a validated plan sits at its id less one. */
EventOwner fillNoteOwner (const TransitionPlan& plan, const PlannedTransition& t, uint64_t eventId, int64_t u,
                          uint64_t barId)
{
    const auto& song = plan.songPlan;

    // Under these routes a fill note can sound in a phrase other than the fill's source, so the
    // owner is looked up at the note's onset.
    if (plan.options.risePolicy == 3 || plan.options.fillUseVersion == 1)
    {
        const auto* phrase = song.phraseHolding (u);

        if (phrase == nullptr)
            throw std::invalid_argument ("Cadence fill note has no actual analysis owner");

        return {eventId, phrase->section, phrase->id, phrase->group, barId, false};
    }

    // Source phrase ids are treated as one-based positions here, so 0 or anything past the phrase
    // count throws.
    if (t.sourcePhrase == 0 || t.sourcePhrase > song.phrases.size())
        throw std::invalid_argument ("phrase choice owner missing");

    const auto& source = song.phrases[t.sourcePhrase - 1];
    return {eventId, t.sourceSection, t.sourcePhrase, source.group, barId, false};
}

void writeFillNotes (FilledPerformance& filled, const TransitionPlan& plan, const PlannedTransition& t,
                     uint64_t variationKey, int sampler)
{
    const auto& song = plan.songPlan;
    const auto owner = song.transitionOwner (t.sourceSection, t.targetSection, t.landing, t.id);
    // The detail draw depends only on the variation key, the transition owner and the sampler
    // policy, so repeating a request repeats the variant.
    const auto d = seededChoice (variationKey, "live-short-fill-detail-v1", owner, fillDetailChoices, sampler);

    for (const auto& hit : detail::detailedFillHits (t.family, d, t.maxHits))
    {
        const auto u = t.fillStart + hit.offset;

        // A misfitting note throws rather than being moved inside the window.
        if (!detail::fillNoteFits (u, t.fillStart, t.landing))
            throw std::invalid_argument ("fill onset/gate outside planned window; no repair");

        const auto id = fillNoteEventId (t.id, hit.offset);
        filled.events.push_back ({id, hit.instrument, articulation::drum, hit.role, u, u, thirtySecondLength,
                                  shortFillVelocity (hit.instrument, hit.role), eventFigure::single, 0});

        // Fill notes belong to the bar ending at the landing, that is, the approach bar rather
        // than the landing bar.
        const auto* bar = song.barEndingAt (t.landing);

        if (bar == nullptr)
            throw std::invalid_argument ("planned fill bar missing");

        filled.owners.push_back (fillNoteOwner (plan, t, id, u, bar->id));
        // Reference tag 0 marks a fill note; the landing crash uses tag 1.
        filled.references.push_back ({id, t.id, 0});
    }
}

/** The fill lands on the landing bar's first groove kick and hi-hat, as planned; returns the
    hat's index. */
size_t requireLanding (const Groove& groove, const PlannedTransition& t)
{
    // The pre-fill groove is searched, so the hat is still found after the crash hand-over removed
    // it from the output.
    const auto kick = groove.find (t.kick);
    const auto hat = groove.find (t.hat);
    const auto count = groove.events.size();

    if (kick == count || hat == count || groove.events[kick].instrument != instrument::kick ||
        groove.events[hat].instrument != instrument::hiHat || groove.events[kick].onset != t.landingBar.start ||
        groove.events[hat].onset != t.landingBar.start)
        throw std::invalid_argument ("foundation landing does not match explicit plan");

    return hat;
}

void addLandingCrash (FilledPerformance& filled, const PlannedTransition& t, const EventOwner& hatOwner)
{
    const auto id = fillCrashEventId (t.id);
    const auto at = t.landingBar.start;
    filled.events.push_back ({id, instrument::crash1, articulation::crash, eventRole::accent, at, at,
                              thirtySecondLength, shortFillVelocity (instrument::crash1, eventRole::accent),
                              eventFigure::single, 0});

    // The crash inherits the replaced hat's owner row, with only the id changed.
    auto owner = hatOwner;
    owner.id = id;
    filled.owners.push_back (owner);
    filled.references.push_back ({id, t.id, 1});
}
} // namespace

namespace detail
{
std::vector<ShortFillHit> detailedFillHits (uint8_t family, uint64_t detailDraw, uint8_t maxHits)
{
    const auto& vocabulary = shortTransitionVocabulary();

    // The planners write only the families the vocabulary holds.
    if (family >= vocabulary.size())
        throw std::invalid_argument ("instrument/role outside short transition vocabulary");

    // The family's hits are copied, so variants never alter the shared vocabulary.
    auto hits = vocabulary[family].hits;
    const auto support = [] (uint8_t code, int64_t offset) { return ShortFillHit{code, offset, eventRole::support}; };

    // Draw 1 adds a snare support hit for families 0 and 1, and turns the last hit of any other
    // family into a mid tom without adding a hit. Draw 2 adds one support hit for every family.
    if (detailDraw == 1)
    {
        if (family == 0)
            hits.push_back (support (instrument::snare, 250'000));
        else if (family == 1)
            hits.push_back (support (instrument::snare, 1'750'000));
        else
            hits.back().instrument = instrument::midTom;
    }
    else if (detailDraw == 2)
    {
        if (family == 0)
            hits.push_back (support (instrument::snare, 750'000));
        else if (family == 1)
            hits.push_back (support (instrument::snare, 250'000));
        else
            hits.push_back (support (instrument::midTom, 1'750'000));
    }

    // The stable sort orders hits by offset while keeping vocabulary order among equal offsets.
    std::stable_sort (hits.begin(), hits.end(),
                      [] (const ShortFillHit& a, const ShortFillHit& b) { return a.offset < b.offset; });

    // The count is checked after any addition. Example: with maxHits 3, a family of three
    // vocabulary hits and draw 2 gives four hits and throws.
    if (hits.size() > maxHits)
        throw std::invalid_argument ("fill density budget exceeded before writer");

    return hits;
}

bool fillNoteFits (int64_t u, int64_t fillStart, int64_t landing)
{
    const auto gateEnd = u + thirtySecondLength;

    if (u < fillStart || gateEnd > landing)
        return false;

    // The gate must fit the window in time units and again after tick conversion, measured against
    // the floored window ends, so rounding cannot push a note past the landing.
    return microQnToTicks (u) >= microQnToTicksFloor (fillStart) &&
           microQnToTicks (gateEnd) <= microQnToTicksFloor (landing);
}

FilledPerformance materializeFrozenFills (const TransitionPlan& plan)
{
    FilledPerformance filled;
    static_cast<DrumPerformance&> (filled) = materializeGroove (plan.songPlan);

    // With fills disabled, the plain groove is returned with no replacements, and the plan's
    // request is not copied.
    if (plan.options.enabled == 0)
        return filled;

    // The groove's events and owners are moved out and the output vectors emptied, so
    // handOverGroove rebuilds them from nothing.
    const Groove groove{std::exchange (filled.events, {}), std::exchange (filled.owners, {})};
    filled.request = plan.request;

    handOverGroove (filled, plan, groove);

    const auto variationKey = computeMotifKeys (plan.request).variation;
    const auto sampler = requireSamplerPolicy (plan.request);

    // For each transition the notes are written first, then the landing is checked against the
    // pre-fill groove, then the crash is added if planned. Any failure throws, so no partial
    // result is returned.
    for (const auto& t : plan.transitions)
    {
        writeFillNotes (filled, plan, t, variationKey, sampler);
        const auto hat = requireLanding (groove, t);

        if (t.crash)
            addLandingCrash (filled, t, groove.owners[hat]);
    }

    requirePerformanceContract (filled, contractOptions);
    return filled;
}
} // namespace detail

FilledPerformance materializeFills (const TransitionPlan& plan)
{
    // A plan that fails the frozen check is refused before any groove is materialised.
    requireFrozenTransitionPlan (plan);
    return detail::materializeFrozenFills (plan);
}

} // namespace quellmarks::live
