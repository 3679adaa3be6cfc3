/*
 * Builds seeds and fingerprints by chaining FNV-1a appends from the offset basis. A length-framed
 * domain string goes first, then each field least significant byte first, so another domain or
 * another field order gives an unrelated hash.
 */
#include "Fingerprints.h"

#include "Fnv1a.h"

#include <stdexcept>

namespace quellmarks::live
{

uint64_t deriveSeed (uint64_t value, uint32_t seedPolicy)
{
    if (seedPolicy != 1)
        throw std::invalid_argument ("Unsupported seed policy");

    return fnvAppendU64 (fnvAppendString (fnvOffsetBasis(), "live-seed-v1"), value);
}

uint64_t fingerprintBytes (uint64_t source, uint32_t version, std::span<const uint8_t> bytes)
{
    auto hash = fnvAppendString (fnvOffsetBasis(), "live-analysis-v1");
    hash = fnvAppendU64 (hash, source);
    hash = fnvAppendU64 (hash, version);
    // The length goes in before the bytes, so where the blob ends is part of the hash.
    hash = fnvAppendU64 (hash, static_cast<uint64_t> (bytes.size()));
    return fnvAppendBytes (hash, bytes);
}

uint64_t fingerprintPcm (uint32_t sampleRate, uint16_t channels, std::span<const int32_t> samples)
{
    if (sampleRate == 0 || channels == 0 || samples.size() % channels != 0)
        throw std::invalid_argument ("Invalid PCM layout");

    auto hash = fnvAppendString (fnvOffsetBasis(), "live-pcm32-v1");
    hash = fnvAppendU64 (hash, sampleRate);
    hash = fnvAppendU64 (hash, channels);
    hash = fnvAppendU64 (hash, static_cast<uint64_t> (samples.size() / channels));

    for (const auto sample : samples)
    {
        // The two's-complement bits, written low byte first, as a 4-byte little-endian dump would
        // hold them.
        const auto bits = static_cast<uint32_t> (sample);

        for (int i = 0; i < 4; ++i)
            hash = fnvAppendByte (hash, static_cast<uint8_t> (bits >> (8 * i)));
    }

    return hash;
}

} // namespace quellmarks::live
