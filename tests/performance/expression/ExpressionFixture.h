#pragma once

// A small filled performance and the transition plan it was made from, built by hand the way
// the groove and fill stages lay them out: the plan of golden/make_expression_goldens.py.

#include "performance/ContractFixture.h"
#include "performance/DrumVocabulary.h"
#include "performance/EventIds.h"
#include "performance/expression/ExpressionResult.h"
#include "performance/expression/ExpressionSpans.h"
#include "performance/expression/MicroTiming.h"
#include "performance/transitions/TransitionPlan.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace quellmarks::live::test
{

inline constexpr uint64_t beatFillId = (uint64_t{1} << 32) + 2;   // verse fill into bar 3
inline constexpr uint64_t sectionFillId = 1;                      // verse into chorus, with a crash
inline constexpr uint64_t chorusFillId = (uint64_t{1} << 32) + 7; // inside the chorus, into bar 8
inline constexpr int64_t bar = 4'000'000;

/** Separated identity with sampler 2, so that the draws are those of the reference. */
inline GenerationRequest expressionRequest (uint64_t variant)
{
    auto r = contractRequest();
    r.identityPolicy = 1;
    r.configurationVersion = 2;
    r.variant = variant;
    return r;
}

/** A verse of four bars and a dense chorus of four, one four-bar phrase each. */
inline SongPlan expressionSongPlan (uint64_t variant)
{
    SongPlan song;
    song.request = expressionRequest (variant);
    song.musicalEnd = 8 * bar;

    auto addSection = [&] (uint64_t id, int32_t startBar, const char* type, float intensity, bool dense)
    {
        PlannedSection s;
        s.id = id;
        s.group = id;
        s.sourceIndex = static_cast<int32_t> (id) - 1;
        s.startBar = startBar;
        s.endBar = startBar + 4;
        s.type = type;
        s.intensity = intensity;
        s.window = {startBar * bar, (startBar + 4) * bar};
        s.denseHat = dense;
        song.sections.push_back (s);
        song.groups.push_back ({id, 0, {id}, ""});

        PlannedPhrase p;
        p.id = id;
        p.section = id;
        p.group = id;
        p.window = s.window;
        p.targetBars = 4;
        song.phrases.push_back (p);
    };
    addSection (1, 0, "verse", 0.25f, false);
    addSection (2, 4, "chorus", 1.0f, true);

    for (int64_t k = 0; k < 8; ++k)
    {
        PlannedBar b;
        b.id = static_cast<uint64_t> (k + 1);
        b.detailPhrase = k < 4 ? 1 : 2;
        b.origin = k * bar;
        b.coverage = {k * bar, (k + 1) * bar};
        song.bars.push_back (b);
    }

    return song;
}

inline PlannedTransition plannedFill (uint64_t id, uint64_t source, uint64_t target, int64_t fillStart, uint8_t family,
                                      uint8_t maxHits, bool crash, uint8_t kind)
{
    PlannedTransition t;
    t.id = id;
    t.sourcePhrase = source;
    t.targetPhrase = target;
    t.sourceSection = source;
    t.targetSection = target;
    t.fillStart = fillStart;
    t.landing = (fillStart / bar + 1) * bar;
    t.family = family;
    t.maxHits = maxHits;
    t.landingBar = {t.landing, t.landing + bar};
    const auto landingBarId = static_cast<uint64_t> (t.landing / bar + 1);
    t.kick = grooveEventId (landingBarId, grooveLane::kick, 0);
    t.hat = grooveEventId (landingBarId, grooveLane::hiHat, 0);
    t.crash = crash;
    t.kind = kind;
    return t;
}

inline TransitionPlan expressionPlan (uint64_t variant = 0)
{
    TransitionPlan plan;
    plan.songPlan = expressionSongPlan (variant);
    plan.request = plan.songPlan.request;
    plan.options.enabled = 1;
    plan.transitions = {
        plannedFill (beatFillId, 1, 1, 7'000'000, 0, 2, false, transitionKind::periodic),
        plannedFill (sectionFillId, 1, 2, 14'000'000, 2, 4, true, transitionKind::section),
        plannedFill (chorusFillId, 2, 2, 26'000'000, 1, 4, false, transitionKind::periodic),
    };
    return plan;
}

inline EventOwner ownerAt (const SongPlan& song, uint64_t eventId, int64_t t)
{
    const auto* phrase = song.phraseHolding (t);
    return {eventId, phrase->section, phrase->id, phrase->group, static_cast<uint64_t> (t / bar + 1), false};
}

/** The groove (kick and accent hat on every bar line, an off-beat support hat, snares on
    beats two and four) less what the fills own, then each fill's notes and its crash. */
inline FilledPerformance expressionBasis (const TransitionPlan& plan)
{
    FilledPerformance basis;
    basis.request = plan.request;
    basis.musicalEnd = plan.songPlan.musicalEnd;

    const auto& song = plan.songPlan;
    auto add = [&] (const PerformanceEvent& e, const EventOwner& owner)
    {
        basis.events.push_back (e);
        basis.owners.push_back (owner);
    };

    const auto ownedByFill = [&] (const PerformanceEvent& e)
    {
        return std::ranges::any_of (plan.transitions,
                                    [&] (const PlannedTransition& t)
                                    {
                                        const bool inWindow = e.onset >= t.fillStart && e.onset < t.landing &&
                                                              ((t.ownedInstruments >> e.instrument) & 1) != 0;
                                        return inWindow || (t.crash && e.id == t.hat);
                                    });
    };

    struct Lane
    {
        uint8_t lane;
        uint32_t slot;
        uint8_t articulation;
        uint8_t role;
    };
    constexpr Lane lanes[] = {
        {grooveLane::kick, 0, articulation::drum, eventRole::main},
        {grooveLane::hiHat, 0, articulation::closedHat, eventRole::accent},
        {grooveLane::hiHat, 2, articulation::closedHat, eventRole::support},
        {grooveLane::snare, 4, articulation::drum, eventRole::main},
        {grooveLane::snare, 12, articulation::drum, eventRole::main},
    };

    for (const auto& b : song.bars)
    {
        for (const auto& l : lanes)
        {
            const auto t = b.origin + l.slot * sixteenthLength;
            auto e = drumHit (grooveEventId (b.id, l.lane, l.slot), l.lane, l.articulation, t, thirtySecondLength,
                              prototypeVelocity (l.lane, l.role));
            e.role = l.role;

            if (!ownedByFill (e))
                add (e, ownerAt (song, e.id, t));
        }
    }

    // The notes of the short fill families, as the fill stage writes them (no detail added).
    for (const auto& t : plan.transitions)
    {
        const auto notes = t.family == 0 ? 2 : 4;

        for (int k = 0; k < notes; ++k)
        {
            const int64_t offset = k * 500'000;
            const uint8_t code = t.family == 2 && k == 2   ? instrument::highTom
                                 : t.family == 2 && k == 3 ? instrument::floorTom
                                                           : instrument::snare;
            const auto id = fillNoteEventId (t.id, offset);
            add (
                drumHit (id, code, articulation::drum, t.fillStart + offset, thirtySecondLength,
                         code == instrument::snare ? 104 : 100),
                {id, t.sourceSection, t.sourcePhrase, t.sourceSection, static_cast<uint64_t> (t.landing / bar), false});
            basis.references.push_back ({id, t.id, 0});
        }

        if (t.crash)
        {
            auto crash = drumHit (fillCrashEventId (t.id), instrument::crash1, articulation::crash, t.landingBar.start,
                                  thirtySecondLength, 82);
            crash.role = eventRole::accent;
            add (crash, ownerAt (song, crash.id, crash.nominal));
            basis.references.push_back ({crash.id, t.id, 1});
        }
    }

    return basis;
}

/** What the expression stage holds before FILL STYLE when nothing else has moved. */
inline ExpressionResult expressionResultOf (const TransitionPlan& plan, uint16_t fillStyleControl)
{
    ExpressionResult result;
    result.basis = expressionBasis (plan);
    result.expressed.request = result.basis.request;
    result.expressed.musicalEnd = result.basis.musicalEnd;
    result.expressed.events = result.basis.events;
    result.fillStyleControl = fillStyleControl;
    return result;
}

/** The fixture's filled performance with every row's span, anchors and request, and the
    divisor attempts run: steps of the expression stage with timing on, written out so that
    micro-timing can be tested before the stage, and the stage against them. */
inline ExpressionResult timedFixture (const TransitionPlan& plan, uint16_t timingControl)
{
    auto result = expressionResultOf (plan, 500);
    result.timing = true;
    result.timingControl = timingControl;

    for (size_t i = 0; i < result.basis.events.size(); ++i)
    {
        const auto& e = result.basis.events[i];
        const auto& owner = result.basis.owners[i];
        auto row = newExpressionRow (e);
        const auto span = checkPlannedSilence (plan, e, owner);
        row.spanStart = span.start;
        row.spanEnd = span.end;
        row.landingAnchor = plan.isLandingAnchor (e);
        const auto request = timingRequest (plan, e, owner);
        row.commonUs = request.commonUs;
        row.instrumentUs = request.instrumentUs;
        row.requestedOffset = request.requestedOffset;
        result.rows.push_back (row);
    }

    markRepetitionAnchors (plan, result);
    runDivisorAttempts (result);
    return result;
}

inline const PerformanceEvent& eventWithId (const DrumPerformance& p, uint64_t id)
{
    for (const auto& e : p.events)
        if (e.id == id)
            return e;

    throw std::out_of_range ("no such event in the fixture");
}

inline size_t positionOf (const DrumPerformance& p, uint64_t id)
{
    return static_cast<size_t> (&eventWithId (p, id) - p.events.data());
}

} // namespace quellmarks::live::test
