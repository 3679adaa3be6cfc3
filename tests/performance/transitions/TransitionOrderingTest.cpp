// The orders of planned transitions. The fill-use priorities and ranking come from
// tests/performance/transitions/golden/make_fill_order_goldens.py (an independent reference
// written from the ranking rule); regenerate FillOrderGoldens.h with the command at the top
// of that script.

#include "performance/transitions/TransitionOrdering.h"
#include "performance/transitions/golden/FillOrderGoldens.h"

#include "analysis/PolicyKeys.h"
#include "performance/plan/OwnerFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quellmarks::live;

namespace
{
// Fills in only the fields the ordering functions read here. fillStart sits 1,000,000 before the
// landing, so it always precedes it. The name goes into reason, so sorted results can be compared
// as readable names.
PlannedTransition transition (const char* name, uint64_t id, uint64_t source, uint64_t target, int64_t landing,
                              uint8_t kind)
{
    PlannedTransition t;
    t.id = id;
    t.sourceSection = source;
    t.targetSection = target;
    t.fillStart = landing - 1'000'000;
    t.landing = landing;
    t.kind = kind;
    t.reason = name;
    return t;
}

/** The REQUEST of make_fill_order_goldens.py on the owner fixture plan. */
SongPlan rankingPlan()
{
    // Starts from owner fixture plan 1 and overrides the seed, style and configuration version.
    // computeMotifKeys then sees the same request as the reference script, and the motif assertion
    // below holds.
    auto plan = test::ownerFixturePlan (1);
    plan.request.baseSeed = 0x5eed5eed5eed5eedull;
    plan.request.style = 1;
    plan.request.configurationVersion = 2;
    return plan;
}

/** The TRANSITIONS of make_fill_order_goldens.py, in its order. */
std::vector<PlannedTransition> rankingTransitions()
{
    // Ids are offset from 2^32 and 2^33, the same values TransitionPlanTest pins for
    // periodicTransitionIdBase and returnPickupTransitionIdBase. For example, periodic + 8 is
    // 4,294,967,304, which marks the row as a periodic fill.
    constexpr uint64_t periodic = uint64_t{1} << 32;
    constexpr uint64_t pickup = uint64_t{1} << 33;
    return {
        transition ("sectionFill", 2, 1, 2, 16'000'000, 0),
        transition ("periodicInVerse", periodic + 8, 2, 2, 31'750'000, 1),
        transition ("returnIntoVerse", pickup + 4, 1, 2, 16'000'000, 2),
        transition ("groupFill", 5, 2, 3, 48'000'000, 0),
        transition ("periodicLate", periodic + 16, 3, 3, 63'750'000, 1),
        transition ("returnLate", pickup + 12, 2, 3, 48'000'000, 2),
        transition ("sameOwnerId9", 9, 1, 2, 16'000'000, 0),
        transition ("sameOwnerId4", 4, 1, 2, 16'000'000, 0),
    };
}

// Maps a list to its names, so an order mismatch prints as two lists of strings rather than as
// opaque records.
std::vector<std::string> reasonsOf (const std::vector<PlannedTransition>& transitions)
{
    std::vector<std::string> reasons;
    for (const auto& t : transitions)
        reasons.push_back (t.reason);
    return reasons;
}
} // namespace

TEST (TransitionOrdering, FillUsePriorityAndRanking)
{
    using namespace fillordergoldens;

    const auto plan = rankingPlan();
    // This is an ASSERT because every expected priority was drawn from this motif. With a
    // different motif, all eight comparisons would fail for a reason unrelated to ranking.
    const auto motif = computeMotifKeys (plan.request).identity;
    ASSERT_EQ (motif, motifIdentity);

    const std::vector<uint32_t> priorities{sectionFillPriority,  periodicInVersePriority, returnIntoVersePriority,
                                           groupFillPriority,    periodicLatePriority,    returnLatePriority,
                                           sameOwnerId9Priority, sameOwnerId4Priority};
    const auto transitions = rankingTransitions();

    // Checks each priority separately, streaming the name so the failing row is identified before
    // the combined order is compared.
    for (std::size_t i = 0; i < transitions.size(); ++i)
        EXPECT_EQ (fillUsePriority (plan, motif, transitions[i]), priorities[i]) << transitions[i].reason;

    const auto ranked = sortByFillUsePriority (plan, transitions);
    EXPECT_EQ (reasonsOf (ranked), (std::vector<std::string> (std::begin (rankedNames), std::end (rankedNames))));

    // A new variant draws the same ranking.
    auto variant = plan;
    // Only the variant changes, so an identical order shows the ranking does not depend on the
    // request's variant for this plan.
    variant.request.variant = 3;
    EXPECT_EQ (reasonsOf (sortByFillUsePriority (variant, transitions)), reasonsOf (ranked));
}

TEST (TransitionOrdering, FillUseTiesKeepTheirOrder)
{
    // Under the legacy identity the owner is the id, so equal ids draw equal priorities and
    // the landing decides; fully equal keys keep their given order.
    const auto plan = test::ownerFixturePlan (0);
    const std::vector<PlannedTransition> given{
        transition ("late", 7, 1, 2, 40'000'000, 0),
        transition ("early first", 7, 1, 2, 20'000'000, 0),
        transition ("early second", 7, 2, 3, 20'000'000, 0),
        transition ("return", 7, 1, 2, 60'000'000, 2),
    };

    // "return" leads despite the latest landing (60,000,000), so kind outranks landing. The two at
    // 20,000,000 keep their given order ahead of "late" at 40,000,000.
    EXPECT_EQ (reasonsOf (sortByFillUsePriority (plan, given)),
               (std::vector<std::string>{"return", "early first", "early second", "late"}));

    // An empty input yields an empty result, and a single transition comes back unchanged.
    EXPECT_TRUE (sortByFillUsePriority (plan, {}).empty());
    EXPECT_EQ (reasonsOf (sortByFillUsePriority (plan, {given[0]})), (std::vector<std::string>{"late"}));
}

TEST (TransitionOrdering, ClassAndLandingOrders)
{
    const std::vector<PlannedTransition> given{
        transition ("periodic at 8", 1, 0, 0, 8'000'000, 1),      transition ("section at 16", 2, 0, 0, 16'000'000, 0),
        transition ("return at 24", 3, 0, 0, 24'000'000, 2),      transition ("section at 4", 4, 0, 0, 4'000'000, 0),
        transition ("periodic at 4", 5, 0, 0, 4'000'000, 1),      transition ("return at 4", 6, 0, 0, 4'000'000, 2),
        transition ("section at 4 again", 7, 0, 0, 4'000'000, 0),
    };

    // Classes go return, then section, then periodic, and landing ascends within each class.
    // "section at 4" and "section at 4 again" have equal keys, so they stay in given order (ids 4
    // then 7).
    auto byClass = given;
    sortByClassThenLanding (byClass);
    EXPECT_EQ (reasonsOf (byClass),
               (std::vector<std::string>{"return at 4", "return at 24", "section at 4", "section at 4 again",
                                         "section at 16", "periodic at 4", "periodic at 8"}));

    auto byLanding = given;
    // Landing alone decides the order. The four at 4,000,000 keep their given order whatever their
    // kind.
    sortByLanding (byLanding);
    EXPECT_EQ (reasonsOf (byLanding),
               (std::vector<std::string>{"section at 4", "periodic at 4", "return at 4", "section at 4 again",
                                         "periodic at 8", "section at 16", "return at 24"}));
}

TEST (TransitionOrdering, TwoBarProximity)
{
    // A single landing at 16,000,000. The cases show a window open at both ends, 8,000,000 either
    // side: 8,000,001 and 23,999,999 count, while 8,000,000 and 24,000,000 do not.
    const std::vector<PlannedTransition> planned{transition ("a", 1, 0, 0, 16'000'000, 0)};

    struct Case
    {
        int64_t t;
        bool expected;
    };

    for (const auto& c : std::vector<Case>{
             {16'000'000, true},
             {23'999'999, true},
             {24'000'000, false},
             {8'000'001, true},
             {8'000'000, false},
         })
    {
        SCOPED_TRACE (c.t);
        EXPECT_EQ (landsWithinTwoBars (planned, c.t), c.expected);
    }

    // With no planned transitions, nothing is ever within the window.
    EXPECT_FALSE (landsWithinTwoBars ({}, 0));
}
