#pragma once

#include <cstdint>

namespace quellmarks::live
{

/** The amounts of the options: neutral, the usual ceiling, and the RISE amount's ceiling
    under policies 2 and 3. */
inline constexpr uint16_t neutralAmount = 500;
inline constexpr uint16_t fullAmount = 1000;
inline constexpr uint16_t extendedAmount = 1500;

/** The RISE policy of the musical cadences. */
inline constexpr uint8_t musicalCadencePolicy = 3;

/** What steers transition planning: fills, crashes, the RISE policy and amount, the use of
    the FILLS amount and the RISE response. */
struct TransitionOptions
{
    uint8_t enabled = 0;
    uint8_t crashPolicy = 0;
    uint8_t risePolicy = 0;
    uint16_t riseAmount = 500; // up to 1500 under policies 2 and 3
    uint8_t fillUseVersion = 0;
    uint16_t fillAmount = 500;
    uint8_t riseResponseVersion = 0;
    uint16_t riseResponseAmount = 500;

    friend bool operator== (const TransitionOptions&, const TransitionOptions&) = default;
};

} // namespace quellmarks::live
