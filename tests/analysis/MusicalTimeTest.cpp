// Exact fraction arithmetic of musical time: rounding, reduction and the end deviation.

#include "analysis/MusicalTime.h"

#include "Refusal.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>

using namespace quellmarks::live;
using quellmarks::live::test::refusalOf;

namespace
{
// The largest uint64_t, used to push numerators and denominators to the edge of the arithmetic.
constexpr auto u64Max = std::numeric_limits<uint64_t>::max();
}

// Rounds to the nearest integer, with exact halves going up: 5/2 gives 3 and 4/3 gives 1. With the
// odd u64Max, (u64Max − 1)/u64Max lies just under 1 and rounds to 1. u64Max/2 over u64Max lies
// just under one half and rounds to 0.
TEST (MusicalTime, RoundHalfUp)
{
    struct Case
    {
        DurationFraction value;
        uint64_t expected;
    };

    const Case cases[] = {
        { { 7, 1 }, 7 },          { { 5, 2 }, 3 },
        { { 3, 2 }, 2 },          { { 4, 3 }, 1 }, // 1.33
        { { 5, 3 }, 2 },          { { 0, 9 }, 0 },
        { { u64Max, u64Max }, 1 }, { { u64Max - 1, u64Max }, 1 }, // half of an odd denominator rounds up
        { { u64Max / 2, u64Max }, 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (roundHalfUp (c.value), c.expected) << c.value.numerator << "/" << c.value.denominator;
}

// The expected values follow frames × milliBpm × 10^6 / (60000 × rate). 48000 frames at 48 kHz
// with 120'000 give 2'000'000, and 1000 frames at 44.1 kHz give 20'000'000/441.
TEST (MusicalTime, CaptureDurationIsReducedBeforeItIsMultiplied)
{
    EXPECT_EQ (exactCaptureDuration (48000, 120'000, 48000), (DurationFraction { 2'000'000, 1 }));
    EXPECT_EQ (exactCaptureDuration (1000, 120'000, 44100), (DurationFraction { 20'000'000, 441 }));

    // The unreduced numerator 2^40 x 4,294,967,295 x 10^6 would not fit; reduced against
    // 60000 and the rate it does.
    EXPECT_EQ (exactCaptureDuration (uint64_t { 1 } << 40, 4'294'967'295u, 1u << 20),
               (DurationFraction { (uint64_t { 1 } << 20) * 1'431'655'765u * 50u, 1 }));

    EXPECT_EQ (refusalOf ([] { exactCaptureDuration (u64Max, 4'294'967'295u, 7); }), "duration arithmetic overflow");
    EXPECT_EQ (refusalOf ([] { checkedMultiply (uint64_t { 1 } << 32, uint64_t { 1 } << 32); }),
               "duration arithmetic overflow");
    // 2^32 × 2^32 is 2^64 and overflows by one, while 2^32 × (2^32 − 1) = 2^64 − 2^32 still fits.
    EXPECT_EQ (checkedMultiply (uint64_t { 1 } << 32, (uint64_t { 1 } << 32) - 1), u64Max - ((uint64_t { 1 } << 32) - 1));
}

// The end is the duration, or the request when given, rounded half up to a multiple of 3125. The
// deviation from it is kept as a reduced fraction. 7812 is 2.49984 steps, giving 6250 and −1562. A
// request of 1563 is just over half a step, giving 3125 and 3125 − 1563 = 1562.
TEST (MusicalTime, EndDeviationIsExactAndReduced)
{
    struct Case
    {
        std::optional<uint64_t> requested;
        DurationFraction duration;
        MusicalEnd expected;
    };

    const Case cases[] = {
        { {}, { 9375, 1 }, { 9375, 0, 1 } },
        { {}, { 7812, 1 }, { 6250, -1562, 1 } },          // 2.49984 steps
        { {}, { 15625, 2 }, { 9375, 3125, 2 } },          // 7812.5 = 2.5 steps, upward
        { {}, { 10001, 3 }, { 3125, -10001 + 9375, 3 } }, // 3333.67
        { {}, { 6250 * 4 + 2, 4 }, { 6250, -1, 2 } },     // 6250.5: 1/2 below the end
        { 1563, { 1, 1 }, { 3125, 1562, 1 } },
        { 279'620'265'625, { 1, 1 }, { 279'620'265'625, 0, 1 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.duration.numerator) + "/" + std::to_string (c.duration.denominator));
        EXPECT_EQ (selectMusicalEnd (c.requested, c.duration), c.expected);
    }

    // The largest denominator the lattice can scale, and one more.
    constexpr uint64_t maxDenominator = 5'902'958'103'587'056ull;
    EXPECT_EQ (selectMusicalEnd ({}, { maxDenominator * 3125, maxDenominator }).end, 3125);
    EXPECT_EQ (refusalOf ([] { selectMusicalEnd ({}, { 1, maxDenominator + 1 }); }), "duration arithmetic overflow");

    // 279'620'265'625 is accepted as an end, but adding 1563 rounds up one step past it, so the
    // duration is refused.
    EXPECT_EQ (refusalOf ([] { selectMusicalEnd ({}, { 279'620'265'625ull + 1563, 1 }); }),
               "time exceeds prototype MIDI range");
}
