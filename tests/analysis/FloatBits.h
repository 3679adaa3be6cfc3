#pragma once

// Floats compared as their IEEE bit patterns, as the goldens carry them.

#include <bit>
#include <cstdint>
#include <optional>

namespace quellmarks::live::test
{

inline uint32_t bitsOf (float x)
{
    return std::bit_cast<uint32_t> (x);
}

/** An absent value as a pattern no float of the goldens has. */
inline uint32_t bitsOf (const std::optional<float>& x)
{
    return x.has_value() ? bitsOf (*x) : 0xdeadbeefu;
}

} // namespace quellmarks::live::test
