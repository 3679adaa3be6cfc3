/*
 * Builds each hit's ownership span and explains its edges. checkPlannedSilence starts from the
 * intersection of capture start, musical end, section and phrase. For cadence fill notes it
 * replaces that with the whole fill window. It then narrows the span by each planned silence, by
 * the foundation's active span for kick and snare, and by every fill window. boundaryReferenceName
 * names what lies at a span edge. clampReasonOf tests a moved hit against the span, first in raw
 * time, then in 960-PPQ ticks.
 */
#include "ExpressionSpans.h"

#include "performance/DrumPerformance.h"
#include "performance/DrumVocabulary.h"
#include "performance/EventContract.h"
#include "performance/EventIds.h"
#include "performance/plan/TimeRanges.h"
#include "performance/transitions/TransitionPlan.h"

#include <algorithm>
#include <stdexcept>

namespace quellmarks::live
{

namespace
{
// Holds references into the plan, valid only while the song plan lives.
struct OwnerRows
{
    const PlannedSection& section;
    const PlannedPhrase& phrase;
};

OwnerRows ownerRowsOf (const SongPlan& song, const EventOwner& owner)
{
    const auto* section = song.sectionWithId (owner.section);
    const auto* phrase = song.phraseWithId (owner.phrase);

    if (section == nullptr || phrase == nullptr)
        throw std::invalid_argument ("Expression reference missing from plan");

    return {*section, *phrase};
}

TimeRange fillWindowOf (const PlannedTransition& fill)
{
    return {fill.fillStart, fill.landing};
}

/** A span never reaches across a window's edge: it ends where a later window starts,
    starts where an earlier one ends, and stays inside the window that holds t. */
void clampToWindow (TimeRange& span, int64_t t, const TimeRange& window)
{
    // Example with window [1000, 2000) and span [0, 3000]: t 500 cuts the end to 1000, t 2500
    // raises the start to 2000, and t 1500 gives [1000, 2000].
    if (t < window.start)
    {
        span.end = std::min (span.end, window.start);
    }
    else if (t >= window.end)
    {
        span.start = std::max (span.start, window.end);
    }
    else
    {
        span.start = std::max (span.start, window.start);
        span.end = std::min (span.end, window.end);
    }
}

bool usesCadenceFills (const TransitionOptions& options)
{
    return options.risePolicy == 3 || options.fillUseVersion == 1;
}

/** The window of the last planned fill holding t, when the event is a cadence fill's. */
const PlannedTransition* cadenceFillOf (const TransitionPlan& plan, const PerformanceEvent& event)
{
    if (!usesCadenceFills (plan.options) || !isFillOwnedEvent (event.id))
        return nullptr;

    const PlannedTransition* owning = nullptr;

    // Where windows overlap, the later transition in plan order wins.
    for (const auto& fill : plan.transitions)
        if (rangeHolds (fillWindowOf (fill), event.nominal))
            owning = &fill;

    return owning;
}

/** Edges of the runs of ordinary-backbeat windows. */
bool isFoundationStateBoundary (const FoundationEvidence& foundation, int64_t x, bool isStart)
{
    const auto& windows = foundation.windows;

    for (size_t i = 0; i < windows.size(); ++i)
    {
        if (!windows[i].ordinaryBackbeat)
            continue;

        // Only the first window of an ordinary-backbeat run can start a boundary and only the last
        // can end one, so edges between two such windows are not named.
        const bool runStarts = i == 0 || !windows[i - 1].ordinaryBackbeat;
        const bool runEnds = i + 1 == windows.size() || !windows[i + 1].ordinaryBackbeat;

        if (isStart ? runStarts && x == windows[i].window.start : runEnds && x == windows[i].window.end)
            return true;
    }

    return false;
}

void requireMidiTime (int64_t t)
{
    if (t < 0 || t > maxMidiTime)
        throw std::invalid_argument ("Time outside MIDI range");
}

/** Null when the moved event fits the span. */
const char* clampReasonOf (const PerformanceEvent& event, int64_t offset, const TimeRange& span)
{
    const auto s = event.nominal + offset;
    const auto e = s + event.duration;

    // Raw checks come before tick checks, so the first failing rule is the one reported.
    if (s < span.start)
        return spanClamp::rawBeforeStart;

    if (e > span.end || s >= span.end)
        return spanClamp::rawAfterEnd;

    const auto onTick = microQnToTicks (s);
    const auto offTick = microQnToTicks (e);

    // The rounded onset and offset must fall on ticks inside the span and keep at least one tick
    // of gate.
    if (onTick < ceilingTick (span.start))
        return spanClamp::tickBeforeStart;

    if (offTick > floorTick (span.end))
        return spanClamp::tickAfterEnd;

    return onTick < offTick ? nullptr : spanClamp::tickGateNotPositive;
}
} // namespace

uint32_t ceilingTick (int64_t t)
{
    requireMidiTime (t);
    // Adding 999,999 rounds up: t 1042 gives 1,000,320, so tick 2 here, while floorTick gives 1.
    return static_cast<uint32_t> ((t * 960 + 999'999) / 1'000'000);
}

uint32_t floorTick (int64_t t)
{
    requireMidiTime (t);
    return static_cast<uint32_t> (t * 960 / 1'000'000);
}

TimeRange checkPlannedSilence (const TransitionPlan& plan, const PerformanceEvent& event, const EventOwner& owner)
{
    const auto& song = plan.songPlan;
    const auto rows = ownerRowsOf (song, owner);
    const auto t = event.nominal;

    // Span edges are clamped to 0 and the musical end as well as to the section and phrase
    // windows.
    TimeRange span{std::max ({int64_t{0}, rows.section.window.start, rows.phrase.window.start}),
                   std::min ({song.musicalEnd, rows.section.window.end, rows.phrase.window.end})};

    const auto* cadenceFill = cadenceFillOf (plan, event);

    // The cadence fill window replaces the span whole, dropping the section and phrase bounds.
    if (cadenceFill != nullptr)
        span = fillWindowOf (*cadenceFill);

    for (const auto& silence : song.silence)
    {
        // Only an onset inside silence throws; a silence elsewhere just narrows the span.
        if (rangeHolds (silence, t))
            throw std::invalid_argument ("M4 note in planned silence");

        clampToWindow (span, t, silence);
    }

    const bool backbeat = event.instrument == instrument::kick || event.instrument == instrument::snare;

    // Cadence fill notes keep their window instead of taking the foundation's active span.
    if (backbeat && cadenceFill == nullptr && song.foundation.rhythmPolicy != 0)
    {
        const auto active = song.activeSpanAt (t);

        if (active.active)
            clampToWindow (span, t, {active.start, active.end});
    }

    // Clamping again to the cadence fill's own window leaves that span unchanged, since t lies
    // inside it.
    for (const auto& fill : plan.transitions)
        clampToWindow (span, t, fillWindowOf (fill));

    return span;
}

std::string boundaryReferenceName (const TransitionPlan& plan, const EventOwner& owner, int64_t x, bool isStart)
{
    std::string names;
    const auto add = [&names] (const char* name)
    {
        if (!names.empty())
            names += ';';

        names += name;
    };

    const auto& song = plan.songPlan;

    // Names are joined in this order: capture start or musical end, section, phrase, silence,
    // fill, foundation.
    if (isStart ? x == 0 : x == song.musicalEnd)
        add (isStart ? spanBoundary::captureStart : spanBoundary::musicalEnd);

    const auto rows = ownerRowsOf (song, owner);

    if (x == (isStart ? rows.section.window.start : rows.section.window.end))
        add (isStart ? spanBoundary::sectionStart : spanBoundary::sectionEnd);

    if (x == (isStart ? rows.phrase.window.start : rows.phrase.window.end))
        add (isStart ? spanBoundary::phraseStart : spanBoundary::phraseEnd);

    // A span starts where silence ends and ends where it starts.
    for (const auto& silence : song.silence)
        if (x == (isStart ? silence.end : silence.start))
            add (isStart ? spanBoundary::silenceEnd : spanBoundary::silenceStart);

    for (const auto& fill : plan.transitions)
    {
        // Fill edges are named at either span end, whatever isStart says.
        if (x == fill.fillStart)
            add (spanBoundary::fillStart);

        if (x == fill.landing)
            add (spanBoundary::fillEnd);
    }

    if (song.foundation.rhythmPolicy != 0 && isFoundationStateBoundary (song.foundation, x, isStart))
        add (spanBoundary::foundationState);

    return names;
}

bool isTickRepresentable (const PerformanceEvent& event, int64_t offset, const TimeRange& span)
{
    return clampReasonOf (event, offset, span) == nullptr;
}

std::string spanClampReasonName (const PerformanceEvent& event, int64_t offset, const TimeRange& span)
{
    const auto* reason = clampReasonOf (event, offset, span);
    return reason == nullptr ? std::string{} : std::string{reason};
}

} // namespace quellmarks::live
