#pragma once

#include <cstdint>

/** The codes every drum event is written in, the General MIDI drum note each
    instrument/articulation pair sounds as, and the basis velocities of groove events.
    Pure; any thread. */
namespace quellmarks::live
{

namespace instrument
{
inline constexpr uint8_t kick = 0;
inline constexpr uint8_t snare = 1;
inline constexpr uint8_t hiHat = 2;
inline constexpr uint8_t ride = 3;
inline constexpr uint8_t floorTom = 4;
inline constexpr uint8_t midTom = 5;
inline constexpr uint8_t highTom = 6;
inline constexpr uint8_t crash1 = 7;
inline constexpr uint8_t crash2 = 8;
} // namespace instrument

/** The articulations the stages write; the others (0..10) are accepted as gmDrumNote says. */
namespace articulation
{
inline constexpr uint8_t drum = 0;      // kick, snare and toms
inline constexpr uint8_t closedHat = 3; // the groove hi-hat
inline constexpr uint8_t openHat = 5;
inline constexpr uint8_t pedalHat = 7;
inline constexpr uint8_t crash = 9; // crash 1 at a fill landing and as FILL STYLE's cymbal
} // namespace articulation

namespace eventRole
{
inline constexpr uint8_t main = 0;
inline constexpr uint8_t accent = 1;
inline constexpr uint8_t support = 3; // 2 is accepted by the contract but written by no stage
} // namespace eventRole

namespace eventFigure
{
inline constexpr uint8_t single = 0;
inline constexpr uint8_t flam = 1;
inline constexpr uint8_t doubleHit = 2;
} // namespace eventFigure

/** The General MIDI drum note (channel 10) of the pair, -1 for a pair outside the kit. */
constexpr int gmDrumNote (uint8_t instrumentCode, uint8_t articulationCode) noexcept
{
    const auto a = articulationCode;

    switch (instrumentCode)
    {
        case instrument::kick:
            return a == 0 ? 36 : -1;
        case instrument::snare:
            return a <= 1 ? 38 : a == 2 ? 37 : -1;
        case instrument::hiHat:
            return a == 3 || a == 4 ? 42 : a == 5 || a == 6 ? 46 : a == 7 ? 44 : -1;
        case instrument::ride:
            return a == 8 || a == 9 ? 51 : a == 10 ? 53 : -1;
        case instrument::floorTom:
            return a <= 1 ? 43 : -1;
        case instrument::midTom:
            return a <= 1 ? 47 : -1;
        case instrument::highTom:
            return a <= 1 ? 50 : -1;
        case instrument::crash1:
            return a == 8 || a == 9 ? 49 : -1;
        case instrument::crash2:
            return a == 8 || a == 9 ? 57 : -1;
        default:
            return -1;
    }
}

/** Articulations without a General MIDI note of their own: they sound as their neighbour. */
constexpr bool isMergedArticulation (uint8_t articulationCode) noexcept
{
    return articulationCode == 1 || articulationCode == 4 || articulationCode == 6 || articulationCode == 9;
}

/** The basis velocity of a groove hit: kick and snare in the main role, the hi-hat as
    accent or support. Any other pair throws std::invalid_argument
    "instrument/role outside prototype vocabulary". */
uint8_t prototypeVelocity (uint8_t instrumentCode, uint8_t role);

} // namespace quellmarks::live
