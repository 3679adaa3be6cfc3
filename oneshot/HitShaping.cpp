/*
 * Shapes and humanizes the hits of one bar. shapeBarHits filters and rescales hits by the SPACE,
 * FILL STYLE and TIMING controls, each mapped to 0..1, and by profile weights. humanizeHits then
 * shifts steps and velocities using hashes of the section, bar, genre and hit index, so the same
 * inputs always give the same bar. Percussion thinning hashes the hit's index, so inserting a hit
 * earlier in the list can change which later percussion hits survive.
 */
#include "HitShaping.h"

#include "oneshot/ControlUnit.h"
#include "oneshot/SeedTexts.h"

#include <algorithm>
#include <cmath>

namespace quellmarks::live::oneshot
{
namespace
{
bool isPercussion (const juce::String& instrument)
{
    return instrument == lane::perc1 || instrument == lane::perc2;
}

bool isCymbal (const juce::String& instrument)
{
    return instrument == lane::closedHat || instrument == lane::openHat || instrument == lane::ride ||
           instrument == lane::crash;
}

/** At the highest TIMING a kick stays only on the grid: every beat for a four-on-the-floor
    profile, else beats 1 and 3. */
bool isLockedKickStep (float step, bool fourOnTheFloor)
{
    // Rounded to hundredths so that a step a float error away from a beat still locks: 3.999
    // becomes 4.0.
    const auto r = std::roundf (step * 100.0f) / 100.0f;

    if (r == 0.0f || r == 8.0f)
        return true;

    return fourOnTheFloor && (r == 4.0f || r == 12.0f);
}
} // namespace

HitList shapeBarHits (const HitList& hits, const juce::String& label, const GenreProfile& profile,
                      const ControlValues& controls)
{
    const auto b = controlToUnit (controls[spaceControl]);
    const auto c = controlToUnit (controls[fillStyleControl]);
    const auto s = controlToUnit (controls[timingControl]);

    // For edm (weight 8 = 0.62, weight 3 = 0.70) at FILL STYLE 0.5 this is 0.22 + 0.273 + 0.098 +
    // 0.1, about 0.69. The limit is then 690, and a percussion hit stays only when its hash mod
    // 1000 is at most 690.
    const auto percussionDensity =
        std::clamp (0.22f + 0.44f * profile.weight (8) + 0.14f * profile.weight (3) + 0.2f * c, 0.0f, 1.0f);
    const auto densityLimit = static_cast<uint32_t> (percussionDensity * 1000.0f);
    // This is 0.88 at weight 6 = 0.5, and about 0.912 at techno's 0.68, so most hits come out
    // slightly softer.
    const auto accentScale = 0.88f + 0.18f * (profile.weight (6) - 0.5f);
    const bool breakEmptied = label == "break" && b >= 0.5f;

    HitList shaped;

    for (size_t i = 0; i < hits.size(); ++i)
    {
        auto hit = hits[i];
        const auto& name = hit.instrument;

        // Hits with an empty name are placeholders, such as crashFigure's, and are dropped before
        // any other test.
        if (name.isEmpty())
            continue;

        if (breakEmptied && !(name == lane::snare && hit.step >= 14.0f))
            continue;

        if (isPercussion (name))
        {
            // A FILL STYLE at or below 0.08 removes all percussion.
            if (c <= 0.08f)
                continue;

            const auto h = textHash (profile.genre + "|" + label + "|" + juce::String (i));

            if (h % 1000u > densityLimit)
                continue;

            // Percussion runs from 0.62 times its velocity at FILL STYLE 0 to 1.2 times at 1, and
            // then takes the general accent scale below as well.
            hit.velocity = roundedVelocity (static_cast<float> (hit.velocity) * (0.62f + 0.58f * c), 20, 115);
        }

        // A weight 1 of 0.82 or more counts as four-on-the-floor, which here covers house, techno
        // and bigroom.
        if (name == lane::kick && s >= 0.985f && !isLockedKickStep (hit.step, profile.weight (1) >= 0.82f))
            continue;

        // At TIMING 0.97 or above, snares under velocity 72 (the ghosts) go.
        if (name == lane::snare && s >= 0.97f && hit.velocity < 72)
            continue;

        hit.velocity = roundedVelocity (static_cast<float> (hit.velocity) * accentScale, 20, 115);

        // Outro cymbals take a further 0.75 after the accent scale: 100 becomes 88 and then 66 at
        // an accent scale of 0.88.
        if (label == "outro" && isCymbal (name))
            hit.velocity = roundedVelocity (static_cast<float> (hit.velocity) * 0.75f, 20, 115);

        shaped.push_back (std::move (hit));
    }

    return shaped;
}

int32_t barAccent (int32_t bar, const GenreProfile& profile)
{
    // The double modulo keeps negative bars in 0..3, so bar -1 gives 3.
    const auto barInFour = static_cast<float> (((bar % 4) + 4) % 4);
    // Positions are centred on 1.5 and rounding is symmetric, so the four accents of each group of
    // bars sum to zero.
    return static_cast<int32_t> (std::roundf ((barInFour - 1.5f) * (profile.weight (6) + 0.7f)));
}

HitList humanizeHits (const HitList& hits, const SectionRecord& section, int32_t bar, const GenreProfile& profile)
{
    const auto w9 = profile.weight (9);
    const auto accent = barAccent (bar, profile);
    // This is the full width of the timing jitter, 0.006 to 0.044 steps, centred on the original
    // step.
    const auto timingSpan = 0.006f + 0.038f * w9;
    // Acoustic's weight 9 of 0.58 gives round (10.96) = 11. From about 0.71 upward the spread
    // stays at the cap of 12.
    const auto velocitySpread = std::clamp (static_cast<int32_t> (std::roundf (12.0f * w9 + 4.0f)), 2, 12);
    const auto base = hitSeedText (section, bar, profile.genre, "humanize");

    HitList result;
    result.reserve (hits.size());

    for (size_t i = 0; i < hits.size(); ++i)
    {
        auto hit = hits[i];
        // One hash per hit feeds both changes: h mod 2001 sets the step offset and h / 2001 sets
        // the velocity deviation.
        const auto h = textHash (base + "|" + juce::String (i) + "|" + hit.instrument);

        const auto offset = (static_cast<float> (h % 2001u) / 2000.0f - 0.5f) * timingSpan;
        hit.step = std::clamp (hit.step + offset, 0.0f, 15.95f);

        const auto deviation =
            static_cast<int32_t> ((h / 2001u) % static_cast<uint32_t> (2 * velocitySpread + 1)) - velocitySpread;

        const auto v = hit.velocity;
        // Each hit stays in the band of its original loudness, so jitter and accent never move it
        // between soft, middle and loud. A velocity of 41..69 is pulled up into 70..95, and one of
        // 96..99 is held at 95.
        const int32_t low = v <= 40 ? 20 : (v >= 100 ? 100 : 70);
        const int32_t high = v <= 40 ? 40 : (v >= 100 ? 115 : 95);
        // Summed in 64 bits so that an extreme input velocity cannot overflow before the clamp.
        hit.velocity =
            static_cast<int32_t> (std::clamp<int64_t> (static_cast<int64_t> (v) + deviation + accent, low, high));

        hit.length = std::clamp (hit.length, 1, 3);
        result.push_back (std::move (hit));
    }

    return result;
}

} // namespace quellmarks::live::oneshot
