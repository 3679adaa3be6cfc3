/*
 * Draws reproducible bounded choices. seededChoice hashes a sampler-specific domain string, the
 * seed, a label and an owner with FNV-1a. It then lets drawBelow append an attempt counter until
 * the hash clears the rejection threshold. requireSamplerPolicy turns a request's configuration
 * version into the sampler number that seededChoice accepts.
 */
#include "SeededChoice.h"

#include "Fnv1a.h"
#include "GenerationRequest.h"

#include <stdexcept>

namespace quellmarks::live
{

uint64_t seededChoice (uint64_t seed, std::string_view label, uint64_t owner, uint64_t n, int sampler)
{
    if (sampler != 1 && sampler != 2)
        throw std::invalid_argument ("Unsupported sampler policy");

    if (n == 0)
        throw std::invalid_argument ("Seeded choice needs a non-empty range");

    // Everything before the attempt counter is the same for every attempt.
    auto prefix = fnvAppendString (fnvOffsetBasis(), sampler == 1 ? "live-choice-v1" : "live-choice-v2");
    prefix = fnvAppendU64 (prefix, seed);
    prefix = fnvAppendString (prefix, label);
    prefix = fnvAppendU64 (prefix, owner);

    return detail::drawBelow (n,
                              [prefix, sampler] (uint64_t attempt)
                              {
                                  const auto h = fnvAppendU64 (prefix, attempt);
                                  // Sampler 2 passes the FNV output through the SplitMix64
                                  // finaliser before the rejection test; sampler 1 tests the raw
                                  // hash.
                                  return sampler == 2 ? detail::splitMix64Finalise (h) : h;
                              });
}

int requireSamplerPolicy (const GenerationRequest& request)
{
    if (request.configurationVersion != 1 && request.configurationVersion != 2)
        throw std::invalid_argument ("Unsupported generation sampler configuration");

    return static_cast<int> (request.configurationVersion);
}

} // namespace quellmarks::live
