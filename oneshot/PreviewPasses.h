#pragma once

#include "analysis/BarDescriptors.h"
#include "oneshot/ArrangementPasses.h"

#include <vector>

/** The Preview engine's passes after the Stable ones: the bars reworked with what the
    analysis measured for each of them. A bar without a descriptor is left alone; an empty
    bar or descriptor list changes nothing. The one-shot job's thread. */
namespace quellmarks::live::oneshot
{

/** A kick at a half step within 0..15.5, or a snare on the half steps 4, 8 or 12; the name
    compared lower-cased. */
bool isCoreHit (const DrumHit& hit);

/** By step; hits within 0.05 of their neighbour, chained, by instrument name. Stable, so
    the order is defined even where steps chain. */
void sortByHitOrder (HitList& hits);

/** Keeps, shrinks, restores or adds each bar's fills, softens hats and fills in spacious or
    falling bars, and places crashes on section starts. */
void refineFillsAndCrashes (BarList& bars, const std::vector<BarDescriptor>& descriptors);

/** Gives the bars of long verse and drop sections the kick and backbeat of their first
    confident reference bar. */
void alignRepeatedBars (BarList& bars, const std::vector<BarDescriptor>& descriptors);

/** Empties the bars of runs that the descriptors show to be quiet, until the music is
    clearly back. */
void silenceQuietRuns (BarList& bars, const std::vector<BarDescriptor>& descriptors);

/** The three passes in their order. */
void runPreviewPasses (BarList& bars, const std::vector<BarDescriptor>& descriptors);

} // namespace quellmarks::live::oneshot
