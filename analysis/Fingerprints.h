#pragma once

#include <cstdint>
#include <span>

/** Seeds and fingerprints: FNV-1a 64 over a framed policy identifier and the fields.
    Pure; any thread (the capture worker in this system). */
namespace quellmarks::live
{

/** The base seed of a capture. Throws std::invalid_argument "Unsupported seed policy"
    for any policy but 1 ("live-seed-v1"). */
uint64_t deriveSeed (uint64_t value, uint32_t seedPolicy);

/** The fingerprint of a canonical blob under the one domain "live-analysis-v1". */
uint64_t fingerprintBytes (uint64_t source, uint32_t version, std::span<const uint8_t> bytes);

/** The fingerprint of decoded PCM ("live-pcm32-v1"), hashed in place. Throws
    std::invalid_argument "Invalid PCM layout" for a zero rate or channel count, or a
    sample count that is not whole frames. */
uint64_t fingerprintPcm (uint32_t sampleRate, uint16_t channels, std::span<const int32_t> samples);

} // namespace quellmarks::live
