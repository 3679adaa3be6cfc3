#pragma once

#include "analysis/ControlValues.h"
#include "analysis/SectionRecord.h"
#include "oneshot/GenreProfile.h"
#include "oneshot/PatternRecords.h"

#include <juce_core/juce_core.h>

#include <cstdint>

/** The last two steps of the one-shot bar generator, always in this order. Both keep the
    hits' order and vary only through hashes of the bar's inputs. Pure; any thread. */
namespace quellmarks::live::oneshot
{

/** Applies SPACE, FILL STYLE and TIMING and the profile's accent: drops placeholders, empties
    break bars down to their late snares, thins percussion, locks kicks and drops ghost
    snares at the highest TIMING, scales velocities and softens cymbals in outros. label is
    the bar's normalised section label. */
HitList shapeBarHits (const HitList& hits, const juce::String& label, const GenreProfile& profile,
                      const ControlValues& controls);

/** The velocity accent of a bar: successive bars of four get -a, -b, +b, +a, growing with
    weight 6 (-2, -1, +1, +2 at 0.55). */
int32_t barAccent (int32_t bar, const GenreProfile& profile);

/** A small reproducible offset of every step (within 0..15.95) and velocity (within its
    loudness band: 20..40, 70..95 or 100..115), with the bar's accent; lengths within 1..3. */
HitList humanizeHits (const HitList& hits, const SectionRecord& section, int32_t bar, const GenreProfile& profile);

} // namespace quellmarks::live::oneshot
