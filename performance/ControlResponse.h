#pragma once

#include <cstdint>

namespace quellmarks::live
{

/** The SPACE, RISE and IMPACT responses in force and their amounts (0..1000, 500 neutral). */
struct ControlResponse
{
    uint8_t mask = 0; // bits 1 SPACE, 2 RISE, 4 IMPACT
    uint16_t space = 500;
    uint16_t rise = 500;
    uint16_t impact = 500;

    friend bool operator== (const ControlResponse&, const ControlResponse&) = default;
};

} // namespace quellmarks::live
