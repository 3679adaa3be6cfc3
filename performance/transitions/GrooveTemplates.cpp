/*
 * Builds the table of kick and snare patterns on first use and hands out a reference to it.
 * makeTemplate turns a list of kick sixteenth positions into hits, adds the two fixed backbeat
 * snares and orders everything by onset.
 */
#include "GrooveTemplates.h"

#include "performance/DrumVocabulary.h"
#include "performance/EventIds.h"

#include <algorithm>
#include <initializer_list>

namespace quellmarks::live
{

namespace
{
/** Kick positions in sixteenths of the bar (beat x 4); every template has its snare on the
    backbeat, beats 2 and 4. */
GrooveTemplate makeTemplate (uint32_t id, uint8_t family, std::string name, std::initializer_list<int64_t> kickSlots)
{
    GrooveTemplate t{id, family, std::move (name), {}};

    for (const auto slot : kickSlots)
        t.hits.push_back ({grooveLane::kick, slot * sixteenthLength, eventRole::main});

    for (const int64_t slot : {4, 12})
        t.hits.push_back ({grooveLane::snare, slot * sixteenthLength, eventRole::main});

    // Sorting interleaves the lanes, so RockPop A {0, 8} becomes kick 0, snare 4, kick 8, snare 12
    // in sixteenths. Because the sort is stable and kicks are pushed first, a kick stays ahead of
    // a snare at an equal onset.
    std::stable_sort (t.hits.begin(), t.hits.end(),
                      [] (const TemplateHit& a, const TemplateHit& b) { return a.onset < b.onset; });
    return t;
}
} // namespace

const std::array<GrooveTemplate, grooveTemplateCount>& grooveTemplates()
{
    // Each entry sits at the index equal to its id, which lookup by id depends on. The
    // function-local static is built only once.
    static const std::array<GrooveTemplate, grooveTemplateCount> table{
        makeTemplate (0, 0, "RockPop A", {0, 8}),
        makeTemplate (1, 0, "RockPop B", {0, 6, 8}),
        makeTemplate (2, 1, "SoulFunk A", {0, 6, 10}),
        makeTemplate (3, 1, "SoulFunk B", {0, 3, 8, 11}),
    };
    return table;
}

} // namespace quellmarks::live
