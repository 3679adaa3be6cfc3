#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quellmarks::live
{

/** Provenance codes of a capture's timing values, as the track model reads them. */
enum CaptureOrigin : uint8_t
{
    originUnknown = 0,
    originProvided = 1,
    originFixture = 2,
    originFallback = 3,
    originHostFirstSample = 4
};

/** The host's timing at a capture's first stored sample: tempo in milli-BPM, positions in
    micro-quarter-notes, each with where it came from. */
struct CaptureContext
{
    std::optional<uint32_t> milliBpm;
    std::optional<std::pair<uint8_t, uint8_t>> meter; // only 4/4 is ever stored
    std::optional<int64_t> firstSamplePpq;
    std::optional<int64_t> lastBarStartPpq;
    std::vector<uint8_t> betaCaptureProvenance;
    uint8_t tempoOrigin = originFallback;
    uint8_t meterOrigin = originFallback;
    uint8_t alignmentOrigin = originUnknown;
};

} // namespace quellmarks::live
