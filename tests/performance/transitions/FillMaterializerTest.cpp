// Fill materialisation on hand-built transition plans over small keyed song plans: the notes
// of every family under every detail draw, the groove hand-over and its gate rule, the landing
// crash, the note owners of the two routes, the density budget, the tick window and the
// refusals. Expected notes are written out from the fill rules; the detail draw is taken with
// the seeded choice over the inputs the rules name. The public entry takes only a plan the
// transition planner still makes from its inputs.

#include "FillFixture.h"
#include "GrooveFixture.h"

#include "performance/plan/SongPlanValidator.h"
#include "performance/transitions/FillMaterializer.h"
#include "performance/transitions/GrooveMaterializer.h"
#include "performance/transitions/TransitionPlanning.h"

#include "../../analysis/Refusal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace quellmarks::live;
using namespace quellmarks::live::test;
namespace fills = quellmarks::live::detail;

namespace
{
constexpr int64_t bar = 4'000'000;
constexpr int64_t landing = 4 * bar; // verse into chorus
constexpr uint64_t topBit = uint64_t{1} << 63;

const char* const handOver = "fill owns hand instruments; groove event explicitly replaced";
const char* const crashHat = "crash replaces the single landing hat";

/** The first variant on which the boundary fill draws detail d. */
TransitionPlan boundaryFillWithDetail (uint8_t family, uint64_t d, bool crash = false)
{
    const int64_t length = family == 0 ? 1'000'000 : 2'000'000;

    for (uint64_t variant = 0; variant < 64; ++variant)
    {
        const auto song = groovePlan (verseChorusSpec (variant));
        auto plan = transitionPlanOf (song, {fillInto (song, landing, family, landing - length, crash)});

        if (fillDetailOf (plan, plan.transitions[0]) == d)
            return plan;
    }

    throw std::logic_error ("no variant draws the wanted fill detail");
}

struct Note
{
    int64_t offset;
    uint8_t instrument;
    uint8_t role;
    uint8_t velocity;
};

bool isOwnedInstrument (uint8_t code)
{
    return code == 1 || code == 2 || code == 4 || code == 5 || code == 6; // snare, hi-hat, toms
}

const PerformanceEvent* eventWithId (const std::vector<PerformanceEvent>& events, uint64_t id)
{
    const auto found = std::find_if (events.begin(), events.end(), [id] (const auto& e) { return e.id == id; });
    return found == events.end() ? nullptr : &*found;
}
} // namespace

TEST (FillMaterializer, FamilyByDetailNotesAndGrooveHandOver)
{
    constexpr uint8_t s = 1, floorTom = 4, midTom = 5, highTom = 6;

    struct Case
    {
        uint8_t family;
        uint64_t d;
        std::vector<Note> notes;
    };

    const Case cases[] = {
        {0, 0, {{0, s, 0, 104}, {500'000, s, 0, 104}}},
        {0, 1, {{0, s, 0, 104}, {250'000, s, 3, 82}, {500'000, s, 0, 104}}},
        {0, 2, {{0, s, 0, 104}, {500'000, s, 0, 104}, {750'000, s, 3, 82}}},
        {1, 0, {{0, s, 0, 104}, {500'000, s, 0, 104}, {1'000'000, s, 0, 104}, {1'500'000, s, 0, 104}}},
        {1,
         1,
         {{0, s, 0, 104}, {500'000, s, 0, 104}, {1'000'000, s, 0, 104}, {1'500'000, s, 0, 104}, {1'750'000, s, 3, 82}}},
        {1,
         2,
         {{0, s, 0, 104}, {250'000, s, 3, 82}, {500'000, s, 0, 104}, {1'000'000, s, 0, 104}, {1'500'000, s, 0, 104}}},
        {2, 0, {{0, s, 0, 104}, {500'000, s, 0, 104}, {1'000'000, highTom, 0, 100}, {1'500'000, floorTom, 0, 100}}},
        {2, 1, {{0, s, 0, 104}, {500'000, s, 0, 104}, {1'000'000, highTom, 0, 100}, {1'500'000, midTom, 0, 100}}},
        {2,
         2,
         {{0, s, 0, 104},
          {500'000, s, 0, 104},
          {1'000'000, highTom, 0, 100},
          {1'500'000, floorTom, 0, 100},
          {1'750'000, midTom, 3, 82}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "family " << int (c.family) << ", d = " << c.d);
        const auto plan = boundaryFillWithDetail (c.family, c.d);
        const auto& t = plan.transitions[0];
        ASSERT_EQ (t.id, 1u);
        ASSERT_EQ (t.sourcePhrase, 1u);

        const auto groove = materializeGroove (plan.songPlan);
        const auto filled = fills::materializeFrozenFills (plan);

        FilledPerformance expected;
        expected.request = plan.request;
        expected.musicalEnd = groove.musicalEnd;
        expected.decisions = groove.decisions;

        for (size_t i = 0; i < groove.events.size(); ++i)
        {
            const auto& e = groove.events[i];

            if (isOwnedInstrument (e.instrument) && e.onset >= t.fillStart && e.onset < landing)
            {
                expected.replacements.push_back ({e.id, 1, handOver});
                continue;
            }

            expected.events.push_back (e);
            expected.owners.push_back (groove.owners[i]);
        }

        for (const auto& n : c.notes)
        {
            const auto id = topBit + 64 + uint64_t (n.offset / 250'000);
            const auto u = t.fillStart + n.offset;
            expected.events.push_back ({id, n.instrument, 0, n.role, u, u, 125'000, n.velocity, 0, 0});
            expected.owners.push_back ({id, 1, 1, 1, 4, false}); // the verse's bar 4 ends at the landing
            expected.references.push_back ({id, 1, 0});
        }

        EXPECT_EQ (filled.events, expected.events);
        EXPECT_EQ (filled.owners, expected.owners);
        EXPECT_EQ (filled.references, expected.references);
        EXPECT_EQ (filled.replacements, expected.replacements);
        EXPECT_EQ (filled, expected);

        // The groove's kick plays on under the fill; its snare and hats give way.
        EXPECT_NE (eventWithId (filled.events, 4 * 256 + 8 + 1), nullptr);       // bar 4's slot-8 kick
        EXPECT_EQ (eventWithId (filled.events, 4 * 256 + 32 + 12 + 1), nullptr); // its slot-12 snare
        EXPECT_NE (eventWithId (filled.events, t.hat), nullptr);                 // no crash: the landing hat stays
    }
}

TEST (FillMaterializer, CrashReplacesTheLandingHatAndKeepsTheKick)
{
    for (const uint8_t family : {0, 2})
    {
        SCOPED_TRACE (testing::Message() << "family " << int (family));
        const auto plan = boundaryFillWithDetail (family, 0, true);
        const auto& t = plan.transitions[0];
        const auto groove = materializeGroove (plan.songPlan);
        const auto filled = fills::materializeFrozenFills (plan);

        ASSERT_EQ (t.hat, 5u * 256 + 65);
        const auto hatAt =
            std::find_if (groove.events.begin(), groove.events.end(), [&t] (const auto& e) { return e.id == t.hat; });
        ASSERT_NE (hatAt, groove.events.end());
        const auto hatOwner = groove.owners[size_t (hatAt - groove.events.begin())];
        EXPECT_EQ (hatOwner, (EventOwner{t.hat, 2, 2, 2, 5, false}));

        EXPECT_EQ (eventWithId (filled.events, t.hat), nullptr);
        EXPECT_EQ (filled.replacements.back(), (GrooveReplacement{t.hat, 1, crashHat}));
        EXPECT_EQ (std::count_if (filled.replacements.begin(), filled.replacements.end(),
                                  [] (const auto& r) { return r.reason == crashHat; }),
                   1);

        const auto* kick = eventWithId (filled.events, t.kick);
        ASSERT_NE (kick, nullptr);
        EXPECT_EQ (kick->onset, landing);

        // The crash closes the fill: after its notes, with the landing hat's owner row.
        const auto crashId = topBit + 64 + 63;
        EXPECT_EQ (filled.events.back(), (PerformanceEvent{crashId, 7, 9, 1, landing, landing, 125'000, 82, 0, 0}));
        EXPECT_EQ (filled.owners.back(), (EventOwner{crashId, 2, 2, 2, 5, false}));
        EXPECT_EQ (filled.references.back(), (FillReference{crashId, 1, 1}));
        EXPECT_EQ (filled.references.size(), (family == 0 ? 2u : 4u) + 1);
    }
}

TEST (FillMaterializer, TransitionsDisabledLeaveTheGrooveAlone)
{
    const auto song = groovePlan (verseChorusSpec (0));
    auto plan = transitionPlanOf (song, {fillInto (song, landing, 1, landing - 2'000'000, true)});
    plan.options = {};
    plan.request = song.request;

    const auto filled = fills::materializeFrozenFills (plan);
    const auto groove = materializeGroove (song);

    EXPECT_EQ (static_cast<const DrumPerformance&> (filled), groove);
    EXPECT_EQ (filled.request, song.request);
    EXPECT_TRUE (filled.references.empty());
    EXPECT_TRUE (filled.replacements.empty());
}

TEST (FillMaterializer, GrooveGateAtTheFillStart)
{
    // Bar 4's slot-8 hat sounds at 14,000,000 for a thirty-second: a fill starting before its
    // gate ends reaches into it, one starting right at its end leaves it alone.
    const auto song = groovePlan (verseChorusSpec (0));
    const auto hatId = 4u * 256 + 64 + 8 + 1;
    ASSERT_EQ (eventWithId (materializeGroove (song).events, hatId)->duration, 125'000);

    const auto crossing = transitionPlanOf (song, {fillInto (song, landing, 1, 14'062'500)});
    EXPECT_EQ (refusalOf ([&] { fills::materializeFrozenFills (crossing); }),
               "foundation gate crosses fill ownership boundary");

    const auto touching = transitionPlanOf (song, {fillInto (song, landing, 1, 14'125'000)});
    const auto filled = fills::materializeFrozenFills (touching);
    EXPECT_NE (eventWithId (filled.events, hatId), nullptr);
    EXPECT_EQ (eventWithId (filled.events, 4u * 256 + 64 + 12 + 1), nullptr); // the 15,000,000 hat is the fill's

    // The first note sits at the fill start, its slot counted from there.
    const auto firstNote =
        std::find_if (filled.events.begin(), filled.events.end(), [] (const auto& e) { return (e.id & topBit) != 0; });
    ASSERT_NE (firstNote, filled.events.end());
    EXPECT_EQ (firstNote->id, topBit + 64);
    EXPECT_EQ (firstNote->onset, 14'125'000);
}

TEST (FillMaterializer, NoteOwnersOfTheTwoRoutes)
{
    // A fill that names the chorus phrase as its source while its notes sound in the verse:
    // the cadence and FILLS routes own a note by the phrase it sounds in, the others by the
    // phrase the plan names.
    const auto song = groovePlan (verseChorusSpec (0));
    auto t = fillInto (song, landing, 0, landing - 1'000'000);
    t.sourcePhrase = 2;

    struct Case
    {
        const char* name;
        TransitionOptions options;
        EventOwner owner; // of the first note, bar 4 ending at the landing
    };

    TransitionOptions fills;
    fills.fillUseVersion = 1;
    TransitionOptions cadence;
    cadence.risePolicy = 3;
    cadence.riseAmount = 1000;

    const Case cases[] = {
        {"standard", {}, {topBit + 64, 1, 2, 2, 4, false}},
        {"FILLS amount use", fills, {topBit + 64, 1, 1, 1, 4, false}},
        {"musical cadence", cadence, {topBit + 64, 1, 1, 1, 4, false}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto filled = fills::materializeFrozenFills (transitionPlanOf (song, {t}, c.options));
        const auto first = std::find_if (filled.owners.begin(), filled.owners.end(),
                                         [] (const auto& o) { return o.id == topBit + 64; });
        ASSERT_NE (first, filled.owners.end());
        EXPECT_EQ (*first, c.owner);
    }
}

TEST (FillMaterializer, Refusals)
{
    const auto song = groovePlan (verseChorusSpec (0));
    const auto boundary = [&song] (uint8_t family, int64_t fillStart)
    { return fillInto (song, landing, family, fillStart); };

    TransitionOptions fills;
    fills.fillUseVersion = 1;

    struct Case
    {
        const char* name;
        std::vector<PlannedTransition> transitions;
        TransitionOptions options;
        std::string refusal;
    };

    auto overrun = boundary (1, landing - 1'500'000);
    auto notAKick = boundary (0, landing - 1'000'000);
    notAKick.kick = notAKick.hat;
    auto missingKick = boundary (0, landing - 1'000'000);
    missingKick.kick = 5 * 256 + 2; // slot 1: no template kicks there
    auto elsewhere = boundary (0, landing - 1'000'000);
    elsewhere.landingBar = {landing + bar, landing + 2 * bar};
    auto noSource = boundary (0, landing - 1'000'000);
    noSource.sourcePhrase = 0;
    auto pastTheBars = fillInto (song, 11 * bar, 0, 11 * bar - 1'000'000);
    auto inTheTail = fillInto (song, 10 * bar, 0, 10 * bar - 1'000'000);
    auto early = fillInto (song, 2 * bar, 0, 2 * bar - 1'000'000);
    early.id = 1; // the same id as the boundary fill: their notes collide

    const Case cases[] = {
        {"note past the landing", {overrun}, {}, "fill onset/gate outside planned window; no repair"},
        {"landing kick is a hat", {notAKick}, {}, "foundation landing does not match explicit plan"},
        {"landing kick missing", {missingKick}, {}, "foundation landing does not match explicit plan"},
        {"landing bar elsewhere", {elsewhere}, {}, "foundation landing does not match explicit plan"},
        {"no bar ends at the landing", {pastTheBars}, {}, "planned fill bar missing"},
        {"no phrase owns the note", {inTheTail}, fills, "Cadence fill note has no actual analysis owner"},
        {"no source phrase", {noSource}, {}, "phrase choice owner missing"},
        {"repeated note ids", {early, boundary (0, landing - 1'000'000)}, {}, "Duplicate stable event ID"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto plan = transitionPlanOf (song, c.transitions, c.options);
        EXPECT_EQ (refusalOf ([&] { fills::materializeFrozenFills (plan); }), c.refusal);
    }
}

TEST (FillMaterializer, DensityBudget)
{
    struct Case
    {
        uint8_t family;
        uint64_t d;
        uint8_t maxHits;
        bool accepted;
    };

    const Case cases[] = {
        {1, 1, 5, true}, {1, 1, 4, false}, {1, 0, 4, true}, {1, 2, 4, false},
        {0, 0, 2, true}, {0, 1, 2, false}, {2, 1, 4, true}, {2, 2, 4, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "family " << int (c.family) << ", d = " << c.d << ", maxHits "
                                         << int (c.maxHits));
        EXPECT_EQ (refusalOf ([&] { fills::detailedFillHits (c.family, c.d, c.maxHits); }),
                   c.accepted ? "accepted" : "fill density budget exceeded before writer");
    }

    // Family 1 under d = 1 as it reaches the writer: five notes by offset.
    std::vector<int64_t> offsets;
    for (const auto& h : fills::detailedFillHits (1, 1, 5))
        offsets.push_back (h.offset);
    EXPECT_EQ (offsets, (std::vector<int64_t>{0, 500'000, 1'000'000, 1'500'000, 1'750'000}));

    EXPECT_EQ (refusalOf ([] { fills::detailedFillHits (3, 0, 8); }),
               "instrument/role outside short transition vocabulary");
}

TEST (FillMaterializer, NoteWindowInTicks)
{
    struct Case
    {
        const char* name;
        int64_t u, fillStart, landing;
        bool fits;
    };

    // 16,000,600 is tick 15,360.576: its floor is 15,360, a gate ending there rounds to 15,361.
    const Case cases[] = {
        {"gate ends at the landing", 15'875'000, 14'000'000, 16'000'000, true},
        {"onset before the fill", 13'999'999, 14'000'000, 16'000'000, false},
        {"gate past the landing", 15'875'001, 14'000'000, 16'000'000, false},
        {"gate rounds past the landing's floor tick", 15'875'600, 14'000'000, 16'000'600, false},
        {"gate rounds to the landing's floor tick", 15'875'400, 14'000'000, 16'000'400, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (fills::fillNoteFits (c.u, c.fillStart, c.landing), c.fits);
    }

    EXPECT_EQ (refusalOf ([] { fills::fillNoteFits (279'620'265'626, 279'620'000'000, 279'630'000'000); }),
               "Time outside MIDI range");
}

TEST (FillMaterializer, ThePublicEntryMaterialisesOnlyTheFrozenPlan)
{
    TransitionOptions options;
    options.enabled = 1;
    options.crashPolicy = 1;
    const auto plan = planTransitions (groovePlan (verseChorusSpec (0)), options);
    ASSERT_FALSE (plan.transitions.empty());
    EXPECT_EQ (materializeFills (plan), fills::materializeFrozenFills (plan));

    // A fill moved after planning, even re-keyed, is not the plan of the song and options.
    auto moved = plan;
    moved.transitions.front().fillStart += 250'000;
    moved.structuralFingerprint = encodeTransitionPlan (moved);
    EXPECT_EQ (refusalOf ([&] { materializeFills (moved); }),
               "transition plan changed or contradicts qualification/ownership/landing policy");

    // The song plan's validator speaks first.
    auto unkeyed = plan;
    unkeyed.songPlan.structuralFingerprint ^= 1;
    EXPECT_EQ (refusalOf ([&] { materializeFills (unkeyed); }), validateSongPlan (unkeyed.songPlan).front());
}
