/*
 * Turns a validated song plan into the ordinary groove. Each bar draws one seeded hat detail and
 * walks its sixteen sixteenth slots through kick, snare and hi-hat. Each candidate either becomes
 * an event with a matching owner row or is logged with the first reason that withholds it.
 * Optional hats are noted as they are written and, once all bars are done, removed where a
 * neighbouring hat breaks the repetition rate. The finished performance must then pass the
 * contract check.
 */
#include "GrooveMaterializer.h"

#include "GrooveTemplates.h"
#include "analysis/PolicyKeys.h"
#include "analysis/SeededChoice.h"
#include "performance/DrumVocabulary.h"
#include "performance/EventContract.h"
#include "performance/EventIds.h"
#include "performance/plan/HostGrid.h"
#include "performance/plan/SongPlanValidator.h"
#include "performance/plan/TimeRanges.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quellmarks::live
{

namespace
{
namespace action = materializerAction;

constexpr uint32_t slotsPerBar = 16;
// There are three detail variants, matching the three cases of isHatAccent.
constexpr uint64_t hatDetailChoices = 3;

/** 3,125 micro-quarter-notes are exactly three ticks. */
constexpr int64_t tickLattice = 3'125;

const char* const beforeCaptureReason = "grid candidate before capture not scheduled; onset unchanged";
const char* const afterEndReason = "grid candidate at/after selected end not scheduled";
const char* const silenceReason = "whole-song plan owns explicit silence";
const char* const shortenedReason =
    "explicit materializer gate shortened before export at section/phrase/silence/end boundary";
const char* const onsetOutsideReason =
    "nominal onset rounds outside active span; candidate not scheduled, no onset movement";
const char* const noGateReason = "no positive raw/tick gate fits active span; candidate not scheduled";
const char* const spaceBreakReason =
    "space-break-response-v1: music-ranked two-bar break texture; ordinary hat and allowed bar-start kick retained";
const char* const foundationReason = "foundation-v1: ordinary kick/snare withheld before materialization";
const char* const repetitionReason =
    "optional hat not scheduled: neighbouring hat above tempo-dependent repetition rate; ordinary hats retained";

struct Candidate
{
    // A candidate is what the template or the hat pulse offers at one slot and lane, before any
    // test decides whether it sounds.
    uint8_t lane = 0;
    uint8_t role = 0;
    bool optionalHat = false;
};

/** Where a kept candidate may sound, and who owns it. */
struct Span
{
    int64_t start = 0;
    int64_t end = 0;
    const PlannedSection* section = nullptr;
    const PlannedPhrase* phrase = nullptr;
};

/** Where in the lists an optional hat went, so that it can be taken out again. */
struct OptionalHatPlace
{
    // Indexes both events and owners, which are appended together and stay parallel.
    size_t event = 0;
    size_t decisions = 0; // the decision count before its candidate
};

bool isHatAccent (uint64_t h, uint32_t g)
{
    // h is the bar's hat-detail draw (0..2). Each variant accents a pair of quarter slots.
    switch (h)
    {
        case 0:
            return g == 0 || g == 8;
        case 1:
            return g == 4 || g == 12;
        default:
            return g == 0 || g == 12;
    }
}

bool holdsOptionalHat (const PlannedBar& bar, uint64_t h, uint32_t g)
{
    // Only details 1 and 2 have an optional hat, at odd slots 1 and 11 that neither pulse step
    // reaches; detail 0 never has one.
    return bar.allowOptionalHat && ((h == 1 && g == 1) || (h == 2 && g == 11));
}

std::optional<Candidate> candidateAt (const GrooveTemplate& pattern, const PlannedSection& section,
                                      const PlannedBar& bar, uint64_t h, uint32_t g, uint8_t lane)
{
    if (lane != grooveLane::hiHat)
    {
        const auto onset = int64_t{g} * sixteenthLength;
        std::optional<Candidate> found;

        // If several template hits share the lane and onset, the last one found sets the role.
        for (const auto& hit : pattern.hits)
            if (hit.lane == lane && hit.onset == onset)
                found = Candidate{lane, hit.role, false};

        return found;
    }

    // A dense section's hats fall every eighth (every two slots), otherwise every quarter.
    const uint32_t step = section.denseHat ? 2 : 4;

    // This is tested before the step, since slots 1 and 11 never pass it.
    if (holdsOptionalHat (bar, h, g))
        return Candidate{lane, eventRole::support, true};

    if (g % step != 0)
        return std::nullopt;

    return Candidate{lane, isHatAccent (h, g) ? eventRole::accent : eventRole::support, false};
}

const GrooveTemplate& templateOf (const SongPlan& plan, const PlannedSection& section)
{
    const auto group = std::find_if (plan.groups.begin(), plan.groups.end(),
                                     [&section] (const MotifGroup& g) { return g.id == section.group; });

    if (group == plan.groups.end())
        throw std::invalid_argument ("section has no motif group");

    // The plan validator refuses any other id; checked so that an unchecked plan cannot
    // read past the table.
    if (group->grooveId >= grooveTemplateCount)
        throw std::invalid_argument ("invalid group vocabulary relation");

    return grooveTemplates()[group->grooveId];
}

/** Only the beat-four snare or the bar-start kick may stay under a thinned backbeat. */
bool quietWithholds (const OrchestrationEntry& entry, uint8_t lane, uint32_t g)
{
    // Snare mode 2 withholds every snare, and snare mode 1 keeps only slot 12. Kick mode 1 keeps
    // only slot 0. Hi-hats are never withheld here.
    if (lane == grooveLane::snare)
        return entry.snare == 2 || (entry.snare == 1 && g != 12);

    if (lane == grooveLane::kick)
        return entry.kick == 1 && g != 0;

    return false;
}

/** The section and phrase around t, narrowed by the silence on either side and, for kick
    and snare under foundation evidence, by the active span. */
Span activeSpanOf (const SongPlan& plan, int64_t t, const Candidate& c, const ActiveSpan& foundation)
{
    const auto* section = plan.sectionHolding (t);
    const auto* phrase = plan.phraseHolding (t);

    if (section == nullptr || phrase == nullptr)
        throw std::invalid_argument ("active candidate has no planned section/phrase");

    Span span{std::max (section->window.start, phrase->window.start),
              std::min (section->window.end, phrase->window.end), section, phrase};

    // Silence ending at or before t raises the start, and silence starting after t lowers the end.
    // For example, with a phrase of bars 0 to 8 and silence from bar 4 to 5, a note in bar 2 ends
    // at bar 4.
    for (const auto& silence : plan.silence)
    {
        if (silence.end <= t)
            span.start = std::max (span.start, silence.end);
        if (silence.start > t)
            span.end = std::min (span.end, silence.start);
    }

    // Hats never take the foundation span; kick and snare take it only when the rhythm policy is
    // set.
    if (c.lane != grooveLane::hiHat && plan.foundation.rhythmPolicy != 0 && foundation.active)
    {
        span.start = std::max (span.start, foundation.start);
        span.end = std::min (span.end, foundation.end);
    }

    return span;
}

void materializeCandidate (DrumPerformance& performance, const SongPlan& plan, const PlannedBar& bar, uint32_t g,
                           const Candidate& c, std::vector<OptionalHatPlace>& optionalHats)
{
    const auto t = bar.origin + int64_t{g} * sixteenthLength;
    // The id depends only on bar, lane and slot, so a withheld candidate and its event would carry
    // the same id.
    const auto id = grooveEventId (bar.id, c.lane, g);
    const bool isKickOrSnare = c.lane != grooveLane::hiHat;
    // Kept so that an optional hat's place among the decisions is known if it must be removed
    // later.
    const auto decisionsBefore = performance.decisions.size();

    // Returns void, so each return below logs and leaves in one step; only the first failing test
    // is logged.
    const auto logMaterializerDecision = [&performance, id, t] (uint8_t a, std::string reason) {
        performance.decisions.push_back ({id, t, a, std::move (reason)});
    };

    const auto* quiet = plan.orchestrationAt (t);
    const auto barDecision = plan.controlBarDecisionAt (t);

    // A break withholds every snare and every kick except at slot 0; hats play on.
    if (barDecision && barDecision->addBreak && (c.lane == grooveLane::snare || (c.lane == grooveLane::kick && g != 0)))
        return logMaterializerDecision (action::withheldTexture, spaceBreakReason);

    // A bar decision that releases the quiet overrides the orchestration entry.
    if (quiet != nullptr && !(barDecision && barDecision->releaseQuiet) && quietWithholds (*quiet, c.lane, g))
        return logMaterializerDecision (action::withheldTexture, quiet->reason);

    // Only kick and snare query the foundation span; a hat gets a default span, which activeSpanOf
    // ignores for hats.
    const auto foundation = isKickOrSnare ? plan.activeSpanAt (t) : ActiveSpan{};

    if (isKickOrSnare && !foundation.active)
        return logMaterializerDecision (action::withheldFoundation, foundationReason);

    if (t < 0)
        return logMaterializerDecision (action::beforeCapture, beforeCaptureReason);

    if (t >= plan.musicalEnd)
        return logMaterializerDecision (action::atOrAfterEnd, afterEndReason);

    if (std::any_of (plan.silence.begin(), plan.silence.end(), [t] (const TimeRange& r) { return rangeHolds (r, t); }))
        return logMaterializerDecision (action::plannedSilence, silenceReason);

    const auto span = activeSpanOf (plan, t, c, foundation);
    // The onset rounds to a tick, the span start rounds up and the span end rounds down. The onset
    // must land on a tick that lies wholly inside the span.
    const int64_t tick = microQnToTicks (t);
    const auto lastTick = microQnToTicksFloor (span.end);

    if (tick < microQnToTicksCeil (span.start) || tick >= lastTick)
        return logMaterializerDecision (action::outsideSpan, onsetOutsideReason);

    const auto nominalEnd = t + thirtySecondLength;
    auto gateEnd = std::min (span.end, nominalEnd);

    // If the clipped end rounds past the last whole tick, it is snapped down to the three-tick
    // lattice. For example, a span end of 10000 gives 10000 - 625 = 9375.
    if (microQnToTicks (gateEnd) > lastTick)
        gateEnd = span.end - span.end % tickLattice;

    // A gate that vanishes after clipping, or spans no tick, drops the candidate.
    if (gateEnd <= t || microQnToTicks (gateEnd) <= tick)
        return logMaterializerDecision (action::outsideSpan, noGateReason);

    // The shortened-gate row precedes the event, and the event is still written.
    if (gateEnd != nominalEnd)
        logMaterializerDecision (action::gateShortened, shortenedReason);

    // Recorded before the push, so it is the new event's index.
    if (c.optionalHat)
        optionalHats.push_back ({performance.events.size(), decisionsBefore});

    const auto articulationCode = c.lane == grooveLane::hiHat ? articulation::closedHat : articulation::drum;
    // Nominal and actual onset are both t; a groove note is never moved.
    performance.events.push_back ({id, c.lane, articulationCode, c.role, t, t, gateEnd - t,
                                   prototypeVelocity (c.lane, c.role), eventFigure::single, 0});
    // The owner row is pushed together with the event, so the two lists share indices.
    performance.owners.push_back ({id, span.section->id, span.phrase->id, span.section->group, bar.id, c.optionalHat});
}

/** The hi-hat event before or after index, or null. */
const PerformanceEvent* neighbouringHat (const std::vector<PerformanceEvent>& events, size_t index, bool before)
{
    if (before)
    {
        // Walks from index - 1 down to 0.
        for (size_t i = index; i-- > 0;)
            if (events[i].instrument == instrument::hiHat)
                return &events[i];
    }
    else
    {
        for (size_t i = index + 1; i < events.size(); ++i)
            if (events[i].instrument == instrument::hiHat)
                return &events[i];
    }

    return nullptr;
}

/** A dense pulse with its optional hat puts two hats a sixteenth apart, which the
    repetition rate forbids above 180 BPM: there the optional hat gives way, logged in its
    candidate's place. The ordinary pulse is left to the contract check. */
void withholdOptionalHatsAboveRepetitionRate (DrumPerformance& performance,
                                              const std::vector<OptionalHatPlace>& optionalHats)
{
    const auto bpm = performance.request.bpm;
    const auto rate = contractOptions.repetitionRate;

    // Walking in reverse means erasing one hat never shifts the recorded indices of the hats still
    // to be checked.
    for (auto place = optionalHats.rbegin(); place != optionalHats.rend(); ++place)
    {
        auto& events = performance.events;
        // Copied, because the erase below invalidates references into events.
        const auto hat = events[place->event];
        const auto* previous = neighbouringHat (events, place->event, true);
        const auto* next = neighbouringHat (events, place->event, false);

        // Neighbours are judged as they stand after later optional hats were removed.
        const bool tooFast = (previous != nullptr && breaksRepetitionRate (previous->onset, hat.onset, bpm, rate)) ||
                             (next != nullptr && breaksRepetitionRate (hat.onset, next->onset, bpm, rate));

        if (!tooFast)
            continue;

        const auto offset = static_cast<std::ptrdiff_t> (place->event);
        events.erase (events.begin() + offset);
        performance.owners.erase (performance.owners.begin() + offset);

        // A shortened gate no longer applies to a hat that is not scheduled.
        auto& decisions = performance.decisions;
        const auto at = decisions.begin() + static_cast<std::ptrdiff_t> (place->decisions);
        // A shortened-gate row logged for this hat, searched from the candidate's decision
        // position, is replaced. Without one, the repetition row goes where the candidate's
        // decisions began.
        const auto logged = std::find_if (at, decisions.end(),
                                          [&hat] (const MaterializerDecision& d) { return d.candidate == hat.id; });
        const auto inPlace = logged != decisions.end() ? decisions.erase (logged) : at;
        decisions.insert (inPlace, {hat.id, hat.nominal, action::repetitionRate, repetitionReason});
    }
}

void materializeBar (DrumPerformance& performance, const SongPlan& plan, const PlannedBar& bar, uint64_t variationKey,
                     std::vector<OptionalHatPlace>& optionalHats)
{
    const auto* detailPhrase = plan.phraseWithId (bar.detailPhrase);

    // A bar without a detail phrase yields no candidates and no decisions.
    if (detailPhrase == nullptr)
        return;

    const auto* fallbackSection = plan.sectionWithId (detailPhrase->section);

    if (fallbackSection == nullptr)
        throw std::invalid_argument ("bar detail owner has no section");

    const auto sampler = requireSamplerPolicy (plan.request);
    // One draw per bar, keyed by the variation key and the detail phrase's owner, picks among
    // three variants.
    const auto h = seededChoice (variationKey, "live-hat-detail-v1", plan.phraseOwner (bar.detailPhrase),
                                 hatDetailChoices, sampler);

    for (uint32_t g = 0; g < slotsPerBar; ++g)
    {
        const auto t = bar.origin + int64_t{g} * sixteenthLength;
        const auto* slotSection = plan.sectionHolding (t);
        // Each slot uses its own section, so template and hat density can change inside a bar. A
        // fallback-section slot still reaches the withholding tests, and activeSpanOf throws if it
        // gets that far.
        const auto& section = slotSection != nullptr ? *slotSection : *fallbackSection;
        const auto& pattern = templateOf (plan, section);

        // This lane order fixes the order of events and decisions within a slot.
        for (const auto lane : {grooveLane::kick, grooveLane::snare, grooveLane::hiHat})
            if (const auto c = candidateAt (pattern, section, bar, h, g, lane))
                materializeCandidate (performance, plan, bar, g, *c, optionalHats);
    }
}
} // namespace

DrumPerformance materializeGroove (const SongPlan& plan)
{
    // Only the first validator error is reported.
    if (const auto errors = validateSongPlan (plan); !errors.empty())
        throw std::invalid_argument (errors.front());

    DrumPerformance performance;
    performance.request = plan.request;
    performance.musicalEnd = plan.musicalEnd;

    const auto variationKey = computeMotifKeys (plan.request).variation;
    std::vector<OptionalHatPlace> optionalHats;

    for (const auto& bar : plan.bars)
        materializeBar (performance, plan, bar, variationKey, optionalHats);

    // Runs after every bar, because an optional hat's neighbouring hat can lie in the next bar.
    withholdOptionalHatsAboveRepetitionRate (performance, optionalHats);
    requirePerformanceContract (performance, contractOptions);
    return performance;
}

} // namespace quellmarks::live
