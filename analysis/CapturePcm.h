#pragma once

#include <cstdint>
#include <vector>

namespace quellmarks::live
{

/** The canonical decoded audio of one capture: every sample left-justified in 32 bits
    (full scale is +-2^31 whatever the source depth), interleaved frame by frame, so the
    sample of channel c in frame f is at f * channels + c. Read-only once decoded. */
struct CapturePcm
{
    uint32_t sampleRate = 0;
    uint32_t sourceBits = 0; // 16, 24 or 32
    uint16_t channels = 0;   // 1..64
    uint64_t frames = 0;
    uint64_t dataHash = 0; // fingerprintPcm (sampleRate, channels, samples)
    std::vector<int32_t> samples;

    friend bool operator== (const CapturePcm&, const CapturePcm&) = default;
};

} // namespace quellmarks::live
