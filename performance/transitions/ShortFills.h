#pragma once

#include "analysis/AnalysisMetadata.h"
#include "performance/transitions/TransitionPlan.h"

#include <array>
#include <cstdint>
#include <vector>

/** What every fill planner and the fill materialiser share: the three note patterns a
    planned fill may take with their basis velocities, and the gates that say whether the
    analysis may claim a fill at all. The vocabulary is built once on first use (safe
    against concurrent first calls) and read-only afterwards; the gates keep no state. */
namespace quellmarks::live
{

struct ShortFillHit
{
    uint8_t instrument = 0;
    int64_t offset = 0; // from the fill start
    uint8_t role = 0;

    friend bool operator== (const ShortFillHit&, const ShortFillHit&) = default;
};

struct ShortFillFamily
{
    int64_t length = 0;
    std::vector<ShortFillHit> hits; // in offset order

    friend bool operator== (const ShortFillFamily&, const ShortFillFamily&) = default;
};

inline constexpr std::size_t shortFillFamilyCount = 3;

/** Indexed by family: one beat of two snares, two beats of four snares, two beats of two
    snares falling to the high and the floor tom. Every hit plays the main role. */
const std::array<ShortFillFamily, shortFillFamilyCount>& shortTransitionVocabulary();

/** The basis velocity of a fill note or a landing crash. Throws std::invalid_argument
    "instrument/role outside short transition vocabulary" for any other pair. */
uint8_t shortFillVelocity (uint8_t instrumentCode, uint8_t role);

/** Refuses every fill when the typed analysis metadata report a doubtful capture or
    contradict themselves; a passing near-full-scale peak carries the peak-only exemption. */
QualityGate typedQualityBlockReason (const AnalysisMetadata& metadata);

/** The rule that keeps the analysis behind a plan from claiming a fill, first match wins. */
enum class ClaimBlock : uint8_t
{
    none,
    unknownGrid, // a capture-relative grid or a fallback structure
    fallbackTempoOrMeter,
    typedQuality
};

struct FillClaim
{
    ClaimBlock block = ClaimBlock::none;
    QualityGate gate; // the blocking reason, or the peak-only exemption when nothing blocks
};

/** Untyped analyses pass without an exemption. */
FillClaim fillClaimOf (const SongPlan& plan);

/** The gate of fillClaimOf. */
QualityGate fallbackClaimReason (const SongPlan& plan);

} // namespace quellmarks::live
