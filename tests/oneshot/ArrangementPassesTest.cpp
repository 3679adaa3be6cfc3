// The Stable engine's passes over hand-made bar lists, one fixture per pass.

#include "oneshot/ArrangementPasses.h"

#include "BarFixtures.h"
#include "HitNotation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quellmarks::live;
using namespace quellmarks::live::oneshot;
using namespace quellmarks::live::oneshot::test;

TEST (StablePasses, EmptyBarListPassesThrough)
{
    BarList bars;
    runStablePasses (bars);
    EXPECT_TRUE (bars.empty());
}

TEST (StablePasses, LaterStatementsRepeatTheFirst)
{
    auto bars = barsOf ({{"verse", 0, 4},
                         {"drop", 4, 6},
                         {"verse", 6, 12},
                         {"drop", 12, 14},
                         {"bridge", 14, 16},
                         {"intro", 16, 18},
                         {"bridge", 18, 20},
                         {"build", 20, 22},
                         {"build", 22, 24}},
                        4);

    // Every bar tells its own hits apart by the kick's velocity.
    for (auto& bar : bars)
        bar.hits = hitsOf ("kick 0:2:" + std::to_string (60 + bar.bar));

    for (const auto b : {4, 5})
        barAt (bars, b).hits =
            hitsOf ("kick 0:2:" + std::to_string (60 + b) + " ch 0:1:80 2:1:80 4.4:1:80 8:1:80 12:1:80");

    repeatSectionGrooves (bars);

    // The later verse wraps over its four remembered bars; its first bar gets the soft hat.
    expectHits (barAt (bars, 6), "kick 0:2:60 ch 15:1:54");
    expectHits (barAt (bars, 7), "kick 0:2:61");
    expectHits (barAt (bars, 9), "kick 0:2:63");
    expectHits (barAt (bars, 10), "kick 0:2:60");
    expectHits (barAt (bars, 11), "kick 0:2:61");

    // The later drop: hats on 0, 4, 8 and 12 become rides on its first bar only.
    expectHits (barAt (bars, 12), "kick 0:2:64 ride 0:1:80 ch 2:1:80 ride 4.4:1:80 8:1:80 12:1:80");
    expectHits (barAt (bars, 13), "kick 0:2:65 ch 0:1:80 2:1:80 4.4:1:80 8:1:80 12:1:80");

    // A bridge repeats without variation; intro and build are never rewritten.
    expectHits (barAt (bars, 18), "kick 0:2:74");
    expectHits (barAt (bars, 19), "kick 0:2:75");
    expectHits (barAt (bars, 16), "kick 0:2:76");
    expectHits (barAt (bars, 22), "kick 0:2:82");

    // The first statements stay as they were.
    expectHits (barAt (bars, 2), "kick 0:2:62");
}

TEST (StablePasses, BreakAndOutroLeadIns)
{
    // What the lead-in filter takes: a tom whose half step is 8 (7.75) but not one at 7.7,
    // snares off the backbeat, and closed hats from step 14 below velocity 55.
    const std::string before = "Tom_1 7.75:1:80 perc_2 7.7:1:80 sn 4:2:96 6:1:70 ch 14:1:54 14:1:55 kick 15:1:90";
    const std::string kept = "perc_2 7.7:1:80 sn 4:2:96 ch 14:1:55 kick 15:1:90";

    struct Case
    {
        const char* letter;
        const char* next;
        bool snare;
    };

    const std::vector<Case> cases{
        {"A", "break", true}, {"B", "break", false}, {"C", "outro", true}, {"D", "outro", false}, {"", "break", true}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string ("letter ") + c.letter + " before " + c.next);
        auto bars = barsOf ({{"verse", 0, 2, 0.5f, c.letter}, {c.next, 2, 4}}, 4);

        for (auto& bar : bars)
            bar.hits = hitsOf (before);

        filterBreakOutroHits (bars);

        expectHits (bars[0], before);
        expectHits (bars[1], c.snare ? kept + " sn 14:1:68" : kept);
        // The song's last bar has no next bar; a bar inside the break is not before one.
        expectHits (bars[2], before);
        expectHits (bars[3], before);
    }
}

TEST (StablePasses, FillBudget)
{
    // One-bar verses: every bar ends its section and its phrase. Three late snares score
    // 0.6; the fatigue decays by 0.12 a bar and grows by what each bar keeps.
    {
        auto bars = barsOf ({{"verse", 0, 1},
                             {"verse", 1, 2},
                             {"verse", 2, 3},
                             {"verse", 3, 4},
                             {"verse", 4, 5},
                             {"verse", 5, 6},
                             {"verse", 6, 7},
                             {"verse", 7, 8}},
                            4);
        for (auto& bar : bars)
            bar.hits = hitsOf ("kick 0:2:100 sn 13:1:90 14:1:90 15:1:90");

        applyFillBudget (bars);

        const std::string full = "kick 0:2:100 sn 13:1:90 14:1:90 15:1:90";
        const std::string pickup = "kick 0:2:100 sn 14:1:48";
        const std::string none = "kick 0:2:100";
        // Bar 0 keeps its fill; bars 1 to 3 are dense too soon after it and keep a pickup;
        // bar 4 is four bars on; then the fatigue is above 0.85 (no pickup) until bar 7.
        const std::vector<std::string> expected{full, pickup, pickup, pickup, full, none, none, pickup};

        for (size_t i = 0; i < bars.size(); ++i)
            expectHits (bars[i], expected[i]);
    }

    // Fills inside a phrase go without a pickup; a mid-section phrase end of an odd phrase
    // keeps one; the quiet last bar of a build ends on a snare at step 15.
    {
        auto bars = barsOf ({{"verse", 0, 2}, {"build", 2, 10}, {"drop", 10, 12}}, 4);
        barAt (bars, 0).hits = hitsOf ("kick 0:2:100 tom_1 9:1:90 tom_2 10:1:90");
        barAt (bars, 5).hits = hitsOf ("kick 0:2:100 tom_1 9:1:90 tom_2 10:1:90");

        applyFillBudget (bars);

        expectHits (barAt (bars, 0), "kick 0:2:100");
        expectHits (barAt (bars, 5), "kick 0:2:100 tom_1 14:1:48");
        expectHits (barAt (bars, 9), "sn 15:1:74");
        expectHits (barAt (bars, 11), "");
    }

    // The same build after a dense bar is too tired for its snare.
    {
        auto bars = barsOf ({{"verse", 0, 2}, {"build", 2, 4}}, 4);
        barAt (bars, 1).hits = hitsOf ("sn 13:1:90 13.5:1:90 14:1:90 14.5:1:90 15:1:90");

        applyFillBudget (bars);

        expectHits (barAt (bars, 1), "sn 13:1:90 13.5:1:90 14:1:90 14.5:1:90 15:1:90");
        expectHits (barAt (bars, 3), "");
    }
}

TEST (StablePasses, PreDropGap)
{
    const std::string last = "kick 0:2:100 8:2:100 ch 7.9:1:70 8:1:70 oh 14:2:70 Ride 12:1:70 sn 12:2:98";

    struct Case
    {
        const char* name;
        const char* next;
        float nextEnergy;
        std::string expected;
    };

    const std::vector<Case> cases{
        {"a drop 0.24 louder", "drop", 0.74f, "kick 0:2:100 ch 7.9:1:70 sn 12:2:98 sn 15:1:84"},
        {"a drop only 0.2 louder", "drop", 0.7f, last},
        {"a loud break", "break", 1.0f, last},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto bars = barsOf ({{"build", 0, 4, 0.5f}, {c.next, 4, 8, c.nextEnergy}}, 4);

        for (auto& bar : bars)
            bar.hits = hitsOf (last);

        addPreDropGap (bars);

        expectHits (bars[3], c.expected);
        expectHits (bars[2], last);
    }
}

TEST (StablePasses, DropsAfterABreakAreReinforced)
{
    const std::string backbeat = "sn 4:2:96 12:2:98 ch 2:1:76 6:1:76 10:1:76 14:1:76";

    struct Case
    {
        const char* name;
        SectionSpec before, section;
        std::string hits, expected;
    };

    const std::vector<Case> cases{
        {"an empty drop", {"break", 0, 2}, {"drop", 2, 4}, "", "kick 0:2:112 " + backbeat},
        {"hats but no kick", {"break", 0, 2}, {"drop", 2, 4}, "ch 2:1:70", "ch 2:1:70 kick 0:2:112"},
        {"a kick just off the downbeat", {"break", 0, 2}, {"drop", 2, 4}, "kick 0.1:2:90", "kick 0.1:2:90 " + backbeat},
        {"a kick at 0.15 is not one",
         {"break", 0, 2},
         {"drop", 2, 4},
         "kick 0.15:2:90 oh 2:2:80",
         "kick 0.15:2:90 oh 2:2:80 kick 0:2:112"},
        {"a loud verse counts", {"break", 0, 2}, {"verse", 2, 4, 0.8f}, "", "kick 0:2:112 " + backbeat},
        {"a quiet verse does not", {"break", 0, 2}, {"verse", 2, 4, 0.7f}, "", ""},
        {"not after a break", {"build", 0, 2}, {"drop", 2, 4}, "", ""},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto bars = barsOf ({c.before, c.section}, 4);
        barAt (bars, 2).hits = hitsOf (c.hits);

        reinforceDrops (bars);

        expectHits (barAt (bars, 2), c.expected);
        expectHits (barAt (bars, 3), "");
    }
}

TEST (StablePasses, CrashSpacing)
{
    auto bars = barsOf ({{"drop", 0, 4, 0.9f},
                         {"build", 4, 6},
                         {"drop", 6, 8, 0.6f},
                         {"outro", 8, 10},
                         {"drop", 10, 26, 0.9f},
                         {"verse", 26, 28}},
                        8);

    for (auto& bar : bars)
        bar.hits = hitsOf ("crash 0:3:100 ch 0.04:1:70 0.06:1:70");

    limitSectionCrashes (bars);

    const std::string kept = "crash 0:3:100 ch 0.06:1:70";
    const std::string removed = "ch 0.04:1:70 0.06:1:70";

    // Bar 0: the song's first crash on a strong drop start. Bar 4: a build start four bars
    // on loses its crash. Bar 6: a weak drop start too soon gets an open hat instead. Bar 8:
    // eight bars on, an outro start keeps it. Bar 10: strong drop starts always keep theirs.
    // Bar 18: a loud phrase start of the drop, eight bars on. Bar 26: verses never do.
    expectHits (barAt (bars, 0), kept);
    expectHits (barAt (bars, 1), removed);
    expectHits (barAt (bars, 4), removed);
    expectHits (barAt (bars, 6), removed + " oh 0:2:84");
    expectHits (barAt (bars, 8), kept);
    expectHits (barAt (bars, 10), kept);
    expectHits (barAt (bars, 17), removed);
    expectHits (barAt (bars, 18), kept);
    expectHits (barAt (bars, 26), removed);
}
