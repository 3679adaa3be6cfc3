/*
 * Turns a capture's frame count, tempo and sample rate into an exact fraction of
 * micro-quarter-notes, then chooses the musical end: the requested end or that duration, rounded
 * half up to a multiple of endLattice. The result also carries the signed distance from that end
 * to its target as a reduced fraction. Every product goes through checkedMultiply and every time
 * through the MIDI limit, so an overflow becomes std::invalid_argument and never wraps.
 * selectMusicalEnd does the rounding and hands the lattice point to deviationFrom;
 * exactCaptureDuration builds its usual input.
 */
#include "MusicalTime.h"

#include <limits>
#include <numeric>
#include <stdexcept>

namespace quellmarks::live
{

namespace
{
/** 2^64 / 3125: the largest denominator, and step count, that the lattice can scale. */
constexpr uint64_t maxLatticeFactor = 5'902'958'103'587'056ull;

// 2^63, the magnitude of the most negative int64_t: a negative deviation may reach it, a positive
// one must stay below it.
constexpr uint64_t int64Magnitude = uint64_t{1} << 63;

[[noreturn]] void refuseOverflow()
{
    throw std::invalid_argument ("duration arithmetic overflow");
}

[[noreturn]] void refuseMidiTime()
{
    throw std::invalid_argument ("time exceeds prototype MIDI range");
}

[[noreturn]] void refuseDeviation()
{
    throw std::invalid_argument ("end deviation arithmetic overflow");
}

/** musicalEnd - target, formed as (whole part x denominator) - remainder. */
MusicalEnd deviationFrom (uint64_t end, const DurationFraction& target)
{
    const auto den = target.denominator;
    const auto whole = target.numerator / den;
    const auto remainder = target.numerator % den;

    bool negative = false;
    uint64_t magnitude = 0;

    // The deviation is (end - whole) x den - remainder over den; e.g. target 7/2 and end 3 give
    // whole 3, remainder 1, scaled 0, so -1/2.
    if (end >= whole)
    {
        const auto scaled = checkedMultiply (end - whole, den);
        negative = scaled < remainder;
        magnitude = negative ? remainder - scaled : scaled - remainder;
    }
    else
    {
        const auto scaled = checkedMultiply (whole - end, den);
        // Refused here because scaled + remainder would wrap past the uint64_t maximum.
        if (scaled > std::numeric_limits<uint64_t>::max() - remainder)
            refuseDeviation();
        negative = true;
        magnitude = scaled + remainder;
    }

    if (negative ? magnitude > int64Magnitude : magnitude >= int64Magnitude)
        refuseDeviation();

    MusicalEnd result;
    result.end = static_cast<int64_t> (end);

    if (magnitude == 0)
        return result;

    const auto g = std::gcd (magnitude, den);
    const auto reduced = magnitude / g;
    // Negating in unsigned arithmetic lets a magnitude of exactly 2^63 become the int64_t minimum
    // without signed overflow.
    result.deviationNumerator = negative ? static_cast<int64_t> (0 - reduced) : static_cast<int64_t> (reduced);
    result.deviationDenominator = den / g;
    return result;
}
} // namespace

uint64_t checkedMultiply (uint64_t a, uint64_t b)
{
    uint64_t product = 0;

    if (__builtin_mul_overflow (a, b, &product))
        refuseOverflow();

    return product;
}

void checkMidiTimeRange (int64_t time)
{
    if (time > midiTimeLimit)
        refuseMidiTime();
}

int64_t checkedMidiTime (uint64_t count)
{
    if (count > static_cast<uint64_t> (midiTimeLimit))
        refuseMidiTime();

    return static_cast<int64_t> (count);
}

uint64_t roundHalfUp (const DurationFraction& value)
{
    const auto den = value.denominator;
    const auto quotient = value.numerator / den;
    const auto remainder = value.numerator % den;
    // half is den/2 rounded up: with den 4 a remainder of 2 rounds up; with den 3 a remainder of 1
    // rounds down and 2 rounds up.
    const auto half = den / 2 + den % 2;

    return quotient + (remainder >= half ? 1 : 0);
}

DurationFraction exactCaptureDuration (uint64_t frames, uint32_t milliBpm, uint32_t sampleRate)
{
    if (sampleRate == 0)
        throw std::logic_error ("Capture duration without a sample rate");

    // Each numerator factor is cancelled against each denominator factor before any product is
    // formed, keeping the products small. E.g. 48000 frames, 120000 milliBpm at 48000 Hz reduce to
    // 1 x 2 x 1,000,000 over 1 x 1, giving 2,000,000, two quarter notes.
    uint64_t numerators[] = {frames, milliBpm, static_cast<uint64_t> (microQnPerQuarter)};
    uint64_t denominators[] = {sampleRate, 60'000};

    for (auto& n : numerators)
        for (auto& d : denominators)
        {
            const auto g = std::gcd (n, d);
            if (g > 1)
            {
                n /= g;
                d /= g;
            }
        }

    return {checkedMultiply (checkedMultiply (numerators[0], numerators[1]), numerators[2]),
            checkedMultiply (denominators[0], denominators[1])};
}

MusicalEnd selectMusicalEnd (const std::optional<uint64_t>& requestedEnd, const DurationFraction& captureDuration)
{
    DurationFraction target = captureDuration;

    if (requestedEnd.has_value())
    {
        if (*requestedEnd < 1 || *requestedEnd > static_cast<uint64_t> (midiTimeLimit))
            throw std::invalid_argument ("requested musical end out of range");

        target = {*requestedEnd, 1};
    }
    else if (target.denominator > maxLatticeFactor)
    {
        refuseOverflow();
    }

    // Counts lattice steps: a target of 7000 is 2.24 steps, so it rounds to 2, the end is 6250 and
    // the deviation is -750/1.
    const auto steps = roundHalfUp ({target.numerator, checkedMultiply (target.denominator, endLattice)});
    // This bound keeps steps x endLattice within 64 bits before that product is formed below.
    if (steps > maxLatticeFactor)
        refuseOverflow();

    const auto end = static_cast<uint64_t> (checkedMidiTime (steps * static_cast<uint64_t> (endLattice)));

    // Any target below 1562.5 rounds to zero steps.
    if (end == 0)
        throw std::invalid_argument ("nearest representable end is zero; select an explicit positive musical end");

    return deviationFrom (end, target);
}

} // namespace quellmarks::live
