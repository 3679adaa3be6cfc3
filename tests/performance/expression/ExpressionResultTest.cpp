// The defaults of the expression records, which the expression stage starts from.

#include "performance/expression/ExpressionResult.h"

#include <gtest/gtest.h>

using namespace quellmarks::live;

// Every field the expression stage starts from is checked at its default, so a changed default
// shows up here rather than inside a stage test.
TEST (ExpressionResult, DefaultRecords)
{
    const ExpressionResult result;
    EXPECT_EQ (result.basis, FilledPerformance{});
    EXPECT_EQ (result.expressed.request, GenerationRequest{});
    // The same length as the fixture's bar constant, 4,000,000.
    EXPECT_EQ (result.expressed.musicalEnd, 4'000'000);
    EXPECT_TRUE (result.expressed.events.empty());
    EXPECT_FALSE (result.dynamics);
    EXPECT_FALSE (result.timing);
    // Both controls start at 500 and both divisors at 1.
    EXPECT_EQ (result.timingControl, 500);
    EXPECT_EQ (result.fillStyleControl, 500);
    EXPECT_EQ (result.globalDivisor, 1u);
    EXPECT_EQ (result.timingDivisor, 1u);
    EXPECT_TRUE (result.rows.empty() && result.attempts.empty() && result.fillStyleRejected.empty());

    const ExpressionRow row;
    EXPECT_EQ (row.localDivisor, 1u);
    EXPECT_FALSE (row.landingAnchor || row.repetitionAnchor);
    EXPECT_EQ (row.appliedOffset, 0);
    EXPECT_TRUE (row.velocityReason.empty() && row.timingReason.empty() && row.boundaryConstraint.empty());
}

TEST (ExpressionResult, NewRowCarriesTheBasisEvent)
{
    PerformanceEvent e;
    // An id with the top bit set checks that the full 64-bit id reaches the row.
    e.id = 0x8000000000000041ull;
    e.velocity = 97;
    e.onset = e.nominal = 1'250'000;

    ExpressionRow expected;
    expected.id = e.id;
    expected.basisVelocity = 97;
    expected.velocity = 97;
    // Only the id and the velocity, copied into both basisVelocity and velocity, differ from a
    // default row; the event's onset leaves nothing in the compared fields.
    EXPECT_EQ (newExpressionRow (e), expected);
}
