#pragma once

#include "SongPlan.h"
#include "analysis/TimeRange.h"

#include <cstdint>
#include <span>

/** The rules by which the whole-song planner lays out a plan, shared with the validator,
    which re-derives each of them from a finished plan: section windows from source bars,
    the dense hi-hat treatment, motif reuse, groove backbones, phrase slots and the bar
    detail owners. Pure; the capture worker's thread. */
namespace quellmarks::live
{

/** [min (end, startBar bars), min (endBar bars, end, analysis duration)); empty when the
    section lies past either end. */
TimeRange sourceSectionWindow (int32_t startBar, int32_t endBar, int64_t musicalEnd, int64_t analysisDuration);

/** Finite and within [0, 1]. */
bool isHeuristicScore (float value);

/** Confident, energetic sections of a measured structure get the optional hi-hat detail. */
bool isDenseHatSection (float intensity, float confidence, bool structureFallback);

/** Cluster hints relate sections only for an untyped analysis or one that declares its
    clusters to be similarity hints. */
bool allowsClusterReuse (const SongPlan& plan);

enum class SectionRelation : uint8_t
{
    none,
    sameType,
    clusterHint
};

struct RelatedSection
{
    const PlannedSection* section = nullptr;
    SectionRelation relation = SectionRelation::none;
};

/** The first earlier row that the row repeats: the same non-empty type, or (when allowed)
    equal cluster hints with both confidences at least .5 and intensities at most .25
    apart. The type wins over the cluster on the same row. */
RelatedSection firstRelatedSection (std::span<const PlannedSection> earlier, const PlannedSection& row,
                                    bool clusterReuse);

/** A fallback structure, or a member section below .5 confidence. */
bool isUncertainGroup (const SongPlan& plan, uint64_t groupId);

/** The motif identity's choice between the style's two templates. Refuses what the motif
    keys refuse and a sampler other than 1 or 2. */
uint32_t mainBackbone (const SongPlan& plan);

/** The main backbone for group 1 and uncertain groups, else the group owner's own choice.
    Refuses as mainBackbone does, and a group without sections under separated identity. */
uint32_t groupBackbone (const SongPlan& plan, uint64_t groupId);

/** One phrase slot from a start inside a section: four host bars from the bar that holds
    the start, eight in a dense section with room for all of them, cut at the section end. */
struct PhraseSlot
{
    int64_t barStart = 0;
    uint8_t bars = 4;
    int64_t end = 0;
};

PhraseSlot phraseSlotAt (int64_t start, int64_t sectionEnd, int64_t gridPhase, bool denseHat);

/** The host-grid bar at origin over [0, musicalEnd): its detail belongs to the first phrase
    it touches, and it may carry the optional hi-hat only when it lies whole inside a phrase
    of a dense section and away from planned silence. */
PlannedBar plannedBarAt (const SongPlan& plan, int64_t origin, uint64_t id);

/** Cuts every section into phrase slots, in section order, ids from the next free one. */
void planPhrases (SongPlan& plan);

/** Lays the host-grid bars over [0, musicalEnd) after the phrases are cut. */
void planBars (SongPlan& plan);

} // namespace quellmarks::live
