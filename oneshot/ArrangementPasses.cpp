/*
 * Rewrites a finished song's bar hit lists in six passes that need more than one bar: repeated
 * statements, lead-ins to quiet sections, fill rationing, pre-drop gaps, drop reinforcement and
 * crash spacing. Each pass walks the BarList in list order and edits hits in place. A pass that
 * needs a neighbour builds a BarLookup of pointers into the same vector, so the vector must not be
 * resized while a lookup is in use. A section's end is exclusive: it is one past the section's
 * last bar.
 */
#include "ArrangementPasses.h"

#include "oneshot/FillHits.h"
#include "oneshot/SectionVocabulary.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace quellmarks::live::oneshot
{
namespace
{
bool isNamed (const DrumHit& hit, const char* name)
{
    return hit.instrument == name;
}

bool isNamedIgnoringCase (const DrumHit& hit, std::initializer_list<const char*> names)
{
    for (const auto* name : names)
        if (hit.instrument.equalsIgnoreCase (name))
            return true;

    return false;
}

bool holdsNamed (const HitList& hits, const char* name)
{
    return std::any_of (hits.begin(), hits.end(), [name] (const DrumHit& h) { return isNamed (h, name); });
}

// Marks the first repeated bar of a statement. Verses gain a soft closed hat at step 15. Drops
// turn each closed hat whose wholeStepPosition is a multiple of 4 into a ride.
void repeatVariation (LegacyBarRecord& bar)
{
    if (bar.label == "verse" || bar.label == "verse-variant")
    {
        bar.hits.push_back ({lane::closedHat, 15.0f, 1, 54});
        return;
    }

    if (bar.label == "drop")
        for (auto& hit : bar.hits)
            if (isNamed (hit, lane::closedHat) && wholeStepPosition (hit.step) % 4 == 0)
                hit.instrument = lane::ride;
}
} // namespace

bool isFirstBarOfSection (const LegacyBarRecord& bar) noexcept
{
    return bar.bar == bar.sectionStart;
}

bool isLastBarOfSection (const LegacyBarRecord& bar) noexcept
{
    // A section starting at 8 with end 16 has bar 15 as its last. Both sides are widened so bar +
    // 1 cannot overflow int32.
    return static_cast<int64_t> (bar.sectionEnd) == static_cast<int64_t> (bar.bar) + 1;
}

// emplace keeps the existing entry when an index repeats, so the first bar in list order wins.
BarLookup::BarLookup (BarList& bars)
{
    for (auto& bar : bars)
        byIndex.emplace (bar.bar, &bar);
}

LegacyBarRecord* BarLookup::find (int64_t index) const
{
    const auto found = byIndex.find (index);
    return found != byIndex.end() ? found->second : nullptr;
}

bool isTomOrPercussion (const DrumHit& hit)
{
    return isNamedIgnoringCase (hit, {lane::tom1, lane::tom2, lane::perc1, lane::perc2});
}

void removeDownbeatClosedHats (HitList& hits)
{
    std::erase_if (hits, [] (const DrumHit& h) { return isNamed (h, lane::closedHat) && std::fabs (h.step) <= 0.05f; });
}

void repeatSectionGrooves (BarList& bars)
{
    struct FirstStatement
    {
        int32_t sectionStart = 0;
        std::vector<HitList> bars; // by offset in the section
    };

    std::map<juce::String, FirstStatement> remembered;
    std::set<int32_t> varied;

    for (auto& bar : bars)
    {
        if (bar.label == "intro" || bar.label == "outro" || bar.label == "break" || bar.label == "build")
            continue;

        // A bar before its own section's start (a gap at the song's start) has no place
        // in a statement.
        const auto offset = static_cast<int64_t> (bar.bar) - bar.sectionStart;

        if (offset < 0)
            continue;

        // The first bar reached with a label fixes that label's first statement by sectionStart.
        // Bars with the same label in another section are repeats.
        auto& first = remembered.try_emplace (bar.label, FirstStatement{bar.sectionStart, {}}).first->second;

        if (first.sectionStart == bar.sectionStart)
        {
            // Offsets never reached stay as empty lists, and a repeat that maps to one of them
            // gets no hits.
            if (first.bars.size() < static_cast<size_t> (offset) + 1)
                first.bars.resize (static_cast<size_t> (offset) + 1);

            first.bars[static_cast<size_t> (offset)] = bar.hits;
            continue;
        }

        if (!first.bars.empty())
            bar.hits = first.bars[static_cast<size_t> (offset) % first.bars.size()];

        // The set is keyed by sectionStart, so only the first bar reached of each repeat gets the
        // variation. It runs after the copy, so the copy does not erase it.
        if (varied.insert (bar.sectionStart).second)
            repeatVariation (bar);
    }
}

void filterBreakOutroHits (BarList& bars)
{
    const BarLookup lookup (bars);

    for (auto& bar : bars)
    {
        const auto* next = lookup.find (static_cast<int64_t> (bar.bar) + 1);

        if (next == nullptr || !isFirstBarOfSection (*next) || (next->label != "break" && next->label != "outro"))
            continue;

        std::erase_if (bar.hits, isBreakLeadInHit);

        if (letterPosition (bar.letter) % 2 == 0)
            bar.hits.push_back ({lane::snare, 14.0f, 1, 68});
    }
}

void applyFillBudget (BarList& bars)
{
    // Fatigue loses 0.12 per bar and gains each bar's kept fill score. Example: a bar entered at
    // 0.5 decays to 0.38; keeping 0.5 lifts it to 0.88, so the next bar starts at 0.76, past the
    // 0.75 limit.
    float fatigue = 0.0f;
    int64_t lastDenseBar = -1000;

    for (auto& bar : bars)
    {
        fatigue -= 0.12f;

        // Written as !(> 0) so that a NaN also resets to zero.
        if (!(fatigue > 0.0f))
            fatigue = 0.0f;

        const auto score = fillScore (bar.hits);
        const bool phraseEnd = bar.phrase.phraseEnd != 0;
        const bool lastBar = isLastBarOfSection (bar);

        // Bars that are not phrase ends always collapse with the flag off. Odd-numbered phrase
        // ends inside a section collapse with it on once the score reaches 0.35. Other phrase ends
        // collapse only when fatigue reaches 0.75 or the bar is within 4 bars of the last bar that
        // kept 0.6.
        if (!phraseEnd)
            collapseFills (bar.hits, fatigue, false);
        else if (!lastBar && bar.phrase.phraseNumber % 2 != 0 && score >= 0.35f)
            collapseFills (bar.hits, fatigue, true);
        else if (fatigue >= 0.75f || (score >= 0.6f && bar.bar - lastDenseBar < 4))
            collapseFills (bar.hits, fatigue, score < 1.0f);

        const auto kept = fillScore (bar.hits);

        if (kept >= 0.6f)
            lastDenseBar = bar.bar;

        fatigue += kept;

        if (phraseEnd && lastBar && fatigue < 0.35f && bar.label == "build")
            bar.hits.push_back ({lane::snare, 15.0f, 1, 74});
    }
}

void addPreDropGap (BarList& bars)
{
    const BarLookup lookup (bars);

    for (auto& bar : bars)
    {
        if (bar.label != "build" || !isLastBarOfSection (bar))
            continue;

        const auto* drop = lookup.find (bar.sectionEnd);

        // The drop must be at least 0.24 louder, e.g. a build at 0.6 into a drop at 0.84. A NaN
        // energy fails the test.
        if (drop == nullptr || drop->label != "drop" || !(drop->energy - bar.energy >= 0.24f))
            continue;

        std::erase_if (bar.hits,
                       [] (const DrumHit& h) {
                           return h.step >= 8.0f &&
                                  isNamedIgnoringCase (h, {lane::kick, lane::closedHat, lane::openHat, lane::ride});
                       });
        bar.hits.push_back ({lane::snare, 15.0f, 1, 84});
    }
}

void reinforceDrops (BarList& bars)
{
    const BarLookup lookup (bars);

    for (auto& bar : bars)
    {
        if (!isFirstBarOfSection (bar) || !(bar.label == "drop" || bar.energy >= 0.72f))
            continue;

        const auto* previous = lookup.find (static_cast<int64_t> (bar.bar) - 1);

        if (previous == nullptr || previous->label != "break")
            continue;

        auto& hits = bar.hits;

        if (std::none_of (hits.begin(), hits.end(),
                          [] (const DrumHit& h) { return isNamed (h, lane::kick) && h.step < 0.15f; }))
            hits.push_back ({lane::kick, 0.0f, 2, 112});

        if (std::none_of (hits.begin(), hits.end(),
                          [] (const DrumHit& h)
                          {
                              return isNamed (h, lane::snare) || isNamed (h, lane::closedHat) ||
                                     isNamed (h, lane::openHat) || isNamed (h, lane::ride);
                          }))
        {
            hits.push_back ({lane::snare, 4.0f, 2, 96});
            hits.push_back ({lane::snare, 12.0f, 2, 98});

            for (const auto step : {2.0f, 6.0f, 10.0f, 14.0f})
                hits.push_back ({lane::closedHat, step, 1, 76});
        }
    }
}

void limitSectionCrashes (BarList& bars)
{
    // Counts list entries since the last kept crash. Starting at 1000 lets the first marked bar
    // keep its crash.
    int64_t sinceCrash = 1000;

    for (auto& bar : bars)
    {
        ++sinceCrash;

        if (!holdsNamed (bar.hits, lane::crash))
            continue;

        const bool first = isFirstBarOfSection (bar);
        const bool strongDropStart = first && bar.label == "drop" && bar.energy >= 0.72f;
        const bool markedStart = first && (bar.label == "drop" || bar.label == "build" || bar.label == "outro");
        const bool loudPhrase = bar.phrase.phraseStart != 0 && bar.label == "drop" && bar.energy >= 0.86f && !first;

        // Strong drop starts always keep their crash. Other marked starts and loud drop phrases
        // need sinceCrash above 7: after a crash kept at bar 10, the next can come at bar 18.
        if (strongDropStart || ((markedStart || loudPhrase) && sinceCrash > 7))
        {
            removeDownbeatClosedHats (bar.hits);
            sinceCrash = 0;
            continue;
        }

        std::erase_if (bar.hits, [] (const DrumHit& h) { return isNamed (h, lane::crash); });

        // A drop start that loses its crash gets an open hat on the downbeat instead.
        if (bar.label == "drop" && first)
            bar.hits.push_back ({lane::openHat, 0.0f, 2, 84});
    }
}

void runStablePasses (BarList& bars)
{
    // repeatSectionGrooves replaces whole hit lists, so running it later would discard the other
    // passes' edits on repeated bars.
    repeatSectionGrooves (bars);
    filterBreakOutroHits (bars);
    applyFillBudget (bars);
    addPreDropGap (bars);
    reinforceDrops (bars);
    limitSectionCrashes (bars);
}

} // namespace quellmarks::live::oneshot
