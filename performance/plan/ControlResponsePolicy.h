#pragma once

#include "analysis/CanonicalBytes.h"
#include "performance/ControlResponse.h"

#include <array>
#include <cstdint>

/** The fixed rules by which SPACE and IMPACT answer their knobs, the check that a response
    is one the engine can bind, and the canonical bytes that tie a plan to both. Pure; the
    capture worker's thread. */
namespace quellmarks::live
{
struct SongPlan;

namespace controlResponseBit
{
inline constexpr uint8_t space = 1;
inline constexpr uint8_t rise = 2;
inline constexpr uint8_t impact = 4;
inline constexpr uint8_t all = space | rise | impact;
} // namespace controlResponseBit

/** The constants of the response rules ("live-control-response-v1"); amounts and weights in
    thousandths. */
namespace controlResponsePolicy
{
inline constexpr uint16_t neutral = 500;
inline constexpr uint16_t fullScale = 1000;
inline constexpr int64_t periodBars = 8; // of the host grid
inline constexpr uint16_t breakBase = 50;
inline constexpr uint16_t breakIntensityWeight = 400;
/** By the position of the two-bar cell in its eight bars: the first cell breaks least. */
inline constexpr std::array<uint16_t, 4> breakOffsets{450, 0, 200, 350};
inline constexpr uint16_t breakIntensityCeiling = 650; // a bar opening the eight never breaks at or above it
inline constexpr uint16_t releaseBase = 100;
inline constexpr uint16_t releaseIntensityWeight = 400;
inline constexpr int64_t holdPercentBase = 40;
inline constexpr int64_t holdSlopeNumerator = 3;
inline constexpr int64_t holdSlopeDivisor = 50;
inline constexpr uint32_t holdMinimumFullRms = 100; // millionths
/** IMPACT's role factors below and above neutral, then its base and intensity weight. */
inline constexpr std::array<uint16_t, 6> impactRoleFactors{26, 18, 20, 14, 10, 12};
inline constexpr uint16_t impactBase = 600;
inline constexpr uint16_t impactIntensityWeight = 400;
} // namespace controlResponsePolicy

/** Throws std::invalid_argument "Unknown/unbound beta008 control response" unless the mask
    is at most 7, every amount at most 1000, and every amount whose bit is clear neutral. */
void checkControlResponseBinding (const ControlResponse& response);

/** Empty for mask 0; otherwise "live-control-response-v1", the version, the mask, the three
    amounts and every policy constant, one word each. Checks the binding first. */
CanonicalBytes encodeControlResponsePolicy (const ControlResponse& response);

/** The plan's sections' intensities over [start, end) in thousandths, weighted by how much
    of each section window lies inside; 0 when no section does. */
uint16_t sectionIntensityPermille (const SongPlan& plan, int64_t start, int64_t end);

} // namespace quellmarks::live
