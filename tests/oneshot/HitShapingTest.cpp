// Shaping and humanisation at the 32-bit edges of the controls, against the reference
// generator, and the bounds every humanised hit keeps.

#include "oneshot/HitShaping.h"

#include "oneshot/Figures.h"

#include "HitNotation.h"
#include "oneshot/golden/OneshotGoldens.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>

using namespace quellmarks::live;
using namespace quellmarks::live::oneshot;
using quellmarks::live::oneshot::test::controlsWith;
using quellmarks::live::oneshot::test::describe;
using quellmarks::live::oneshot::test::hitsOf;

namespace
{
/** A profile whose accent scale is 1 to within a rounding, so velocities pass unchanged
    and each rule shows on its own; weight 1 as given. */
GenreProfile flatProfile (float weight1)
{
    auto profile = genreProfileFor ("edm");
    // weights[0] is weight 1. The TIMING 9.85 cases show that it decides, at 0.81 against 0.82,
    // whether kicks off beats 1 and 3 survive.
    profile.weights[0] = weight1;
    // weights[5] is weight 6, set to about 1.1667. This is the value the doc comment relies on for
    // an accent scale of about 1, so velocities in these cases reach the output untouched.
    profile.weights[5] = 0.5f + 0.12f / 0.18f;
    return profile;
}

ControlValues controls (float space, float fillStyle, float timing)
{
    // Starts from the defaults and overrides only SPACE, FILL STYLE and TIMING.
    auto c = defaultControlValues;
    c[spaceControl] = space;
    c[fillStyleControl] = fillStyle;
    c[timingControl] = timing;
    return c;
}

// A fixed drop section handed to humanizeHits, so those results depend only on the hits, the bar
// and the genre.
const SectionRecord dropSection{"drop", 8, 16, 0.95f, 2};
} // namespace

TEST (ShapeBarHits, ControlsAtTheirEdges)
{
    struct Case
    {
        const char* name;
        const char* label;
        GenreProfile profile;
        ControlValues controls;
        const char* hits;
        const char* expected;
    };

    // The snares at 13.99 and 14 straddle step 14, and the closed hat at 14 shares a step with a
    // snare. At SPACE 5 in a break bar only the snares on 14 and 15 are expected to remain.
    const char* breakBar = "kick 0:2:100 sn 4:2:100 13.99:1:80 14:1:80 15:1:90 ch 14:1:50";
    // Kicks at 0.004 and 11.996 sit just off steps 0 and 12, and the kick at 6 is off the beat.
    // The expected lists treat the two near-beat kicks as beat kicks and remove the one at 6
    // first. The snare at 11 with velocity 71 is the ghost removed at TIMING 9.8; the snare at 12
    // with velocity 72 stays.
    const char* kicks = "kick 0.004:2:100 4:2:100 8:2:100 12:2:100 6:1:90 11.996:2:100 sn 4:2:100 11:1:71 12:1:72";

    // In the outro case, cymbal and hat velocities are scaled by 0.75 (80 gives 60, 112 gives 84),
    // yet the hat at 20 stays at 20 and the kick is untouched. In the edm accent case, 112 times
    // 0.889 is about 99.6 and becomes 100, and 96 gives 85.
    const Case cases[] = {
        {"break at SPACE 4.9 keeps everything", "break", flatProfile (0.7f), controls (4.9f, 5, 5), breakBar, breakBar},
        {"break at SPACE 5.0 keeps the late snares", "break", flatProfile (0.7f), controls (5.0f, 5, 5), breakBar,
         "sn 14:1:80 15:1:90"},
        {"SPACE only empties breaks", "verse", flatProfile (0.7f), controls (10.0f, 5, 5), breakBar, breakBar},
        {"TIMING 9.7 keeps ghost snares", "drop", flatProfile (0.81f), controls (5, 5, 9.7f), kicks, kicks},
        {"TIMING 9.8 drops ghost snares only", "drop", flatProfile (0.81f), controls (5, 5, 9.8f), kicks,
         "kick 0.004:2:100 4:2:100 8:2:100 12:2:100 6:1:90 11.996:2:100 sn 4:2:100 12:1:72"},
        {"TIMING 9.85, weight 1 below 0.82: beats 1 and 3", "drop", flatProfile (0.81f), controls (5, 5, 9.85f), kicks,
         "kick 0.004:2:100 8:2:100 sn 4:2:100 12:1:72"},
        {"TIMING 9.85, weight 1 at 0.82: every beat", "drop", flatProfile (0.82f), controls (5, 5, 9.85f), kicks,
         "kick 0.004:2:100 4:2:100 8:2:100 12:2:100 11.996:2:100 sn 4:2:100 12:1:72"},
        {"TIMING 9.7, weight 1 at 0.82", "drop", flatProfile (0.82f), controls (5, 5, 9.7f), kicks, kicks},
        {"outro cymbals softened after the accent", "outro", flatProfile (0.7f), controls (5, 5, 5),
         "ch 2:1:80 oh 10:2:88 ride 0:1:100 crash 0:3:112 kick 0:2:100 ch 6:1:20",
         "ch 2:1:60 oh 10:2:66 ride 0:1:75 crash 0:3:84 kick 0:2:100 ch 6:1:20"},
        {"edm accent 0.889", "verse", genreProfileFor ("edm"), controls (5, 5, 5), "kick 0:2:112 sn 4:2:96 ch 2:1:20",
         "kick 0:2:100 sn 4:2:85 ch 2:1:20"},
        {"FILL STYLE 0.8 drops all percussion", "drop", flatProfile (0.7f), controls (5, 0.8f, 5),
         "perc_1 4:1:86 kick 0:2:100 perc_2 3:1:88 7:1:88 11:1:88 15:1:88 perc_1 12:1:86", "kick 0:2:100"},
    };

    // describe on both sides compares order, lanes, steps, lengths and velocities in one string.
    for (const auto& c : cases)
        EXPECT_EQ (describe (shapeBarHits (hitsOf (c.hits), c.label, c.profile, c.controls)),
                   describe (hitsOf (c.expected)))
            << c.name;
}

TEST (ShapeBarHits, PlaceholdersNeverSurvive)
{
    // Whatever crashFigure (9, 8) produces must be gone for every label, even with FILL STYLE and
    // TIMING at 10, leaving only the appended kick.
    auto hits = crashFigure (9, 8);
    const auto kick = hitsOf ("kick 0:2:100");
    hits.insert (hits.end(), kick.begin(), kick.end());

    for (const auto* label : {"drop", "break", "verse"})
        EXPECT_EQ (describe (shapeBarHits (hits, label, flatProfile (0.7f), controls (0, 10, 10))), "kick 0:2:100");

    // Empty input must give empty output from both shapeBarHits and humanizeHits.
    EXPECT_TRUE (shapeBarHits ({}, "drop", genreProfileFor ("trap"), defaultControlValues).empty());
    EXPECT_TRUE (humanizeHits ({}, dropSection, 3, genreProfileFor ("trap")).empty());
}

TEST (ShapeBarHits, PercussionThinnedByHashAgainstTheReference)
{
    // One shared input is shaped for four genre, label and FILL STYLE combinations, and each
    // result must match the reference generator's list exactly.
    const auto input = hitsOf (oneshotgoldens::shapingInput);

    struct Case
    {
        const char* genre;
        const char* label;
        float fillStyle;
        std::span<const oneshotgoldens::Hit> expected;
    };

    const Case cases[] = {
        {oneshotgoldens::shapingGenre0, oneshotgoldens::shapingLabel0, oneshotgoldens::shapingFillStyle0,
         oneshotgoldens::shaped0},
        {oneshotgoldens::shapingGenre1, oneshotgoldens::shapingLabel1, oneshotgoldens::shapingFillStyle1,
         oneshotgoldens::shaped1},
        {oneshotgoldens::shapingGenre2, oneshotgoldens::shapingLabel2, oneshotgoldens::shapingFillStyle2,
         oneshotgoldens::shaped2},
        {oneshotgoldens::shapingGenre3, oneshotgoldens::shapingLabel3, oneshotgoldens::shapingFillStyle3,
         oneshotgoldens::shaped3},
    };

    for (const auto& c : cases)
        EXPECT_EQ (describe (shapeBarHits (input, c.label, genreProfileFor (c.genre),
                                           controlsWith (fillStyleControl, c.fillStyle))),
                   describe (hitsOf (c.expected)))
            << c.genre << " " << c.label << " " << c.fillStyle;

    // At a density of 1 every percussion hit survives: h mod 1000 is at most 999.
    auto dense = genreProfileFor ("edm");
    // Weights 3 and 8 are raised to 1, and together with FILL STYLE 10 every percussion hit must
    // survive the hash thinning.
    dense.weights[2] = 1.0f;
    dense.weights[7] = 1.0f;
    HitList many;
    // i % 16 spreads the 200 hits over every step, alternating perc_1 and perc_2, so no step or
    // lane escapes the check.
    for (int i = 0; i < 200; ++i)
        many.push_back ({i % 2 == 0 ? "perc_1" : "perc_2", (float)(i % 16), 1, 60});

    EXPECT_EQ (shapeBarHits (many, "drop", dense, controlsWith (fillStyleControl, 10.0f)).size(), many.size());
}

TEST (HumanizeHits, AgainstTheReference)
{
    const auto input = hitsOf (oneshotgoldens::humanizeInput);

    const std::tuple<const char*, int32_t, std::span<const oneshotgoldens::Hit>> cases[] = {
        {"edm", 8, oneshotgoldens::humanized_edm_8},     {"edm", 9, oneshotgoldens::humanized_edm_9},
        {"edm", 10, oneshotgoldens::humanized_edm_10},   {"edm", 11, oneshotgoldens::humanized_edm_11},
        {"trap", 8, oneshotgoldens::humanized_trap_8},   {"trap", 9, oneshotgoldens::humanized_trap_9},
        {"trap", 10, oneshotgoldens::humanized_trap_10}, {"trap", 11, oneshotgoldens::humanized_trap_11},
    };

    for (const auto& [genre, bar, expected] : cases)
    {
        const auto humanized = humanizeHits (input, dropSection, bar, genreProfileFor (genre));
        // ASSERT stops this case on a size mismatch, so the loop below never reads past either
        // list.
        ASSERT_EQ (humanized.size(), expected.size());

        for (size_t i = 0; i < expected.size(); ++i)
        {
            SCOPED_TRACE (std::string (genre) + " bar " + std::to_string (bar) + " hit " + std::to_string (i));
            EXPECT_EQ (humanized[i].instrument, juce::String (expected[i].instrument));
            // Steps are compared as raw bits through bit_cast, so even a last-bit float difference
            // from the reference fails.
            EXPECT_EQ (std::bit_cast<uint32_t> (humanized[i].step), std::bit_cast<uint32_t> (expected[i].step));
            EXPECT_EQ (humanized[i].length, expected[i].length);
            EXPECT_EQ (humanized[i].velocity, expected[i].velocity);
        }
    }
}

TEST (HumanizeHits, BarAccentOverFourBars)
{
    // The accent repeats every four bars, -2, -1, 1, 2, from bar 0.
    const int32_t expected[] = {-2, -1, 1, 2, -2, -1, 1, 2};

    for (int32_t bar = 0; bar < 8; ++bar)
        EXPECT_EQ (barAccent (bar, genreProfileFor ("edm")), expected[bar]) << "bar " << bar;

    // Weight 6 at 0.68: (w6 + 0.7) x 1.5 = 2.07 and x 0.5 = 0.69.
    EXPECT_EQ (barAccent (0, genreProfileFor ("techno")), -2);
    EXPECT_EQ (barAccent (1, genreProfileFor ("techno")), -1);
    EXPECT_EQ (barAccent (3, genreProfileFor ("techno")), 2);
}

TEST (HumanizeHits, EveryFigureStaysWithinItsBoundsAndRepeatsExactly)
{
    // Every figure family with edge steps, lengths and velocities around the band limits.
    std::vector<HitList> bars;
    // The bars cover four variants of every figure family: six hat modes, a combined kick, snare
    // and phrase-fill bar, and two transition fills.
    const auto edm = genreProfileFor ("edm");

    for (int v = 0; v < 4; ++v)
    {
        for (const auto* mode : {"sparse", "build", "drop", "verse-variant", "outro", "verse"})
            bars.push_back (hatFigure (genreProfileFor ("trap"), mode, v));
        bars.push_back (concatHitLists ({kickFigure (edm, v), snareFigure (edm, v), dropPhraseFill (v),
                                         versePhraseFill (v, v % 2 == 0), buildPercussionFigure (v, v)}));
        bars.push_back (transitionFill ("build", v, "drop", edm));
        bars.push_back (transitionFill ("verse", v, "", edm));
    }
    // A hand-made bar with values outside every limit: steps -3, 16 and 20, lengths 0, 7 and -5,
    // velocities 0, 127 and 200.
    bars.push_back (hitsOf ("kick 0:0:0 15.95:7:40 15.99:3:41 sn 0.001:1:69 16:2:96 -3:1:99 ch 15.9:-5:100 "
                            "oh 20:1:127 tom_1 7.5:2:200 perc_2 14.5:3:70 crash 0:3:95"));

    for (const auto* genre : {"edm", "pop", "house", "trap", "acoustic", "techno", "bigroom"})
    {
        const auto profile = genreProfileFor (genre);

        for (int32_t bar = 0; bar < 24; ++bar)
        {
            // Sections are eight bars long: bar 13 gives a section from 8 to 16 with index 1.
            const SectionRecord section{"verse", bar / 8 * 8, bar / 8 * 8 + 8, 0.5f, bar / 8};

            for (const auto& hits : bars)
            {
                const auto once = humanizeHits (hits, section, bar, profile);
                ASSERT_EQ (once.size(), hits.size());
                // Humanising the same bar twice must give equal lists, so results depend only on
                // the arguments.
                EXPECT_EQ (once, humanizeHits (hits, section, bar, profile));

                for (size_t i = 0; i < hits.size(); ++i)
                {
                    const auto v = hits[i].velocity;
                    // Each input velocity selects a band that the output must stay in: up to 40
                    // gives 20 to 40, from 100 gives 100 to 115, and anything else gives 70 to 95.
                    // So velocity 0 must come out at least 20, and 200 at most 115.
                    const auto [low, high] = v <= 40    ? std::pair (20, 40)
                                             : v >= 100 ? std::pair (100, 115)
                                                        : std::pair (70, 95);
                    SCOPED_TRACE (std::string (genre) + " bar " + std::to_string (bar) + " " +
                                  ::testing::PrintToString (hits[i]));
                    EXPECT_EQ (once[i].instrument, hits[i].instrument);
                    EXPECT_GE (once[i].step, 0.0f);
                    EXPECT_LE (once[i].step, 15.95f);
                    // The step moves at most half the jitter span from the clamped input, plus
                    // 0.001 of slack. With edm's weight 9 of 0.35 that is (0.006 + 0.0133) / 2 +
                    // 0.001, about 0.0107.
                    EXPECT_LE (std::abs (std::clamp (hits[i].step, 0.0f, 15.95f) - once[i].step),
                               (0.006f + 0.038f * profile.weight (9)) / 2 + 0.001f);
                    // Lengths end between 1 and 3 whatever the input, including 0, 7 and -5.
                    EXPECT_GE (once[i].length, 1);
                    EXPECT_LE (once[i].length, 3);
                    EXPECT_GE (once[i].velocity, low);
                    EXPECT_LE (once[i].velocity, high);
                }
            }

            // Shaping the hand-made bar twice must also give the same result for every genre.
            const auto shaped = shapeBarHits (bars.back(), "drop", profile, defaultControlValues);
            EXPECT_EQ (describe (shaped), describe (shapeBarHits (bars.back(), "drop", profile, defaultControlValues)));
        }
    }
}
