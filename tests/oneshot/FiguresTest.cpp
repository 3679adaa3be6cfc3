// The figure tables: variant choice, genre replacements, scaling and the composed fills.

#include "oneshot/Figures.h"

#include "HitNotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

using namespace quellmarks::live;
using namespace quellmarks::live::oneshot;
using quellmarks::live::oneshot::test::controlsWith;
using quellmarks::live::oneshot::test::describe;
using quellmarks::live::oneshot::test::hitsOf;

namespace
{
/** The notation of one lane at the given steps: "ch 0:1:74 1:1:74 ...". */
std::string at (const char* lane, std::initializer_list<int> steps, int velocity, int length = 1)
{
    // Writes the hitsOf notation for one lane: the lane name, then step:length:velocity for each
    // step. For example, at ("ch", {0, 2}, 60) gives "ch 0:1:60 2:1:60".
    std::string text = lane;
    for (const auto step : steps)
        text += " " + std::to_string (step) + ":" + std::to_string (length) + ":" + std::to_string (velocity);
    return text;
}

// A closed hat on each of the 16 steps, 0 to 15, at one velocity.
std::string sixteenths (int velocity)
{
    return at ("ch", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, velocity);
}

// A closed hat on the even steps 0 to 14, eight in all.
std::string eighths (int velocity)
{
    return at ("ch", {0, 2, 4, 6, 8, 10, 12, 14}, velocity);
}

// Profiles are built once. Each figure call below takes one to pick its genre's tables.
const auto edm = genreProfileFor ("edm");
const auto house = genreProfileFor ("house");
const auto trap = genreProfileFor ("trap");
const auto acoustic = genreProfileFor ("acoustic");
const auto pop = genreProfileFor ("pop");

struct FigureCase
{
    const char* name;
    // Held as a function so that each figure is built only inside checkFigures, which lets
    // EveryCallReturnsAFreshCopy-style mutations in one case not leak into another.
    std::function<HitList()> figure;
    std::string expected;
};

// Both sides go through describe, so the figure and its notation text are compared in one form. A
// failure names the case.
void checkFigures (const std::vector<FigureCase>& cases)
{
    for (const auto& c : cases)
        EXPECT_EQ (describe (c.figure()), describe (hitsOf (c.expected))) << c.name;
}
} // namespace

// closedHatFigure (last, stride, velocity) expects hats from step 0 up to and including last, in
// stride steps. (5, 2) gives 0, 2 and 4; a negative last gives none; a stride of 0 acts as 1. In
// scaleVelocities at 0.5, 61 gives 30.5 and rounds to 31, while 10 gives 5 and 37 gives 18.5, both
// lifted to 20. At 1.3, 100 gives 130 and is capped at 115, while 88 gives 114.4 and becomes 114.
TEST (Figures, BuildingBlocks)
{
    checkFigures ({
        {"sixteen closed hats", [] { return closedHatFigure (15, 1, 74); }, sixteenths (74)},
        {"eight closed hats", [] { return closedHatFigure (14, 2, 75); }, eighths (75)},
        {"up to an odd last step", [] { return closedHatFigure (5, 2, 60); }, at ("ch", {0, 2, 4}, 60)},
        {"only the downbeat", [] { return closedHatFigure (0, 2, 60); }, "ch 0:1:60"},
        {"negative last step", [] { return closedHatFigure (-1, 1, 60); }, ""},
        {"a stride of 0 counts as 1", [] { return closedHatFigure (3, 0, 60); }, at ("ch", {0, 1, 2, 3}, 60)},
        {"hats at listed steps",
         [] {
             // The duplicate step 2 is kept, and the steps stay in the given order rather than
             // being sorted.
             return closedHatSteps ({14, 2, 2}, 70);
         },
         "ch 14:1:70 2:1:70 2:1:70"},
        {"ghosts rise with the step",
         [] {
             // Ghost velocity is the base plus the step: 78 + 13 = 91, 78 + 15 = 93.
             return snareGhostFigure ({13, 15}, 78);
         },
         "sn 13:1:91 15:1:93"},
        {"scaled, half away from zero, within 20..115",
         [] { return scaleVelocities (hitsOf ("kick 0:2:100 sn 4:2:61 ch 2:1:10 oh 3:3:37"), 0.5f); },
         "kick 0:2:50 sn 4:2:31 ch 2:1:20 oh 3:3:20"},
        {"scaled up to the top", [] { return scaleVelocities (hitsOf ("kick 0:2:100 sn 4:2:88"), 1.3f); },
         "kick 0:2:115 sn 4:2:114"},
        {"joined in order",
         [] {
             // The empty middle list adds nothing; the other lists' hits follow one another
             // unchanged.
             return concatHitLists ({hitsOf ("sn 1:1:1"), {}, hitsOf ("kick 2:2:2 ch 3:3:3")});
         },
         "sn 1:1:1 kick 2:2:2 ch 3:3:3"},
    });

    // rangeFromUnit (u, low, span) gives low + u × span.
    EXPECT_EQ (rangeFromUnit (0.5f, 0.55f, 0.70f), 0.55f + 0.5f * 0.70f);
    // u is clamped to 1 first, so 1.5 gives low + span.
    EXPECT_EQ (rangeFromUnit (1.5f, 0.65f, 0.65f), 0.65f + 0.65f);
    // A negative u is clamped to 0 and gives low alone.
    EXPECT_EQ (rangeFromUnit (-1.0f, 0.65f, 0.65f), 0.65f);
}

// Variant numbers wrap over each family's list. The general kick's v 3 is its fourth entry, trap's
// v 3 wraps to its first, and house and pop use the general lists, so pop's v 2 kick matches the
// general v 2.
TEST (Figures, GrooveFiguresByFamily)
{
    checkFigures ({
        {"general kick, v 0", [] { return kickFigure (edm, 0); }, "kick 0:2:112 4:2:108 8:2:112 12:2:108"},
        {"general kick, v 3 is the fourth", [] { return kickFigure (edm, 3); }, "kick 0:2:106 8:2:102"},
        {"general kick, v 5", [] { return kickFigure (house, 5); }, "kick 0:2:110 8:2:104"},
        {"trap kick, v 3 is the first", [] { return kickFigure (trap, 3); }, "kick 0:2:110 7:1:96 11:1:92 14:1:86"},
        {"trap kick, v 2", [] { return kickFigure (trap, 2); }, "kick 0:2:110 6:1:92 10:1:98"},
        {"acoustic kick, v 0", [] { return kickFigure (acoustic, 0); }, "kick 0:2:86 8:2:80"},
        {"acoustic kick, v 4", [] { return kickFigure (acoustic, 4); }, "kick 0:2:106 8:2:102"},
        {"pop is general", [] { return kickFigure (pop, 2); }, "kick 0:2:110 6:1:92 10:1:98"},
        {"general snare, v 1", [] { return snareFigure (edm, 1); }, "sn 4:2:94 11:1:68 12:2:100"},
        {"general snare, v 3", [] { return snareFigure (edm, 3); }, "sn 4:2:92 12:2:104 15:1:66"},
        {"trap snare, v 1", [] { return snareFigure (trap, 1); }, "sn 8:2:98 perc_1 15:1:72"},
        {"trap snare, v 5", [] { return snareFigure (trap, 5); }, "sn 8:2:104 perc_2 12:1:74"},
        {"acoustic snare, v 2", [] { return snareFigure (acoustic, 2); }, "sn 4:2:74 12:2:78"},
    });
}

// Hats depend on mode, genre and variant. Trap keeps the general sparse and outro lists but has
// its own verse, build and drop lists, and its drop's v 3 wraps to v 0. Pop's drop has two
// variants, so v 2 wraps back to the first. Any unknown mode, such as "bridge", gets the verse
// hats.
TEST (Figures, HatsByModeAndGenre)
{
    checkFigures ({
        {"sparse, v 0", [] { return hatFigure (edm, "sparse", 0); }, "ch 2:1:34 10:1:34"},
        {"trap keeps the sparse list", [] { return hatFigure (trap, "sparse", 2); }, "ch 14:1:33"},
        {"build, v 1", [] { return hatFigure (edm, "build", 1); }, sixteenths (77) + " oh 14:2:74"},
        {"drop, v 0", [] { return hatFigure (house, "drop", 0); }, sixteenths (82) + " oh 2:2:88 10:2:88"},
        {"drop, v 1", [] { return hatFigure (edm, "drop", 1); },
         at ("ch", {0, 1, 2, 4, 6, 7, 8, 10, 12, 14, 15}, 80) + " oh 2:2:90 10:2:90"},
        {"drop, v 2", [] { return hatFigure (edm, "drop", 2); },
         sixteenths (82) + " " + at ("oh", {2, 6, 10, 14}, 88, 2)},
        {"verse-variant, v 1", [] { return hatFigure (edm, "verse-variant", 1); }, eighths (78) + " oh 14:2:72"},
        {"verse-variant, v 2", [] { return hatFigure (edm, "verse-variant", 2); },
         at ("ch", {1, 2, 5, 6, 9, 10, 13, 14}, 73)},
        {"outro, v 3", [] { return hatFigure (edm, "outro", 3); }, "ch 6:1:70"},
        {"trap keeps the outro list", [] { return hatFigure (trap, "outro", 0); }, at ("ch", {2, 6, 10, 14}, 72)},
        {"verse, v 3", [] { return hatFigure (edm, "verse", 3); }, at ("ch", {2, 6, 10, 13, 14}, 70)},
        {"any other mode is the verse", [] { return hatFigure (edm, "bridge", 1); }, at ("ch", {0, 4, 8, 12}, 72)},
        {"trap verse, v 2: two hats at step 14", [] { return hatFigure (trap, "verse", 2); },
         eighths (74) + " " + at ("ch", {13, 14, 15}, 82)},
        {"trap build, v 1", [] { return hatFigure (trap, "build", 1); }, sixteenths (76)},
        {"trap drop, v 3 wraps to v 0", [] { return hatFigure (trap, "drop", 3); }, eighths (73)},
        {"acoustic verse is the general verse", [] { return hatFigure (acoustic, "verse", 1); },
         at ("ch", {0, 4, 8, 12}, 72)},
        {"acoustic drop, v 1", [] { return hatFigure (acoustic, "drop", 1); }, eighths (66)},
        {"acoustic build, v 2", [] { return hatFigure (acoustic, "build", 2); }, at ("ch", {0, 4, 8, 12}, 62)},
        {"acoustic outro is the general outro", [] { return hatFigure (acoustic, "outro", 1); }, "ch 0:1:70 8:1:70"},
        {"pop drop, v 1", [] { return hatFigure (pop, "drop", 1); }, eighths (78) + " oh 14:2:72"},
        {"pop drop has two variants", [] { return hatFigure (pop, "drop", 2); }, eighths (75)},
        {"pop build is the general build", [] { return hatFigure (pop, "build", 0); }, sixteenths (74)},
    });

    // Sparse v 3 is empty for every listed genre, so a sparse bar can end up with no hats at all.
    for (const auto* genre : {"edm", "pop", "house", "trap", "acoustic", "techno", "bigroom"})
        EXPECT_TRUE (hatFigure (genreProfileFor (genre), "sparse", 3).empty()) << genre;
}

// kickVariation (progress, v) expects only the downbeat below about a third, two kicks at the
// middle, and four on the floor at 91 from 0.67. An odd v adds a kick at step 14 at 0.34 and on
// the last bar. ghostNotes switches from two ghosts to four between 0.82 and 0.83.
// buildPercussionFigure's case names record that v plus bar picks the variant.
TEST (Figures, BuildFigures)
{
    checkFigures ({
        {"first third: the downbeat, even for an odd v", [] { return kickVariation (0.0f, 1); }, "kick 0:2:78"},
        {"at 0.34 with an odd v", [] { return kickVariation (0.34f, 1); }, "kick 0:2:78 8:2:78 14:2:78"},
        {"middle, even v", [] { return kickVariation (0.5f, 2); }, "kick 0:2:78 8:2:78"},
        {"at 0.67", [] { return kickVariation (0.67f, 0); }, at ("kick", {0, 4, 8, 12}, 91, 2)},
        {"the last bar, odd v", [] { return kickVariation (1.0f, 3); }, at ("kick", {0, 4, 8, 12, 14}, 91, 2)},
        {"two ghosts up to 0.82", [] { return ghostNotes (0.82f); }, "sn 10:1:72 11:1:73"},
        {"four ghosts above", [] { return ghostNotes (0.83f); }, "sn 8:1:70 9:1:71 10:1:72 11:1:73"},
        {"percussion, v 0", [] { return buildPercussionFigure (0, 0); }, "perc_1 12:1:74"},
        {"percussion, v + bar 2", [] { return buildPercussionFigure (1, 1); }, "perc_2 7:1:74 tom_2 15:1:82"},
        {"percussion, v + bar 3", [] { return buildPercussionFigure (2, 1); }, "tom_1 11:1:76 perc_1 15:1:79"},
        {"percussion, v + bar 5", [] { return buildPercussionFigure (3, 2); }, "tom_1 14:1:76"},
    });
}

// The expected velocities fit a factor of 0.55 at FILL STYLE 0 and 1.25 at 10, as rangeFromUnit
// (x, 0.55, 0.70) gives. For example, 86 × 0.55 = 47.3 gives 47, and verse 31 × 0.55 ≈ 17 is
// lifted to 20. A NaN read as 5 gives 0.9, and 86 × 0.9 = 77.4 gives 77.
TEST (Figures, PercussionScaledByFillStyle)
{
    // Controls with only FILL STYLE set.
    const auto fillStyle = [] (float value) { return controlsWith (fillStyleControl, value); };

    checkFigures ({
        {"FILL STYLE 0: drop 86 to 47", [&] { return percussionFigures ("drop", 0, 0, fillStyle (0.0f)); },
         "perc_1 4:1:47 12:1:47"},
        {"FILL STYLE 0: verse 31 to 20", [&] { return percussionFigures ("verse", 0, 0, fillStyle (0.0f)); },
         "perc_1 12:1:20"},
        {"FILL STYLE 10: 1.25 of 88", [&] { return percussionFigures ("drop", 0, 1, fillStyle (10.0f)); },
         at ("perc_2", {3, 7, 11, 15}, 110)},
        {"FILL STYLE above the scale counts as 10", [&] { return percussionFigures ("drop", 0, 1, fillStyle (12.0f)); },
         at ("perc_2", {3, 7, 11, 15}, 110)},
        {"verse-variant, v + offset 1", [&] { return percussionFigures ("verse-variant", 1, 0, fillStyle (5.0f)); },
         "perc_2 3:1:68 11:1:68"},
        {"outro, v + offset 2", [&] { return percussionFigures ("outro", 2, 0, fillStyle (5.0f)); }, "perc_2 10:1:25"},
        {"verse, the empty variant", [&] { return percussionFigures ("verse", 0, 3, fillStyle (10.0f)); }, ""},
        {"no percussion in builds", [&] { return percussionFigures ("build", 0, 0, fillStyle (5.0f)); }, ""},
        {"a NaN FILL STYLE reads as 5",
         [&] { return percussionFigures ("drop", 0, 0, fillStyle (std::numeric_limits<float>::quiet_NaN())); },
         "perc_1 4:1:77 12:1:77"},
    });
}

// dropPhraseFill and versePhraseFill pick by variant. The lift flag turns the verse fill into
// louder toms or a mid-bar snare.
TEST (Figures, PhraseFillsAndCrashes)
{
    checkFigures ({
        {"drop phrase fill, v 0", [] { return dropPhraseFill (0); }, "sn 13:1:91 15:1:93"},
        {"drop phrase fill, v 2", [] { return dropPhraseFill (2); }, "perc_1 13:1:82 tom_1 15:1:93"},
        {"drop phrase fill, v 7", [] { return dropPhraseFill (7); }, "sn 14:1:89 perc_2 15:1:86"},
        {"verse phrase fill, v 0", [] { return versePhraseFill (0, false); }, "sn 13:1:31 15:1:38"},
        {"verse phrase fill, v 0, lift", [] { return versePhraseFill (0, true); }, "tom_1 13:1:84 tom_2 15:1:91"},
        {"verse phrase fill, v 2, lift", [] { return versePhraseFill (2, true); }, "sn 7:1:72"},
        {"verse phrase fill, v 3", [] { return versePhraseFill (3, false); }, "perc_1 15:1:30"},
        {"crash on the section's first bar", [] { return crashFigure (8, 8); }, "crash 0:3:112"},
    });

    // Off the section's first bar, the crash figure is one default DrumHit rather than an empty
    // list. BarGeneratorTest counts this placeholder, and shaping removes it.
    EXPECT_EQ (crashFigure (9, 8), HitList{DrumHit{}});
}

TEST (Figures, TransitionFillsAndIntroTicks)
{
    // The build-into-drop hat roll: velocities rise step by step from 74 to 111, doubling up to
    // half steps near the end.
    const std::string hatRoll = "ch 8:1:74 10:1:78 12:1:84 13:1:88 14:1:94 14.5:1:99 15:1:106 15.5:1:111";
    // The same steps and velocities serve the snare run on an even variant and the tom run on an
    // odd one.
    const std::string run = "8:1:76 10:1:82 12:1:89 13:1:94 14:1:101 14.5:1:106 15:1:111 15.5:1:115";
    // The four generic fills that the remaining transition cases pick from.
    const std::string generic[] = {"sn 8:1:84 9:1:85 10:1:86 11:1:87", "tom_1 8:1:82 tom_2 10:1:90 perc_1 11:1:86",
                                   "sn 8:1:80 9:1:81 10:1:82 11:1:83", "tom_1 9:1:88 tom_2 10:1:94 sn 11:1:104"};

    // The next label is matched with case and surrounding spaces ignored: " Chorus" and "CHORUS"
    // both count. A chorus gets the same hat roll as a drop. The mid-build cases alternate
    // generic[0] and generic[1] by even or odd variant. A verse with no next label gets
    // generic[2], while a verse into a chorus gets generic[0]. introTicks adds "ch 14:1:72" before
    // the label's own fill, except for an intro, which gets only its soft tick.
    checkFigures ({
        {"break, v 0", [] { return transitionFill ("break", 0, "drop", edm); }, "sn 15:1:86"},
        {"break, v 1", [] { return transitionFill ("break", 1, "", edm); }, "sn 14:1:78 15:1:90"},
        {"break, v 2", [] { return transitionFill ("break", 2, "", edm); }, "sn 14.5:1:76 15:1:88"},
        {"break, v 3", [] { return transitionFill ("break", 3, "", trap); }, "sn 14:1:74 14.5:1:82 15:1:92"},
        {"intro, v 2", [] { return transitionFill ("intro", 2, "", edm); }, "ch 12:1:32 14:1:38"},
        {"intro, v 3", [] { return transitionFill ("intro", 3, "verse", edm); }, ""},
        {"hat roll into a drop", [] { return transitionFill ("build", 1, "drop", trap); }, hatRoll},
        {"hat roll into a chorus", [] { return transitionFill ("build", 0, " Chorus", trap); }, hatRoll},
        {"snare run, even v", [] { return transitionFill ("build", 0, "drop", edm); }, "sn " + run},
        {"tom run, odd v", [] { return transitionFill ("build", 3, "drop", edm); }, "tom_2 " + run},
        // Mid-build: the next label is empty, which reads as a verse.
        {"mid-build, v 0", [] { return transitionFill ("build", 0, "", edm); }, generic[0]},
        {"mid-build, v 1", [] { return transitionFill ("build", 1, "", edm); }, generic[1]},
        {"mid-build, v 2", [] { return transitionFill ("build", 2, "", edm); }, generic[0]},
        {"mid-build, v 3", [] { return transitionFill ("build", 3, "", trap); }, generic[1]},
        {"verse into a chorus, v 2", [] { return transitionFill ("verse", 2, "CHORUS", edm); }, generic[0]},
        {"verse, v 2", [] { return transitionFill ("verse", 2, "", edm); }, generic[2]},
        {"verse into a break, v 3", [] { return transitionFill ("verse", 3, "break", edm); }, generic[3]},
        {"no hat roll out of a drop", [] { return transitionFill ("drop", 5, "verse", trap); }, generic[1]},
        {"intro ticks of an intro", [] { return introTicks ("intro", 5, edm); }, "ch 14:1:34"},
        {"intro ticks of a break, v 0", [] { return introTicks ("break", 0, edm); }, "ch 14:1:72 sn 15:1:86"},
        {"intro ticks of a break, v 3", [] { return introTicks ("break", 3, edm); }, "ch 14:1:72 sn 14:1:74 14.5:1:82"},
        {"intro ticks of a verse, v 1", [] { return introTicks ("verse", 1, edm); },
         "ch 14:1:72 tom_1 8:1:82 tom_2 10:1:90"},
        {"intro ticks of a build, v 2", [] { return introTicks ("build", 2, trap); }, "ch 14:1:72 sn 8:1:84 9:1:85"},
    });
}

// Mutating and clearing a returned list must not change what the next call returns.
TEST (Figures, EveryCallReturnsAFreshCopy)
{
    auto first = kickFigure (edm, 0);
    first[0].velocity = 1;
    first.clear();
    EXPECT_EQ (describe (kickFigure (edm, 0)), describe (hitsOf ("kick 0:2:112 4:2:108 8:2:112 12:2:108")));

    auto fill = transitionFill ("build", 0, "drop", trap);
    // Renaming the first hit in the returned copy must leave the next call's first hit as the
    // "closed_hat" instrument, which the notation writes as "ch".
    fill.front().instrument = "snare";
    EXPECT_EQ (transitionFill ("build", 0, "drop", trap).front().instrument, juce::String ("closed_hat"));
}
