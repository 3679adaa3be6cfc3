/*
 * Decides which hits of a bar count as fill, scores how much fill a bar carries, and cuts a bar's
 * fills down to at most one soft pickup. isFillHit and isBreakLeadInHit share one lane test and
 * differ only in the step on which toms and percussion are judged. fillScore and collapseFills
 * both rely on isFillHit.
 */
#include "FillHits.h"

#include <algorithm>
#include <optional>

namespace quellmarks::live::oneshot
{

namespace
{
/** The fill test with the tom and percussion step given: the step itself or its half step. */
bool matchesFillLanes (const DrumHit& hit, float tomStep)
{
    const auto name = hit.instrument.toLowerCase();

    if (name == lane::tom1 || name == lane::tom2 || name == lane::perc1 || name == lane::perc2)
        return tomStep >= 8.0f;

    if (name == lane::snare)
    {
        // A snare is judged by its half step, not its raw step, so only snares whose half step is
        // off 4, 8 and 12 count as fill.
        const auto half = halfStepPosition (hit.step);
        return half != 4.0f && half != 8.0f && half != 12.0f;
    }

    // Only late, soft closed hats count: a hat at step 14 with velocity 54 is a fill, one with
    // velocity 70 is not.
    if (name == lane::closedHat)
        return hit.step >= 14.0f && hit.velocity < 55;

    // Kicks, open hats, rides, crashes and any unrecognised lane never count as fill.
    return false;
}
} // namespace

bool isFillHit (const DrumHit& hit)
{
    return matchesFillLanes (hit, hit.step);
}

bool isBreakLeadInHit (const DrumHit& hit)
{
    return matchesFillLanes (hit, halfStepPosition (hit.step));
}

float fillScore (const HitList& hits)
{
    int count = 0;
    bool anyTom = false;
    bool anyLate = false;

    for (const auto& hit : hits)
    {
        if (!isFillHit (hit))
            continue;

        ++count;
        anyTom = anyTom || hit.instrument.startsWith ("tom");
        anyLate = anyLate || hit.step >= 13.0f;
    }

    // The score rises with the count: two fill hits give 0.35 only when one is a tom, three or
    // four give 0.6 only when one falls at step 13 or later, and five or more always give 1.0.
    if (count == 0)
        return 0.0f;
    if (count == 1)
        return 0.15f;
    if (count == 2)
        return anyTom ? 0.35f : 0.15f;
    if (count <= 4)
        return anyLate ? 0.6f : 0.35f;

    return 1.0f;
}

void collapseFills (HitList& hits, float fatigue, bool allowPickup)
{
    std::optional<DrumHit> pickup;
    HitList kept;
    kept.reserve (hits.size() + 1);

    for (auto& hit : hits)
    {
        if (!isFillHit (hit))
        {
            kept.push_back (std::move (hit));
            continue;
        }

        // Only the first fill hit becomes the pickup, and later fill hits are simply dropped.
        if (!pickup)
            pickup = DrumHit{hit.instrument, std::clamp (hit.step, 14.0f, 15.5f), 1, std::clamp (hit.velocity, 28, 48)};
    }

    // The pickup goes after all the kept hits, whatever its step.
    if (allowPickup && pickup && fatigue < 0.85f)
        kept.push_back (std::move (*pickup));

    hits = std::move (kept);
}

} // namespace quellmarks::live::oneshot
