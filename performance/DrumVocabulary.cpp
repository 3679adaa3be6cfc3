/*
 * Maps four groove instrument and role pairs to fixed basis velocities and throws for any other
 * pair, so no groove hit gets a velocity that has not been set here.
 */
#include "DrumVocabulary.h"

#include <stdexcept>

namespace quellmarks::live
{

uint8_t prototypeVelocity (uint8_t instrumentCode, uint8_t role)
{
    if (instrumentCode == instrument::kick && role == eventRole::main)
        return 100;
    if (instrumentCode == instrument::snare && role == eventRole::main)
        return 104;
    if (instrumentCode == instrument::hiHat && role == eventRole::accent)
        return 82;
    if (instrumentCode == instrument::hiHat && role == eventRole::support)
        return 58;

    throw std::invalid_argument ("instrument/role outside prototype vocabulary");
}

} // namespace quellmarks::live
