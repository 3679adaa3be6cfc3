#pragma once

#include "analysis/CanonicalBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>

namespace quellmarks::live::test
{

/** Names the first differing byte, so that a layout fault points at its field. */
inline testing::AssertionResult sameBytes (const CanonicalBytes& actual, std::span<const uint8_t> expected)
{
    for (size_t i = 0; i < std::min (actual.size(), expected.size()); ++i)
        if (actual[i] != expected[i])
            return testing::AssertionFailure() << "first difference at byte " << i << " (word " << i / 8 << ")";

    if (actual.size() != expected.size())
        return testing::AssertionFailure() << actual.size() << " bytes, expected " << expected.size();

    return testing::AssertionSuccess();
}

} // namespace quellmarks::live::test
