// The defaults of the transition plan records, which every planning route starts from.

#include "performance/transitions/TransitionPlan.h"

#include <gtest/gtest.h>

using namespace quellmarks::live;

// Pins the defaults that every planning route starts from, so a changed default breaks here before
// it shifts any golden.
TEST (TransitionPlan, DefaultRecords)
{
    const PlannedTransition t;
    EXPECT_EQ (t.id, 0u);
    EXPECT_EQ (t.fillStart, 0);
    EXPECT_EQ (t.landing, 0);
    EXPECT_EQ (t.family, 0);
    EXPECT_EQ (t.ownedInstruments, 118u);
    // 118 is the mask of bits 1, 2, 4, 5 and 6: 2 + 4 + 16 + 32 + 64.
    EXPECT_EQ (t.ownedInstruments, (1u << 1) | (1u << 2) | (1u << 4) | (1u << 5) | (1u << 6));
    EXPECT_EQ (t.maxHits, 0);
    EXPECT_EQ (t.maxHands, 1);
    EXPECT_TRUE (t.retainKick);
    EXPECT_FALSE (t.crash);
    EXPECT_TRUE (t.reason.empty());
    EXPECT_EQ (t.kind, transitionKind::section);

    const TransitionPlan plan;
    EXPECT_EQ (plan.songPlan, SongPlan{});
    EXPECT_EQ (plan.request, GenerationRequest{});
    // The default options are the eight listed fields. The three 500 values are the neutral
    // amounts the planning tests treat as unchanged behaviour.
    EXPECT_EQ (plan.options, (TransitionOptions{0, 0, 0, 500, 0, 500, 0, 500}));
    EXPECT_EQ (plan.structuralFingerprint, 0u);
    EXPECT_EQ (plan.cadenceAnchor, 0);
    EXPECT_TRUE (plan.transitions.empty() && plan.decisions.empty() && plan.riseDecisions.empty());
    EXPECT_TRUE (plan.cadenceDecisions.empty() && plan.fillUseDecisions.empty() && plan.riseResponseDecisions.empty());

    EXPECT_EQ (QualityGate{}, (QualityGate{false, ""}));
    // The two id bases are 2^32 and 2^33, so periodic and return-pickup ids stay clear of ordinary
    // section ids below 2^32.
    EXPECT_EQ (periodicTransitionIdBase, 4'294'967'296u);
    EXPECT_EQ (returnPickupTransitionIdBase, 8'589'934'592u);
}
