#pragma once

#include "oneshot/PatternRecords.h"

/** Recognising, scoring and collapsing the fill hits of one bar: shared by the bar
    generator and the arrangement passes. Pure; the one-shot job's thread. */
namespace quellmarks::live::oneshot
{

/** Toms and percussion from step 8, snares off the half steps 4, 8 and 12, and soft closed
    hats from step 14; the name is compared lower-cased. */
bool isFillHit (const DrumHit& hit);

/** isFillHit with toms and percussion taken from half step 8 (a tom at 7.75 counts): what
    the bar before a break or outro loses. */
bool isBreakLeadInHit (const DrumHit& hit);

/** 0.0, 0.15, 0.35, 0.6 or 1.0 by the number of fill hits, their lanes and their lateness. */
float fillScore (const HitList& hits);

/** Removes every fill hit, keeping the other hits' order, and then appends one soft pickup
    made from the first fill hit when a pickup is allowed and the fatigue is below 0.85. */
void collapseFills (HitList& hits, float fatigue, bool allowPickup);

} // namespace quellmarks::live::oneshot
