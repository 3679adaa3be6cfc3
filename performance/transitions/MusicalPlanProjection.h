#pragma once

#include "TransitionPlan.h"
#include "analysis/CanonicalBytes.h"

#include <cstdint>

/** The musical plan projection: the canonical bytes of everything in a finished transition
    plan that decides the music, with plan rows named by their owner keys rather than their
    list positions, so that two runs planning the same music agree even when their lists are
    numbered differently. The plan report prints it. Pure; the capture worker's thread. */
namespace quellmarks::live
{

struct MusicalPlanProjection
{
    CanonicalBytes bytes;
    uint64_t hash = 0; // plain FNV-1a 64 of the bytes

    friend bool operator== (const MusicalPlanProjection&, const MusicalPlanProjection&) = default;
};

/** Throws std::invalid_argument "Projection requires separated identity" unless the plan's
    own request head has identity policy 1, then with the first text of the frozen-plan check,
    and passes on the refusals of the owner keys and the encoders. */
MusicalPlanProjection encodeMusicalPlanProjection (const TransitionPlan& plan);

namespace detail
{
/** The projection of a plan whatever its identity policy and whether or not it is the frozen
    plan of its inputs. */
MusicalPlanProjection buildMusicalPlanProjection (const TransitionPlan& plan);
} // namespace detail

} // namespace quellmarks::live
