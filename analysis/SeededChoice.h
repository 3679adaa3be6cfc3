#pragma once

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace quellmarks::live
{
struct GenerationRequest;

/** The one bounded random choice of the engine: a value in [0, n), uniform over the
    residues, drawn from FNV-1a over the seed, the label, the owner and an attempt
    counter. Sampler 1 hashes under "live-choice-v1"; sampler 2 under "live-choice-v2"
    with the SplitMix64 finaliser on top.
    Throws std::invalid_argument "Unsupported sampler policy" (before any hashing) or for
    an empty range, and std::overflow_error "Sampler attempt counter exhausted". */
uint64_t seededChoice (uint64_t seed, std::string_view label, uint64_t owner, uint64_t n, int sampler);

/** The request's sampler policy (its configurationVersion) for seededChoice. Throws
    std::invalid_argument "Unsupported generation sampler configuration". */
int requireSamplerPolicy (const GenerationRequest& request);

namespace detail
{
/** The count of lowest hash values rejected so that every residue of n is equally likely. */
constexpr uint64_t rejectionThreshold (uint64_t n) noexcept
{
    return (0 - n) % n;
}

constexpr uint64_t splitMix64Finalise (uint64_t h) noexcept
{
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebull;
    h ^= h >> 31;
    return h;
}

/** The rejection loop over the hash of each attempt; n is at least 1. */
template <typename HashOfAttempt> uint64_t drawBelow (uint64_t n, HashOfAttempt&& hashOfAttempt)
{
    const auto threshold = rejectionThreshold (n);

    for (uint64_t attempt = 0;; ++attempt)
    {
        const uint64_t h = hashOfAttempt (attempt);

        if (h >= threshold)
            return h % n;

        if (attempt == std::numeric_limits<uint64_t>::max())
            throw std::overflow_error ("Sampler attempt counter exhausted");
    }
}
} // namespace detail

} // namespace quellmarks::live
