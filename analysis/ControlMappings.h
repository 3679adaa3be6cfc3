#pragma once

#include "analysis/ControlValues.h"

#include <cstdint>

namespace quellmarks::live
{

/** The knob's 0..10 value as an engine integer 0..1000, halves upward.
    Throws std::invalid_argument "Control outside 0..10". */
uint16_t quantizeControl (double value);

/** The controls the local analysis sees under a control mapping (0 unchanged, 1 centred)
    and a response mask (bit 1 SPACE; bits 2 and 4 leave the analysis alone).
    Checks the mask, then the six values, then the mapping. */
ControlValues mapAnalysisControls (const ControlValues& controls, uint8_t mapping, uint8_t responseMask);

/** A performance amount: 0..1000 under mapping 0, 0..1500 under mapping 1, whose centre
    gives 1000. Checks the value before the mapping. */
uint16_t mapPerformanceControl (float value, uint8_t mapping);

} // namespace quellmarks::live
