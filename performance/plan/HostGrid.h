#pragma once

#include <cstdint>

/** The host-bar grid of a song plan: bars of 4,000,000 micro-quarter-notes whose lines lie
    where (gridPhase + t) is a multiple of the bar length, gridPhase being the first captured
    sample's position inside its host bar. Pure; any thread. */
namespace quellmarks::live
{

inline constexpr int64_t hostBarLength = 4'000'000; // one 4/4 bar
inline constexpr int64_t hostBeatLength = 1'000'000;
inline constexpr int64_t sixteenthLength = 250'000;
inline constexpr int64_t thirtySecondLength = 125'000; // the gate of a groove or fill note

/** The start of the host bar that holds t. Rounds toward minus infinity, so a time before
    the first bar line still gets the bar line before it. */
constexpr int64_t hostBarStart (int64_t t, int64_t phase) noexcept
{
    const auto shifted = t + phase;
    auto bars = shifted / hostBarLength;

    if (shifted % hostBarLength < 0)
        --bars;

    return bars * hostBarLength - phase;
}

constexpr bool isHostBarLine (int64_t t, int64_t phase) noexcept
{
    return (t + phase) % hostBarLength == 0;
}

} // namespace quellmarks::live
