/*
 * Turns 0..10 knob values into engine integers and into the control sets that the analysis and
 * performance paths use. Every entry point checks its values through quantizeControl, so one range
 * rule and one error text cover all three functions.
 */
#include "analysis/ControlMappings.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quellmarks::live
{

uint16_t quantizeControl (double value)
{
    if (!std::isfinite (value) || value < 0.0 || value > 10.0)
        throw std::invalid_argument ("Control outside 0..10");

    // Halves round upward: 0.125 gives 12.5 + 0.5 = 13.
    return static_cast<uint16_t> (std::floor (value * 100.0 + 0.5));
}

ControlValues mapAnalysisControls (const ControlValues& controls, uint8_t mapping, uint8_t responseMask)
{
    if (responseMask > 7)
        throw std::invalid_argument ("Unknown control response mask");

    for (const auto value : controls)
        quantizeControl (value);

    if (mapping > 1)
        throw std::invalid_argument ("Unknown control mapping");

    auto result = controls;

    if (mapping == 1)
    {
        result[spaceControl] = std::min (2.0f * controls[spaceControl], 10.0f);
        result[riseControl] = std::min (2.0f * controls[riseControl], 10.0f);
    }

    if ((responseMask & 1) != 0)
    {
        // The newer SPACE response turns the knob around: a high SPACE asks for more breaks.
        const auto space = controls[spaceControl];

        if (mapping == 0)
            result[spaceControl] = 10.0f - space;
        else
            result[spaceControl] = space <= 5.0f ? 10.0f : 20.0f - 2.0f * space;
    }

    return result;
}

uint16_t mapPerformanceControl (float value, uint8_t mapping)
{
    const auto quantized = quantizeControl (value);

    if (mapping == 0)
        return quantized;

    if (mapping == 1)
        return static_cast<uint16_t> (quantized <= 500 ? 2 * quantized : quantized + 500);

    throw std::invalid_argument ("Unknown performance control mapping");
}

} // namespace quellmarks::live
