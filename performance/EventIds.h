#pragma once

#include "performance/plan/HostGrid.h"

#include <cstdint>

/** Stable event ids: every event keeps its id from creation through expression and
    output, and ids never meet across bars or fills. Pure; any thread. */
namespace quellmarks::live
{

/** Set in the id of every event a fill owns: its notes and its landing crash. */
inline constexpr uint64_t fillOwnedEventBit = uint64_t{1} << 63;

/** The groove's lanes; a lane is also the instrument code of its hits. */
namespace grooveLane
{
inline constexpr uint8_t kick = 0;
inline constexpr uint8_t snare = 1;
inline constexpr uint8_t hiHat = 2;
} // namespace grooveLane

/** slot is the sixteenth of the bar, 0..15: the offsets of one bar run from 1 to 80. */
constexpr uint64_t grooveEventId (uint64_t barId, uint8_t lane, uint32_t slot) noexcept
{
    return barId * 256 + uint64_t{lane} * 32 + slot + 1;
}

/** offset is the note's distance from its fill's start (0..1,750,000 for fills of up to
    two beats), counted in sixteenths. */
constexpr uint64_t fillNoteEventId (uint64_t transitionId, int64_t offset) noexcept
{
    return fillOwnedEventBit + transitionId * 64 + static_cast<uint64_t> (offset / sixteenthLength);
}

constexpr uint64_t fillCrashEventId (uint64_t transitionId) noexcept
{
    return fillOwnedEventBit + transitionId * 64 + 63;
}

constexpr bool isFillOwnedEvent (uint64_t eventId) noexcept
{
    return (eventId & fillOwnedEventBit) != 0;
}

} // namespace quellmarks::live
