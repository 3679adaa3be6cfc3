#pragma once

#include "oneshot/PatternRecords.h"

#include <cstdint>
#include <map>
#include <vector>

/** The Stable engine's passes over the finished bars: they need neighbouring bars or the
    whole song. Each changes only the bars' hit lists, in place; none adds or removes bars
    or sorts a hit list. The one-shot job's thread. */
namespace quellmarks::live::oneshot
{

using BarList = std::vector<LegacyBarRecord>;

bool isFirstBarOfSection (const LegacyBarRecord& bar) noexcept;
bool isLastBarOfSection (const LegacyBarRecord& bar) noexcept;

/** Bars by their index; of several with one index the first in list order. */
class BarLookup
{
public:
    explicit BarLookup (BarList& bars);

    /** The bar with this index, or null. */
    LegacyBarRecord* find (int64_t index) const;

private:
    std::map<int64_t, LegacyBarRecord*> byIndex;
};

/** "tom_1", "tom_2", "perc_1" or "perc_2", compared lower-cased. */
bool isTomOrPercussion (const DrumHit& hit);

/** Removes the closed hats within 0.05 of the downbeat, where a crash goes. */
void removeDownbeatClosedHats (HitList& hits);

/** Later statements of a verse, drop or other repeating label copy the first statement bar
    by bar; the first bar of each gets a small variation. */
void repeatSectionGrooves (BarList& bars);

/** The bar before a break or outro loses its lead-in hits; letters A and C end it with a
    snare at step 14. */
void filterBreakOutroHits (BarList& bars);

/** Rations fills over the song with a decaying fatigue; a quiet build ends on a snare. */
void applyFillBudget (BarList& bars);

/** A build's last bar opens a gap before a much louder drop. */
void addPreDropGap (BarList& bars);

/** A drop after a break starts with a kick and, when it has none, a backbeat and hats. */
void reinforceDrops (BarList& bars);

/** Crashes survive on strong drop starts and, eight bars apart, on marked bars. */
void limitSectionCrashes (BarList& bars);

/** The six passes in their order. */
void runStablePasses (BarList& bars);

} // namespace quellmarks::live::oneshot
