/*
 * Checks that a control response is one the engine can bind, encodes it together with every
 * response-rule constant as canonical bytes, and averages the plan's section intensities over a
 * time range. The encoder runs the check before writing anything, so a rejected response throws
 * and no bytes are produced. The intensity average is kept in integer thousandths, so it comes out
 * the same on every run.
 */
#include "ControlResponsePolicy.h"

#include "SongPlan.h"
#include "analysis/RequireOrThrow.h"

#include <algorithm>
#include <cmath>

namespace quellmarks::live
{

namespace
{
// An amount passes when it is at most full scale and either its bit is set or it sits at neutral.
// For example, with mask 1 (space only), a rise of 500 passes and a rise of 600 fails.
bool isBound (uint8_t mask, uint8_t bit, uint16_t amount)
{
    return amount <= controlResponsePolicy::fullScale &&
           ((mask & bit) != 0 || amount == controlResponsePolicy::neutral);
}

/** Clamped to 0..1 first; a NaN counts as 0. */
uint64_t intensityPermille (float intensity)
{
    // Comparisons with NaN are false, so a NaN takes the 0 branch; anything above 1 is capped at
    // 1.
    const auto unit = intensity > 0.0f ? (intensity < 1.0f ? intensity : 1.0f) : 0.0f;
    // Rounds half up to whole thousandths; an intensity of 0.75 gives 750.
    return static_cast<uint64_t> (std::floor (static_cast<double> (unit) * 1000.0 + 0.5));
}
} // namespace

void checkControlResponseBinding (const ControlResponse& r)
{
    // A mask above 7 carries bits no response knows, so it fails even when every amount is
    // neutral.
    requireOrThrow (r.mask <= controlResponseBit::all && isBound (r.mask, controlResponseBit::space, r.space) &&
                        isBound (r.mask, controlResponseBit::rise, r.rise) &&
                        isBound (r.mask, controlResponseBit::impact, r.impact),
                    "Unknown/unbound beta008 control response");
}

CanonicalBytes encodeControlResponsePolicy (const ControlResponse& r)
{
    checkControlResponseBinding (r);

    // Mask 0 has already passed the check, so all three amounts are neutral and there is nothing
    // to bind.
    if (r.mask == 0)
        return {};

    namespace p = controlResponsePolicy;
    const auto& offsets = p::breakOffsets;
    const auto& impact = p::impactRoleFactors;

    auto bytes = beginCanonicalBytes ("live-control-response-v1");
    // The leading 1 is a version word, ahead of the mask and the three amounts.
    appendWords (bytes, {1, r.mask, r.space, r.rise, r.impact});
    appendWords (bytes, {p::neutral,
                         p::fullScale,
                         p::periodBars,
                         p::breakBase,
                         p::breakIntensityWeight,
                         offsets[0],
                         offsets[1],
                         offsets[2],
                         offsets[3],
                         p::breakIntensityCeiling,
                         p::releaseBase,
                         p::releaseIntensityWeight,
                         p::holdPercentBase,
                         p::holdSlopeNumerator,
                         p::holdSlopeDivisor,
                         p::holdMinimumFullRms,
                         impact[0],
                         impact[1],
                         impact[2],
                         impact[3],
                         impact[4],
                         impact[5],
                         p::impactBase,
                         p::impactIntensityWeight});
    return bytes;
}

uint16_t sectionIntensityPermille (const SongPlan& plan, int64_t start, int64_t end)
{
    uint64_t weighted = 0;
    uint64_t total = 0;

    for (const auto& section : plan.sections)
    {
        // The section window is clipped to [start, end); a section that only touches the range or
        // lies outside it gives zero or less and adds nothing.
        const auto overlap = std::min (section.window.end, end) - std::max (section.window.start, start);

        if (overlap <= 0)
            continue;

        const auto weight = static_cast<uint64_t> (overlap);
        weighted += intensityPermille (section.intensity) * weight;
        total += weight;
    }

    // An empty range, or one that no section overlaps, returns 0 and avoids dividing by zero.
    if (total == 0)
        return 0;

    // Rounded to the nearest thousandth. For example, 200 over 3 units and 800 over 1 unit give
    // (1400 + 2) / 4 = 350.
    return static_cast<uint16_t> ((weighted + total / 2) / total);
}

} // namespace quellmarks::live
