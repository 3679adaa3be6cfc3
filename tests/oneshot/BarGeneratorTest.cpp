// One bar on its own: the fill decision, and the hits before shaping for hand-made sections.

#include "oneshot/BarGenerator.h"

#include "HitNotation.h"
#include "oneshot/SeedTexts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quellmarks::live;
using namespace quellmarks::live::oneshot;
using quellmarks::live::oneshot::test::controlsWith;
using quellmarks::live::oneshot::test::describe;
using quellmarks::live::oneshot::test::hitsOf;

namespace
{
// Built once and shared by every composeBarHits and generateBar call below, so every expected
// velocity in this file is one this profile gives.
const auto edmProfile = genreProfileFor ("edm");

/** The bar's phrase as a section of 4-bar phrases gives it. */
BarPhrase phraseOf (const SectionRecord& section, int32_t bar, int32_t phraseNumber = 0, int32_t length = 4)
{
    // The position counts from the section's start, not from song bar 0: in a section starting at
    // bar 4, bar 6 is position 2 and bar 7 is position 3.
    const auto position = (bar - section.start) % length;
    // The phrase ends on its last position or on the section's last bar, so a short section still
    // closes its phrase. A one-bar outro at 20..21 gives bar 20 position 0, which starts and ends
    // a phrase at once.
    return {phraseNumber, position, length, position == 0, position == length - 1 || bar == section.end - 1};
}
} // namespace

// Each case builds one letter per FILLS value, so "FFFTTT" means fillDue is false at 0, 1.5 and
// 1.8 and true from 2.0 up.
TEST (BarGenerator, FillDueOverFillsAndLabels)
{
    // FILLS 1.8 and 6.6 read just below 0.18 and 0.66 as 32-bit fractions.
    const float fills[] = {0.0f, 1.5f, 1.8f, 2.0f, 6.6f, 10.0f};

    struct Case
    {
        const char* label;
        // barInSection counts from 0, so bar 3 of 4 is a section's last bar even where
        // isSectionEnd is passed as false.
        int64_t barInSection, sectionBars;
        bool isSectionEnd;
        // Read left to right against the fills array above.
        const char* expected; // one T or F per FILLS value
    };

    // Section ends of intro, break, verse and outro expect a fill at every FILLS value, even 0.
    // Intro, break and outro bars that are not section ends never get one. Other bars turn on at a
    // FILLS threshold that depends on label and position: drop bar 3 of 8 from 2.0, a three-bar
    // verse's bar 2 from 6.6, verse bar 1 of 8 only at 10.0, and verse bar 2 of 8 never.
    const std::vector<Case> cases{
        {"intro", 1, 4, false, "FFFFFF"}, {"intro", 3, 4, true, "TTTTTT"},  {"break", 3, 4, false, "FFFFFF"},
        {"break", 3, 4, true, "TTTTTT"},  {"verse", 2, 4, true, "TTTTTT"},  {"outro", 2, 4, true, "TTTTTT"},
        {"verse", 1, 8, false, "FFFFFT"}, {"drop", 3, 8, false, "FFFTTT"},  {"build", 3, 4, false, "FFFTTT"},
        {"verse", 7, 8, false, "FFFTTT"}, {"verse", 2, 3, false, "FFFFTT"}, {"verse-variant", 1, 2, false, "FFFFTT"},
        {"verse", 0, 1, false, "FFFFTT"}, {"verse", 2, 8, false, "FFFFFF"}, {"outro", 1, 8, false, "FFFFFF"},
        {"outro", 3, 8, false, "FFFFFF"}, {"outro", 0, 1, false, "FFFFFF"}, {"bridge", 3, 8, false, "FFFTTT"},
    };

    // Runs all six FILLS values for one case into a single string, so one failure shows the whole
    // row.
    for (const auto& c : cases)
    {
        std::string got;
        for (const auto f : fills)
            got += fillDue (c.label, c.barInSection, c.sectionBars, c.isSectionEnd, controlsWith (fillsControl, f))
                       ? 'T'
                       : 'F';

        EXPECT_EQ (got, c.expected) << c.label << " bar " << c.barInSection << " of " << c.sectionBars
                                    << (c.isSectionEnd ? ", section end" : "");
    }
}

TEST (BarGenerator, HitsBeforeShaping)
{
    // The sections are hand-made; fills is the FILLS control value, and nextLabel is the label of
    // the section that follows.
    struct Case
    {
        const char* name;
        SectionRecord section;
        int32_t bar;
        bool isSectionEnd;
        const char* letter;
        const char* nextLabel;
        float fills;
        std::string expected;
    };

    // This verse covers bars 0 to 3, so bar 3 is its last. midVerse starts at 4, so song bars 6
    // and 7 are positions 2 and 3 of its first phrase.
    const SectionRecord verse{"verse", 0, 4, 0.5f, 1};
    const SectionRecord midVerse{"verse", 4, 12, 0.5f, 1};

    // The letter A and letter Q lead-ins expect the same hits, and "Break" with a capital letter
    // is still read as a break. The two "section end" cases show the next label choosing the fill:
    // "Chorus" gives the tom and percussion fill, while a break gets a single late snare.
    const std::vector<Case> cases{
        // Into a break: the fill-like hits go (the phrase fill, the late percussion, the
        // snare at 11) and letters A and C end on a snare at 14.
        {"lead-in, letter A", verse, 3, true, "A", "break", 5.0f,
         "kick 0:2:112 4:2:108 8:2:112 12:2:108 sn 4:2:96 12:2:98 ch 2:1:76 6:1:76 10:1:76 14:1:76 sn 14:1:68"},
        {"lead-in, letter B", verse, 3, true, "B", "Break", 5.0f,
         "kick 0:2:110 8:2:104 sn 4:2:94 12:2:100 ch 0:1:72 4:1:72 8:1:72 12:1:72 perc_1 4:1:30"},
        {"lead-in into an outro, letter C", verse, 3, true, "C", "outro", 5.0f,
         "kick 0:2:110 6:1:92 10:1:98 sn 8:2:102 ch 2:1:74 6:1:74 9:1:74 14:1:74 sn 14:1:68"},
        {"lead-in, a letter outside A to D counts as A", verse, 3, true, "Q", "break", 5.0f,
         "kick 0:2:112 4:2:108 8:2:112 12:2:108 sn 4:2:96 12:2:98 ch 2:1:76 6:1:76 10:1:76 14:1:76 sn 14:1:68"},
        // Song bars 6 and 7 add the intro ticks to a full bar; a break gets none.
        {"intro ticks on song bar 6", midVerse, 6, false, "A", "", 0.0f,
         "kick 0:2:112 4:2:108 8:2:112 12:2:108 sn 4:2:96 12:2:98 ch 2:1:76 6:1:76 10:1:76 14:1:76 perc_1 12:1:28 "
         "ch 14:1:72 sn 8:1:80 9:1:81"},
        {"intro ticks on song bar 7", midVerse, 7, false, "A", "", 0.0f,
         "kick 0:2:112 4:2:108 8:2:112 12:2:108 sn 4:2:96 12:2:98 ch 2:1:76 6:1:76 10:1:76 14:1:76 "
         "sn 13:1:31 15:1:38 perc_1 12:1:28 ch 14:1:72 tom_1 9:1:88 tom_2 10:1:94"},
        {"no intro ticks on song bar 5", midVerse, 5, false, "A", "", 0.0f,
         "kick 0:2:112 4:2:108 8:2:112 12:2:108 sn 4:2:96 12:2:98 ch 2:1:76 6:1:76 10:1:76 14:1:76 perc_1 12:1:28"},
        {"no intro ticks in a break", {"break", 4, 12, 0.2f, 2}, 6, false, "A", "", 5.0f, ""},
        {"an empty intro bar gets the soft tick alone",
         {"intro", 0, 4, 0.3f, 0},
         2,
         false,
         "B",
         "",
         5.0f,
         "ch 14:1:34"},
        {"the intro's last bar gets a kick on an odd variant",
         {"intro", 0, 4, 0.3f, 0},
         3,
         false,
         "A",
         "",
         0.0f,
         "kick 12:2:78"},
        // A one-bar outro has progress 0 and keeps everything.
        {"one-bar outro",
         {"outro", 20, 21, 0.4f, 4},
         20,
         false,
         "A",
         "",
         5.0f,
         "kick 0:2:112 4:2:108 8:2:112 12:2:108 sn 4:2:96 12:2:98 ch 2:1:72 6:1:72 10:1:72 14:1:72 perc_1 12:1:28"},
        // A phrase end inside a section keeps only a pickup of its fill, scaled by FILLS.
        {"mid-section phrase end",
         {"verse", 0, 16, 0.5f, 0},
         3,
         false,
         "A",
         "",
         10.0f,
         "kick 0:2:112 4:2:108 8:2:112 12:2:108 sn 4:2:96 12:2:98 ch 2:1:76 6:1:76 10:1:76 14:1:76 "
         "sn 13:1:31 15:1:38 perc_1 12:1:28 tom_1 14:1:62"},
        {"section end into a drop",
         {"verse", 0, 4, 0.5f, 0},
         3,
         true,
         "A",
         "Chorus",
         0.0f,
         "kick 0:2:112 4:2:108 8:2:112 12:2:108 sn 4:2:96 12:2:98 ch 2:1:76 6:1:76 10:1:76 14:1:76 "
         "sn 13:1:31 15:1:38 perc_1 12:1:28 tom_1 8:1:53 tom_2 10:1:58 perc_1 11:1:56"},
        {"a break's end into a verse plays a break fill",
         {"break", 16, 20, 0.2f, 3},
         19,
         true,
         "B",
         "verse",
         10.0f,
         "sn 15:1:112"},
        {"verse variant phrase fill with lift",
         {"verse-variant", 0, 4, 0.6f, 0},
         3,
         false,
         "A",
         "",
         0.0f,
         "kick 0:2:112 4:2:108 8:2:112 12:2:108 sn 4:2:96 12:2:98 ch 0:1:75 2:1:75 4:1:75 6:1:75 8:1:75 10:1:75 "
         "12:1:75 14:1:75 tom_1 13:1:84 tom_2 15:1:91 perc_1 4:1:67 12:1:67"},
    };

    // The phrase always comes from phraseOf with phrase number 0 and length 4. Bar 3 of the 0..16
    // verse is therefore a phrase end that is not a section end.
    for (const auto& c : cases)
    {
        // composeBarHits gives the hits before shaping, so placeholders and unshaped figures can
        // still appear here.
        const auto hits = composeBarHits (c.section, c.bar, c.isSectionEnd, edmProfile, c.letter, c.nextLabel,
                                          controlsWith (fillsControl, c.fills), phraseOf (c.section, c.bar));
        EXPECT_EQ (describe (hits), describe (hitsOf (c.expected))) << c.name;
    }
}

TEST (BarGenerator, CrashOnlyOnTheFirstDropBar)
{
    // The drop covers song bars 8 to 15, so bar 8 is the only section start in the loop.
    const SectionRecord drop{"drop", 8, 16, 0.95f, 2};

    for (int32_t bar = 8; bar < 16; ++bar)
    {
        SCOPED_TRACE (bar);
        // A phrase length of 8 makes the whole drop a single phrase. Phrase boundaries inside it
        // cannot add or drop a crash.
        const auto phrase = phraseOf (drop, bar, 0, 8);
        const auto composed = composeBarHits (drop, bar, false, edmProfile, "A", "", defaultControlValues, phrase);
        // Counts only the exact crash figure: step 0, length 3, velocity 112, which matches
        // crashFigure (8, 8) in FiguresTest.
        const auto crashes =
            std::count_if (composed.begin(), composed.end(),
                           [] (const DrumHit& h)
                           { return h.instrument == "crash" && h.step == 0.0f && h.length == 3 && h.velocity == 112; });
        // On bars other than the first, the crash slot holds one default DrumHit with an empty
        // instrument, as crashFigure (9, 8) returns in FiguresTest.
        const auto placeholders =
            std::count_if (composed.begin(), composed.end(), [] (const DrumHit& h) { return h.instrument.isEmpty(); });

        // On each bar, exactly one of the crash or the placeholder is present.
        EXPECT_EQ (crashes, bar == 8 ? 1 : 0);
        EXPECT_EQ (placeholders, bar == 8 ? 0 : 1);

        // Shaping removes the placeholder; the real crash stays.
        const auto generated = generateBar (drop, bar, false, edmProfile, "A", "", defaultControlValues, phrase);
        // After shaping, the crash count is still one on bar 8 and zero elsewhere.
        EXPECT_EQ (std::count_if (generated.hits.begin(), generated.hits.end(),
                                  [] (const DrumHit& h) { return h.instrument == "crash"; }),
                   bar == 8 ? 1 : 0);
        // Shaping must strip every empty-instrument hit, not only the one from the crash slot.
        EXPECT_TRUE (std::none_of (generated.hits.begin(), generated.hits.end(),
                                   [] (const DrumHit& h) { return h.instrument.isEmpty(); }));
    }
}

TEST (BarGenerator, ReasonSeedAndLetter)
{
    struct Case
    {
        const char* label;
        const char* letter;
        const char* reason;
    };

    // The reason is a label text, then " / ", then the letter as passed. "interlude" falls back to
    // the verse text, "Chorus" takes the drop text, and an empty letter leaves the string ending
    // in "/ ".
    const std::vector<Case> cases{
        {"intro", "A", "intro airy ticks / A"},
        {"break", "B", "break silence / B"},
        {"build", "C", "build rising hats / C"},
        {"drop", "D", "drop full energy / D"},
        {"verse-variant", "A", "verse variant lift / A"},
        {"outro", "B", "outro reduction / B"},
        {"verse", "C", "verse foundation / C"},
        {"interlude", "X", "verse foundation / X"},
        {"Chorus", "", "drop full energy / "},
    };

    for (const auto& c : cases)
    {
        // A section of bars 4..8, so bar 5 is its second bar and neither a start nor an end.
        const SectionRecord section{c.label, 4, 8, 0.5f, 1};
        const auto generated =
            generateBar (section, 5, false, edmProfile, c.letter, "", defaultControlValues, phraseOf (section, 5));
        EXPECT_EQ (generated.reason, c.reason);
        EXPECT_EQ (generated.letter, c.letter);
        // The seed text must equal what hitSeedText gives for the same section, bar and genre with
        // an empty last argument, whatever the label or letter.
        EXPECT_EQ (generated.seedText, hitSeedText (section, 5, "edm", ""));
    }
}
