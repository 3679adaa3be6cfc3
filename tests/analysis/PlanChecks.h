/*
 * Gtest helpers that compare plan statistics and bar descriptors with golden rows through the
 * integer bits of each float. A flipped sign of zero or a change in the last bit therefore fails
 * here, where float equality or a tolerance would let it pass.
 */
#pragma once

// Exact comparisons of plan values with the rows of golden/PlanGoldens.h, which carry
// floats as bit patterns.

#include "analysis/BarDescriptors.h"
#include "analysis/SeriesStats.h"
#include "analysis/golden/PlanGoldens.h"

#include "FloatBits.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace quellmarks::live::test
{

// expected is ordered min, max, mean. The name goes into a scoped trace so a failure says which
// series it came from.
inline void expectStats (const SeriesStats& actual, const uint32_t (&expected)[3], const char* name)
{
    SCOPED_TRACE (name);
    EXPECT_EQ (bitsOf (actual.min), expected[0]);
    EXPECT_EQ (bitsOf (actual.max), expected[1]);
    EXPECT_EQ (bitsOf (actual.mean), expected[2]);
}

// bar is compared directly. Because these are EXPECT checks, every later field is still checked
// after a mismatch.
inline void expectDescriptor (const BarDescriptor& d, const plangoldens::DescriptorRow& row)
{
    EXPECT_EQ (d.bar, row.bar);
    EXPECT_EQ (bitsOf (d.arrangementWeight), row.arrangementWeight);
    EXPECT_EQ (bitsOf (d.cadencePressure), row.cadencePressure);
    EXPECT_EQ (bitsOf (d.grooveContinuity), row.grooveContinuity);
    EXPECT_EQ (bitsOf (d.restraint), row.restraint);
    EXPECT_EQ (bitsOf (d.fillOpportunity), row.fillOpportunity);
    EXPECT_EQ (bitsOf (d.accentOpportunity), row.accentOpportunity);
    EXPECT_EQ (bitsOf (d.drive), row.drive);
    EXPECT_EQ (bitsOf (d.fullness), row.fullness);
    EXPECT_EQ (bitsOf (d.driveMargin), row.driveMargin);
    EXPECT_EQ (bitsOf (d.reliability), row.reliability);
}

} // namespace quellmarks::live::test
