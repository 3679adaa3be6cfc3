#pragma once

#include <cstdint>

namespace quellmarks::live
{

/** What the expression stage applies: phrase dynamics, micro-timing and the TIMING and
    FILL STYLE controls (0..1000, 500 neutral). */
struct ExpressionOptions
{
    uint8_t dynamics = 0;
    uint8_t timing = 0;
    uint16_t timingControl = 500;
    uint16_t fillStyleControl = 500;

    /** Whether the stage changes anything at all: neutral options leave the basis as it is,
        its request head included, and have no policy fingerprint. */
    constexpr bool expressesAnything() const noexcept
    {
        return dynamics != 0 || timing != 0 || fillStyleControl != 500;
    }

    friend bool operator== (const ExpressionOptions&, const ExpressionOptions&) = default;
};

} // namespace quellmarks::live
