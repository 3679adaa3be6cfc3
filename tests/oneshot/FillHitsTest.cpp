// Recognising, scoring and collapsing fill hits at their boundaries.

#include "oneshot/FillHits.h"

#include "HitNotation.h"

#include <gtest/gtest.h>

using namespace quellmarks::live::oneshot;
using quellmarks::live::oneshot::test::describe;
using quellmarks::live::oneshot::test::hitsOf;

// Each case checks isFillHit on one hit alone, with hits placed on both sides of every limit.
// Snares count from 0 but not on steps 4, 8 and 12. Closed hats count only from step 14 and below
// velocity 55 (54 passes, 55 fails). Toms and percussion count from step 8. tom_3 at step 15 still
// fails, so only the listed tom and perc lanes qualify.
TEST (FillHits, RecognisedByLaneStepAndVelocity)
{
    // One hit paired with the answer isFillHit must give for it.
    struct Case
    {
        DrumHit hit;
        bool fill;
    };

    // 12.24 still counts as step 12 while 12.25 is already a fill, so snare steps are not judged
    // by their whole-step floor alone; 7.75 and 12.25 both sit a quarter step from a half step yet
    // land on opposite sides.
    const Case cases[] = {
        // Snares are fills off the half steps 4, 8 and 12; 7.75 rounds to 8.
        {{"snare", 7.75f, 1, 90}, false},
        {{"snare", 6.0f, 1, 90}, true},
        {{"snare", 4.0f, 2, 96}, false},
        {{"snare", 12.24f, 2, 96}, false},
        {{"snare", 12.25f, 1, 96}, true},
        {{"snare", 0.0f, 1, 96}, true},
        // Soft closed hats from step 14.
        {{"closed_hat", 14.0f, 1, 54}, true},
        {{"closed_hat", 14.0f, 1, 55}, false},
        {{"closed_hat", 13.99f, 1, 20}, false},
        // Toms and percussion from step 8, whatever their letter case.
        {{"tom_1", 7.99f, 1, 90}, false},
        {{"tom_1", 8.0f, 1, 90}, true},
        {{"TOM_2", 8.0f, 1, 90}, true},
        {{"perc_1", 15.0f, 1, 30}, true},
        {{"Perc_2", 7.5f, 1, 30}, false},
        // Never fills.
        {{"kick", 15.0f, 1, 30}, false},
        {{"open_hat", 15.0f, 1, 30}, false},
        {{"crash", 15.0f, 1, 30}, false},
        {{"ride", 15.0f, 1, 30}, false},
        {{"tom_3", 15.0f, 1, 30}, false},
        {{}, false},
    };

    // PrintToString reaches the PrintTo in HitNotation.h, so a failure names the hit as "lane
    // step:length:velocity".
    for (const auto& c : cases)
        EXPECT_EQ (isFillHit (c.hit), c.fill) << ::testing::PrintToString (c.hit);
}

// Scores are compared with exact float equality, so fillScore must produce these literals bit for
// bit. Pairs that differ in one thing isolate each term. "sn 8 9 10" has only two fills and scores
// 0.15, while "sn 9 10 11" has three and scores 0.35. Moving the third snare from 11 to 13 raises
// 0.35 to 0.6. Four early snares give 0.35, and a fifth at 10 gives 1.0.
TEST (FillHits, ScoreByCountLanesAndLateness)
{
    struct Case
    {
        const char* hits;
        float score;
    };

    // The last case holds only non-fills (a kick, a snare near 8, a snare on 12 and a hat at
    // velocity 55), so it must score 0.
    const Case cases[] = {
        {"", 0.0f},
        {"kick 0:2:112 sn 4:2:96 12:2:98 ch 14:1:80", 0.0f},
        {"sn 15:1:86", 0.15f},
        {"tom_1 13:1:84 tom_2 15:1:91", 0.35f},
        {"sn 13:1:31 15:1:38", 0.15f},
        {"tom_1 9:1:88 sn 11:1:104", 0.35f},
        // The lane is lower-cased to find a fill but compared as stored for the tom bonus.
        {"TOM_1 9:1:88 sn 11:1:104", 0.15f},
        // A snare on step 8 is no fill.
        {"sn 8:1:84 9:1:85 10:1:86", 0.15f},
        {"sn 9:1:85 10:1:86 11:1:87", 0.35f},
        {"sn 9:1:85 10:1:86 13:1:86", 0.6f},
        {"sn 5:1:80 6:1:84 7:1:85 9:1:86", 0.35f},
        {"sn 9:1:85 10:1:86 11:1:87 tom_2 13:1:87", 0.6f},
        {"sn 5:1:80 6:1:84 7:1:85 9:1:86 10:1:86", 1.0f},
        {"kick 14:1:80 sn 12:2:98 7.75:1:90 ch 14:1:55", 0.0f},
    };

    for (const auto& c : cases)
        EXPECT_EQ (fillScore (hitsOf (c.hits)), c.score) << c.hits;
}

// Each case runs collapseFills in place. The expected lists show the hits that are not fills kept
// in their order and at most one pickup appended last. The pickup takes the lane of the first fill
// in list order, length 1, a step held between 14 and 15.5 (10 becomes 14, 15.9 becomes 15.5) and
// a velocity held between 28 and 48 (86 and 90 become 48, 20 becomes 28). The pickup appears at
// fatigue 0.84 but not at 0.85, and never when allowPickup is false.
TEST (FillHits, CollapseKeepsOtherHitsAndAddsOnePickup)
{
    struct Case
    {
        const char* name;
        const char* hits;
        float fatigue;
        bool allowPickup;
        const char* expected;
    };

    // In the last case the hat at 14.5 with velocity 40 is a fill, so it is removed and comes back
    // as the pickup unchanged, since 14.5 and 40 already lie inside the held ranges; that is why
    // it now follows the louder hat.
    const Case cases[] = {
        {"the pickup from step 10 at velocity 90", "kick 0:2:112 tom_1 10:2:90 sn 4:2:96 12:1:80", 0.0f, true,
         "kick 0:2:112 sn 4:2:96 12:1:80 tom_1 14:1:48"},
        {"fatigue just below the limit", "sn 15:1:86 14:1:78", 0.84f, true, "sn 15:1:48"},
        {"fatigue at the limit", "sn 15:1:86 14:1:78", 0.85f, true, ""},
        {"no pickup allowed", "ch 0:1:80 sn 15:1:86", 0.0f, false, "ch 0:1:80"},
        {"no fill hit changes nothing", "kick 0:2:112 sn 4:2:96 ch 14:1:60", 0.9f, true,
         "kick 0:2:112 sn 4:2:96 ch 14:1:60"},
        {"first in list order, held to 15.5 and 28", "perc_1 15.9:3:20 sn 9:1:90 kick 8:2:100", 0.0f, true,
         "kick 8:2:100 perc_1 15.5:1:28"},
        {"a soft late hat stays a hat", "ch 14.5:1:40 15:1:80", 0.5f, true, "ch 15:1:80 14.5:1:40"},
    };

    for (const auto& c : cases)
    {
        auto hits = hitsOf (c.hits);
        // collapseFills changes hits in place; describe turns both lists to text so a mismatch
        // prints readably.
        collapseFills (hits, c.fatigue, c.allowPickup);
        EXPECT_EQ (describe (hits), describe (hitsOf (c.expected))) << c.name;
    }
}
