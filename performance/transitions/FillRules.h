#pragma once

#include "performance/plan/HostGrid.h"
#include "performance/plan/SongPlan.h"
#include "performance/transitions/TransitionPlan.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

/** What the fill planners share about one boundary and about the fills they keep: the
    approach and landing bars, the onset lattice, the spacing between kept fills and the
    eight-bar budget. Pure; the capture worker's thread. */
namespace quellmarks::live
{

/** Fill onsets and landings are never moved onto this lattice: a boundary off it is declined. */
inline constexpr int64_t commonLatticeStep = 3'125;

constexpr bool isOnCommonLattice (int64_t t) noexcept
{
    return t % commonLatticeStep == 0;
}

/** The bar that ends at a boundary and the bar that starts there, each null when it is
    missing or partial. */
struct BoundaryBars
{
    const PlannedBar* approach = nullptr;
    const PlannedBar* landing = nullptr;

    bool complete() const noexcept { return approach != nullptr && landing != nullptr; }
};

BoundaryBars completeBarsAt (const SongPlan& plan, int64_t boundary);

/** Whether planned silence falls into either bar; both must be present. */
bool silenceTouches (const SongPlan& plan, const BoundaryBars& bars);

/** A fill that lands on the bar: the landing, the bar's coverage and the ids of its first
    groove kick and hi-hat; every other field at its default. */
PlannedTransition fillLandingOn (const PlannedBar& landingBar);

/** Whether the candidate conflicts with a kept fill: their fill windows [fillStart,
    landing) overlap or they land less than two bars apart. One of them must give way. */
bool conflictsWithAny (const std::vector<PlannedTransition>& kept, const PlannedTransition& candidate);

//==============================================================================
// Eight-bar budgets. Two origins are in use and both are meant: the RISE phrase fills (and
// the continuity and return-v2 merges) count from the first host bar line at or after time
// 0, the musical cadence and the FILLS amount from the bar line of the bar that holds time 0.

constexpr int64_t riseWindowOrigin (int64_t gridPhase) noexcept
{
    return gridPhase != 0 ? hostBarLength - gridPhase : 0;
}

/** Also the cadence anchor. */
constexpr int64_t cadenceWindowOrigin (int64_t gridPhase) noexcept
{
    return -gridPhase;
}

inline constexpr int64_t twoBarLength = 2 * hostBarLength;
inline constexpr int64_t fourBarLength = 4 * hostBarLength;
inline constexpr int64_t eightBarLength = 8 * hostBarLength;

/** The window of a landing, counted from one bar after the origin; the quotient truncates
    toward zero, as the budgets have always counted. */
constexpr int64_t eightBarWindowOf (int64_t landing, int64_t origin) noexcept
{
    return (landing - origin - hostBarLength) / eightBarLength;
}

/** The most fills an eight-bar window keeps. */
inline constexpr size_t mostFillsPerWindow = 4;

/** The fills kept per eight-bar window. */
class EightBarBudget
{
public:
    explicit EightBarBudget (int64_t origin) noexcept : origin (origin) {}

    size_t countAt (int64_t landing) const;
    void add (int64_t landing);

private:
    int64_t origin;
    std::map<int64_t, size_t> counts;
};

/** The distance a walk keeps from the last fill it planned. */
class FillSpacing
{
public:
    explicit FillSpacing (int64_t minimum) noexcept : minimum (minimum) {}

    /** True before the first fill, and for a landing at least the minimum after the last. */
    bool admits (int64_t landing) const noexcept { return !planned || landing - last >= minimum; }

    void keep (int64_t landing) noexcept
    {
        planned = true;
        last = landing;
    }

private:
    int64_t minimum;
    bool planned = false;
    int64_t last = 0;
};

} // namespace quellmarks::live
