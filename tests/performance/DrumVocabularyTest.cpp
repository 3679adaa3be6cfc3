// The drum vocabulary: General MIDI notes of the instrument/articulation pairs, the basis
// velocities of groove events with their refusals, the stable event ids and the defaults of
// the performance containers.

#include "performance/DrumVocabulary.h"
#include "performance/DrumPerformance.h"
#include "performance/EventIds.h"
#include "performance/FilledPerformance.h"

#include "analysis/Refusal.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>

using namespace quellmarks::live;
using quellmarks::live::test::refusalOf;

// Sweeps every pair of 8-bit codes against the table, so a note added or dropped anywhere among
// the 65,536 pairs fails, and not only within the listed instruments.
TEST (DrumVocabulary, GeneralMidiNoteOfEveryPair)
{
    // {instrument, articulation} -> note; every pair not listed has none.
    const std::map<std::pair<int, int>, int> accepted{
        {{0, 0}, 36}, {{1, 0}, 38}, {{1, 1}, 38}, {{1, 2}, 37},  {{2, 3}, 42}, {{2, 4}, 42}, {{2, 5}, 46}, {{2, 6}, 46},
        {{2, 7}, 44}, {{3, 8}, 51}, {{3, 9}, 51}, {{3, 10}, 53}, {{4, 0}, 43}, {{4, 1}, 43}, {{5, 0}, 47}, {{5, 1}, 47},
        {{6, 0}, 50}, {{6, 1}, 50}, {{7, 8}, 49}, {{7, 9}, 49},  {{8, 8}, 57}, {{8, 9}, 57},
    };

    for (int i = 0; i <= 255; ++i)
    {
        for (int a = 0; a <= 255; ++a)
        {
            const auto found = accepted.find ({i, a});
            // A pair that is not in the table must yield -1, the no-note answer.
            const int expected = found == accepted.end() ? -1 : found->second;

            // The failure names the pair by its codes, and passing pairs add no assertion at all.
            if (gmDrumNote (static_cast<uint8_t> (i), static_cast<uint8_t> (a)) != expected)
                ADD_FAILURE() << "instrument " << i << ", articulation " << a;
        }
    }

    // The articulations the stages write all sound.
    EXPECT_EQ (gmDrumNote (instrument::kick, articulation::drum), 36);
    EXPECT_EQ (gmDrumNote (instrument::hiHat, articulation::closedHat), 42);
    EXPECT_EQ (gmDrumNote (instrument::crash1, articulation::crash), 49);
    EXPECT_EQ (gmDrumNote (instrument::hiHat, articulation::pedalHat), 44);
    EXPECT_EQ (gmDrumNote (instrument::hiHat, articulation::openHat), 46);

    // The merged articulations 1, 4, 6 and 9 are those that sound the same note as the
    // articulation one below them on the same instrument: snare 1 and 0 both give 38, hi-hat 4 and
    // 3 give 42, 6 and 5 give 46, and instrument 3 gives 51 for both 9 and 8.
    for (int a = 0; a <= 10; ++a)
        EXPECT_EQ (isMergedArticulation (static_cast<uint8_t> (a)), a == 1 || a == 4 || a == 6 || a == 9) << a;
}

// Of the 50 instrument/role pairs swept here (instruments 0 to 9, roles 0 to 4), only the four in
// the table give a velocity. Every other pair must refuse with the one vocabulary text.
TEST (DrumVocabulary, PrototypeVelocities)
{
    const std::map<std::pair<int, int>, int> table{
        {{0, 0}, 100}, // kick, main
        {{1, 0}, 104}, // snare, main
        {{2, 1}, 82},  // hi-hat, accent
        {{2, 3}, 58},  // hi-hat, support
    };

    for (int i = 0; i <= 9; ++i)
    {
        for (int role = 0; role <= 4; ++role)
        {
            SCOPED_TRACE ("instrument " + std::to_string (i) + ", role " + std::to_string (role));
            const auto found = table.find ({i, role});
            // This stays 0 unless the call returns, and refusalOf reports "accepted" only when
            // nothing was thrown.
            int velocity = 0;
            const auto outcome = refusalOf (
                [&] { velocity = prototypeVelocity (static_cast<uint8_t> (i), static_cast<uint8_t> (role)); });

            if (found == table.end())
            {
                EXPECT_EQ (outcome, "instrument/role outside prototype vocabulary");
            }
            else
            {
                EXPECT_EQ (outcome, "accepted");
                EXPECT_EQ (velocity, found->second);
            }
        }
    }
}

TEST (DrumVocabulary, StableEventIds)
{
    // Groove ids give each bar a block of 256. Bar 1's kick slot 0 is 1·256+1 = 257, and bar 0's
    // hat slot 15 is 65+15 = 80, so a lane's slot 0 sits at 1 for the kick and at 65 for the hat.
    EXPECT_EQ (grooveEventId (0, grooveLane::hiHat, 15), 80u);
    EXPECT_EQ (grooveEventId (1, grooveLane::kick, 0), 257u);
    EXPECT_EQ (grooveEventId (7, grooveLane::kick, 0), 7u * 256 + 1);   // a landing kick
    EXPECT_EQ (grooveEventId (7, grooveLane::hiHat, 0), 7u * 256 + 65); // a landing hat

    // Fill ids carry the top bit and give each transition a block of 64. Transition 3 starts at
    // 3·64 = 192, each 250,000 micro-QN of offset adds one (1,750,000 gives 192+7 = 199), and 255
    // = 192+63 goes to the crash.
    constexpr uint64_t top = uint64_t{1} << 63;
    EXPECT_EQ (fillNoteEventId (3, 500'000), top + 194);
    EXPECT_EQ (fillNoteEventId (3, 0), top + 192);
    EXPECT_EQ (fillNoteEventId (3, 1'750'000), top + 199);
    EXPECT_EQ (fillCrashEventId (3), top + 255);

    EXPECT_TRUE (isFillOwnedEvent (fillNoteEventId (3, 0)));
    EXPECT_TRUE (isFillOwnedEvent (fillCrashEventId (0)));
    // Bar 1,000,000 gives an id near 2.56·10^8, far below the top bit, so it is not taken for a
    // fill id.
    EXPECT_FALSE (isFillOwnedEvent (grooveEventId (1'000'000, grooveLane::hiHat, 15)));

    // Neither the candidates of neighbouring bars nor the notes of neighbouring fills meet.
    std::set<uint64_t> ids;
    // This counts every id produced. The set having as many members proves no two collided: 3 bars
    // × 3 lanes × 16 slots = 144 groove ids, plus 3 × 9 fill ids, 171 in all.
    std::size_t made = 0;

    for (uint64_t bar = 1; bar <= 3; ++bar)
        for (uint8_t lane = 0; lane <= 2; ++lane)
            for (uint32_t slot = 0; slot < 16; ++slot, ++made)
                ids.insert (grooveEventId (bar, lane, slot));

    // Each transition makes nine ids: the eight offsets from 0 to 1,750,000 in steps of 250,000,
    // plus the crash.
    for (uint64_t transition = 1; transition <= 3; ++transition, made += 9)
    {
        for (int64_t offset = 0; offset < 2'000'000; offset += 250'000)
            ids.insert (fillNoteEventId (transition, offset));
        ids.insert (fillCrashEventId (transition));
    }

    EXPECT_EQ (ids.size(), made);
}

TEST (DrumVocabulary, DefaultContainers)
{
    const DrumPerformance performance;
    EXPECT_EQ (performance.request, GenerationRequest{});
    // 4,000,000 micro-QN is four quarter notes.
    EXPECT_EQ (performance.musicalEnd, 4'000'000);
    EXPECT_TRUE (performance.events.empty() && performance.owners.empty() && performance.decisions.empty());

    const FilledPerformance filled;
    // Compares the DrumPerformance part of a FilledPerformance with a default one, so the derived
    // container adds only its two lists, both empty.
    EXPECT_EQ (static_cast<const DrumPerformance&> (filled), performance);
    EXPECT_TRUE (filled.references.empty() && filled.replacements.empty());
}
