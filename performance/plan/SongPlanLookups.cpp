/*
 * Answers the plan's point-in-time questions by linear scans that take the first match in list
 * order. Whether the groove is active comes from the foundation evidence: rhythm policy 0 treats
 * the whole song as active, otherwise backbeat windows, joined with the audible groove holds when
 * there are any, bound the span. isQuietAt layers SPACE bar decisions, phrases, orchestration and
 * section sparseness; isActiveGrooveSpan combines it with silence and foundation checks. Nothing
 * here changes the plan, and returned pointers point into its vectors.
 */
#include "SongPlan.h"

#include "HostGrid.h"
#include "TimeRanges.h"
#include "analysis/BarContextPlan.h"

#include <algorithm>

namespace quellmarks::live
{

namespace
{
template <typename Row> const Row* firstWithId (const std::vector<Row>& rows, uint64_t id)
{
    const auto found = std::find_if (rows.begin(), rows.end(), [id] (const Row& row) { return row.id == id; });
    return found == rows.end() ? nullptr : &*found;
}

template <typename Row> const Row* firstHolding (const std::vector<Row>& rows, int64_t t)
{
    const auto found =
        std::find_if (rows.begin(), rows.end(), [t] (const Row& row) { return rangeHolds (row.window, t); });
    return found == rows.end() ? nullptr : &*found;
}

template <typename Predicate> const PlannedBar* firstBar (const std::vector<PlannedBar>& bars, Predicate&& predicate)
{
    const auto found = std::find_if (bars.begin(), bars.end(), predicate);
    return found == bars.end() ? nullptr : &*found;
}

/** The run of backbeat windows around the first backbeat window holding t. */
ActiveSpan backbeatRunAt (const std::vector<FoundationWindow>& windows, int64_t t, int64_t musicalEnd)
{
    // Only windows that carry the ordinary backbeat can hold t.
    const auto holding =
        std::find_if (windows.begin(), windows.end(),
                      [t] (const FoundationWindow& w) { return w.ordinaryBackbeat && rangeHolds (w.window, t); });

    if (holding == windows.end())
        return {};

    // The run grows over list neighbours that also carry the backbeat, without testing whether
    // their windows touch in time.
    auto first = holding;
    while (first != windows.begin() && std::prev (first)->ordinaryBackbeat)
        --first;

    auto last = holding;
    while (std::next (last) != windows.end() && std::next (last)->ordinaryBackbeat)
        ++last;

    // Only the end is clipped to the song; the start is the first window's own.
    return {first->window.start, std::min (last->window.end, musicalEnd), true};
}

/** The holds and the backbeat windows, merged where they meet or overlap. */
ActiveSpan mergedSpanAt (const SongPlan& plan, int64_t t)
{
    // A copy, so sorting and merging leave the plan's holds untouched.
    auto ranges = plan.audibleGrooveHolds;

    for (const auto& w : plan.foundation.windows)
        if (w.ordinaryBackbeat)
            ranges.push_back ({w.window.start, std::min (w.window.end, plan.musicalEnd)});

    sortAndMergeRanges (ranges);

    // The first merged range holding t; t outside all of them yields an inactive span.
    for (const auto& span : ranges)
        if (rangeHolds (span, t))
            return {span.start, span.end, true};

    return {};
}

/** Whether a foundation window that withholds the backbeat reaches into the range. */
bool backbeatWithheldIn (const std::vector<FoundationWindow>& windows, const TimeRange& range)
{
    return std::any_of (windows.begin(), windows.end(),
                        [&range] (const FoundationWindow& w)
                        { return !w.ordinaryBackbeat && rangesOverlap (w.window, range); });
}

bool isAsciiSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
} // namespace

ActiveSpan SongPlan::activeSpanAt (int64_t t) const
{
    // Rhythm policy 0 means no foundation evidence, so the whole song counts as active.
    if (foundation.rhythmPolicy == 0)
        return {0, musicalEnd, true};

    if (audibleGrooveHolds.empty())
        return backbeatRunAt (foundation.windows, t, musicalEnd);

    return mergedSpanAt (*this, t);
}

bool SongPlan::isActiveAt (int64_t t) const
{
    return activeSpanAt (t).active;
}

bool SongPlan::hasFoundationAcross (int64_t fillStart, const TimeRange& landing) const
{
    if (foundation.rhythmPolicy == 0)
        return true;

    // A withholding window anywhere from the fill start to the landing end blocks the fill, even
    // when both ends are active.
    if (backbeatWithheldIn (foundation.windows, {fillStart, landing.end}))
        return false;

    return isActiveAt (fillStart) && isActiveAt (landing.start);
}

std::optional<ControlBarDecision> SongPlan::controlBarDecisionAt (int64_t t) const
{
    // The first decision whose bar window holds t.
    for (const auto& decision : barDecisions)
        if (rangeHolds (decision.window, t))
            return decision;

    return std::nullopt;
}

const OrchestrationEntry* SongPlan::orchestrationAt (int64_t t) const
{
    const auto* phrase = phraseHolding (t);

    if (phrase == nullptr)
        return nullptr;

    const auto entry = std::find_if (orchestration.begin(), orchestration.end(),
                                     [phrase] (const OrchestrationEntry& e) { return e.phrase == phrase->id; });
    return entry == orchestration.end() ? nullptr : &*entry;
}

bool SongPlan::isQuietAt (int64_t t) const
{
    const auto barDecision = controlBarDecisionAt (t);

    // A SPACE break texture makes t quiet even inside an orchestrated phrase that keeps its motif.
    if (barDecision && barDecision->addBreak)
        return true;
    if (phraseHolding (t) == nullptr)
        return true;

    // Orchestration, where the plan has it, decides alone: a quiet intro that keeps its
    // motif is not quiet.
    if (const auto* entry = orchestrationAt (t))
    {
        const bool released = barDecision && barDecision->releaseQuiet;
        // Release only matters for a thinned entry; an entry with snare 0 and kick 0 is active
        // even in a sparse section.
        return !released && (entry->snare != 0 || entry->kick != 0);
    }

    const auto* section = sectionHolding (t);
    return section == nullptr || isSparseSection (*section);
}

bool SongPlan::isActiveGrooveSpan (const TimeRange& span) const
{
    // Ends are exclusive, so the later checks test span.end - 1 as the last time inside.
    if (span.start < 0 || span.end > musicalEnd || span.start >= span.end)
        return false;
    if (spaceBreakOverlaps (span.start, span.end) || silenceOverlaps (span))
        return false;

    // Activity is tested only at the two ends; backbeatWithheldIn covers withholding windows
    // inside.
    if (foundation.rhythmPolicy != 0 &&
        (!isActiveAt (span.start) || !isActiveAt (span.end - 1) || backbeatWithheldIn (foundation.windows, span)))
        return false;

    if (phrases.empty())
        return false;

    // Each overlapping phrase is tested at the first time it shares with the span: for span [10,
    // 30), phrase [0, 20) is tested at 10 and phrase [20, 40) at 20.
    for (const auto& p : phrases)
        if (rangesOverlap (p.window, span) && isQuietAt (std::max (span.start, p.window.start)))
            return false;

    // Both ends must lie inside some phrase.
    return phraseHolding (span.start) != nullptr && phraseHolding (span.end - 1) != nullptr;
}

bool SongPlan::spaceBreakOverlaps (int64_t start, int64_t end) const
{
    return std::any_of (barDecisions.begin(), barDecisions.end(),
                        [range = TimeRange{start, end}] (const ControlBarDecision& d)
                        { return d.addBreak && rangesOverlap (d.window, range); });
}

bool SongPlan::silenceOverlaps (const TimeRange& range) const
{
    return std::any_of (silence.begin(), silence.end(),
                        [&range] (const TimeRange& s) { return rangesOverlap (s, range); });
}

const PlannedSection* SongPlan::sectionWithId (uint64_t id) const
{
    return firstWithId (sections, id);
}

const PlannedPhrase* SongPlan::phraseWithId (uint64_t id) const
{
    return firstWithId (phrases, id);
}

const PlannedSection* SongPlan::sectionHolding (int64_t t) const
{
    return firstHolding (sections, t);
}

const PlannedPhrase* SongPlan::phraseHolding (int64_t t) const
{
    return firstHolding (phrases, t);
}

const PlannedBar* SongPlan::barStartingAt (int64_t t) const
{
    return firstBar (bars, [t] (const PlannedBar& bar) { return bar.origin == t; });
}

const PlannedBar* SongPlan::barEndingAt (int64_t t) const
{
    // Compares the full-length bar end, not the coverage, so a bar clipped at musicalEnd still
    // matches its unclipped end.
    return firstBar (bars, [t] (const PlannedBar& bar) { return bar.origin + hostBarLength == t; });
}

bool isSparseSection (const PlannedSection& section)
{
    // A break is sparse at any intensity; exactly 0.45 is not sparse.
    return section.type == "break" || section.intensity < 0.45f;
}

std::string sectionTypeOf (const PlanSection& source)
{
    auto text = source.type.toStdString();

    const auto first = std::find_if_not (text.begin(), text.end(), isAsciiSpace);
    // The backward scan stops at the first non-space, so an all-space label yields an empty type.
    const auto last = std::find_if_not (text.rbegin(), std::make_reverse_iterator (first), isAsciiSpace).base();
    std::string type (first, last);

    // Only ASCII A to Z are lowered; every other byte passes unchanged.
    for (auto& c : type)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char> (c - 'A' + 'a');

    return type;
}

} // namespace quellmarks::live
