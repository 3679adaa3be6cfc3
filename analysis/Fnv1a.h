#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

/** The FNV-1a hashes of the whole system: 64 bits for every key, seed and fingerprint of
    the engine, 32 bits for the section signatures and the one-shot generator's texts.
    Pure; any thread. */
namespace quellmarks::live
{

inline constexpr uint64_t fnvPrime64 = 0x100000001b3ull;
inline constexpr uint32_t fnvOffsetBasis32 = 0x811c9dc5u;
inline constexpr uint32_t fnvPrime32 = 0x01000193u;

constexpr uint64_t fnvOffsetBasis() noexcept
{
    return 0xcbf29ce484222325ull;
}

constexpr uint64_t fnvAppendByte (uint64_t hash, uint8_t byte) noexcept
{
    return (hash ^ byte) * fnvPrime64;
}

constexpr uint64_t fnvAppendBytes (uint64_t hash, std::span<const uint8_t> bytes) noexcept
{
    for (const auto byte : bytes)
        hash = fnvAppendByte (hash, byte);

    return hash;
}

/** Least significant byte first, as the canonical encoders write it. */
constexpr uint64_t fnvAppendU64 (uint64_t hash, uint64_t value) noexcept
{
    for (int i = 0; i < 8; ++i)
        hash = fnvAppendByte (hash, static_cast<uint8_t> (value >> (8 * i)));

    return hash;
}

/** The length as an unsigned 64-bit value, then the characters: the framing of policy
    identifiers and labels. */
constexpr uint64_t fnvAppendString (uint64_t hash, std::string_view text) noexcept
{
    hash = fnvAppendU64 (hash, static_cast<uint64_t> (text.size()));

    for (const auto c : text)
        hash = fnvAppendByte (hash, static_cast<uint8_t> (c));

    return hash;
}

constexpr uint64_t fnv1a64 (std::span<const uint8_t> bytes) noexcept
{
    return fnvAppendBytes (fnvOffsetBasis(), bytes);
}

constexpr uint32_t fnv1a32 (std::string_view text) noexcept
{
    auto hash = fnvOffsetBasis32;

    for (const auto c : text)
        hash = (hash ^ static_cast<uint8_t> (c)) * fnvPrime32;

    return hash;
}

} // namespace quellmarks::live
