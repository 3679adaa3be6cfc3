#pragma once

#include "CanonicalBytes.h"
#include "GenerationRequest.h"

#include <cstdint>
#include <string_view>

/** The identity and variation keys of a generation request, the motif keys, the two
    binding trailers and the owner keys of sections, phrases and transitions. Every field
    hashed here is widened to 8 little-endian bytes. Pure; any thread. */
namespace quellmarks::live
{

struct RequestKeys
{
    uint64_t identity = 0;
    uint64_t variation = 0;

    friend bool operator== (const RequestKeys&, const RequestKeys&) = default;
};

/** Refuses with std::invalid_argument a key policy outside 1..5, and policy fingerprints
    the key policy does not admit or that it requires but finds zero. */
void checkKeyPolicyGates (const GenerationRequest& request);

/** Refuses a request whose policy fingerprints its key policy does not admit, and every
    refusal of the two trailers, with std::invalid_argument. The variant enters only the
    variation key. */
RequestKeys computeRequestKeys (const GenerationRequest& request);

/** Under separated identity, keys that depend only on the capture's base seed, the
    style, the sampler and the variant; otherwise the request keys. */
RequestKeys computeMotifKeys (const GenerationRequest& request);

/** Empty under the legacy identity policy, else the 79 bytes of "live-musical-binding-v1". */
CanonicalBytes musicalBindingTrailer (const GenerationRequest& request);

/** Empty under the legacy analysis policy, else the 87 bytes of
    "live-analysis-policy-binding-v1" ending in the typed metadata fingerprint. */
CanonicalBytes analysisPolicyBindingTrailer (const GenerationRequest& request);

uint64_t sectionOwnerKey (int32_t sourceIndex, int32_t startBar, std::string_view type);

/** barStart is the start of the grid bar in which the phrase starts. */
uint64_t phraseOwnerKey (uint64_t sectionOwner, uint64_t barStart);

uint64_t transitionOwnerKey (uint64_t sourceOwner, uint64_t targetOwner, uint64_t boundary);

} // namespace quellmarks::live
