/*
 * Implements the layout rules that the planner and the validator share: clamped section windows,
 * score checks, section relations, groove backbone choices, and the cutting of sections into
 * phrases and bars. Each backbone is a seeded two-way draw keyed by the request's motif identity
 * and an owner key, then offset by style. planPhrases must run before planBars, because each bar
 * looks up the phrase that owns its detail. Both append to the plan's lists and number new rows
 * from the list's current size plus one.
 */
#include "PlanRules.h"

#include "HostGrid.h"
#include "analysis/PolicyKeys.h"
#include "analysis/SeededChoice.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quellmarks::live
{

namespace
{
// Each style has two templates, so the seeded draw is 0 or 1 before styleTemplate offsets it.
constexpr uint64_t backbonesPerStyle = 2;
constexpr int64_t longSlotBars = 8;
constexpr int64_t shortSlotBars = 4;

/** Style 0 plays templates 0 and 1, style 1 templates 2 and 3. */
uint32_t styleTemplate (const SongPlan& plan, uint64_t choice)
{
    // Any nonzero style counts as the second style: choice 1 under style 1 gives template 3.
    return static_cast<uint32_t> (choice) + (plan.request.style != 0 ? 2u : 0u);
}

/** The motif keys refuse first, then the sampler. */
uint32_t backboneChoice (const SongPlan& plan, std::string_view label, uint64_t owner)
{
    const auto identity = computeMotifKeys (plan.request).identity;
    const auto sampler = requireSamplerPolicy (plan.request);
    return styleTemplate (plan, seededChoice (identity, label, owner, backbonesPerStyle, sampler));
}

bool sharesCluster (const PlannedSection& a, const PlannedSection& b)
{
    // A missing hint on either row never matches, and the intensity gap of exactly 0.25 still
    // counts as shared.
    return a.cluster.has_value() && b.cluster.has_value() && *a.cluster == *b.cluster && a.confidence >= 0.5f &&
           b.confidence >= 0.5f && std::fabs (a.intensity - b.intensity) <= 0.25f;
}
} // namespace

TimeRange sourceSectionWindow (int32_t startBar, int32_t endBar, int64_t musicalEnd, int64_t analysisDuration)
{
    return {std::min (musicalEnd, int64_t{startBar} * hostBarLength),
            std::min ({int64_t{endBar} * hostBarLength, musicalEnd, analysisDuration})};
}

bool isHeuristicScore (float value)
{
    // NaN and infinities fail isfinite; both ends of [0, 1] pass.
    return std::isfinite (value) && value >= 0.0f && value <= 1.0f;
}

bool isDenseHatSection (float intensity, float confidence, bool structureFallback)
{
    return intensity >= 0.6f && confidence >= 0.5f && !structureFallback;
}

bool allowsClusterReuse (const SongPlan& plan)
{
    return plan.request.analysisPolicy == 0 || plan.analysisMetadata.clusterSemantics == 2;
}

RelatedSection firstRelatedSection (std::span<const PlannedSection> earlier, const PlannedSection& row,
                                    bool clusterReuse)
{
    for (const auto& s : earlier)
    {
        // An empty type never matches, so untyped rows can relate only through cluster hints.
        if (!row.type.empty() && row.type == s.type)
            return {&s, SectionRelation::sameType};

        if (clusterReuse && sharesCluster (row, s))
            return {&s, SectionRelation::clusterHint};
    }

    // Default: no section, relation none.
    return {};
}

bool isUncertainGroup (const SongPlan& plan, uint64_t groupId)
{
    // A fallback structure makes every group uncertain, whatever its id; a group with no member
    // sections is not uncertain under a measured structure.
    return plan.structureFallback ||
           std::any_of (plan.sections.begin(), plan.sections.end(),
                        [groupId] (const PlannedSection& s) { return s.group == groupId && s.confidence < 0.5f; });
}

uint32_t mainBackbone (const SongPlan& plan)
{
    return backboneChoice (plan, "live-master-backbone-v1", 0);
}

uint32_t groupBackbone (const SongPlan& plan, uint64_t groupId)
{
    // Group 1 always reuses the main groove, so groupOwner and its refusal are reached only for
    // other, certain groups.
    if (groupId == 1 || isUncertainGroup (plan, groupId))
        return plan.mainGrooveId;

    return backboneChoice (plan, "live-group-backbone-v1", plan.groupOwner (groupId));
}

PhraseSlot phraseSlotAt (int64_t start, int64_t sectionEnd, int64_t gridPhase, bool denseHat)
{
    PhraseSlot slot;
    slot.barStart = hostBarStart (start, gridPhase);
    // Room is measured from the bar line, not from start, so a slot starting mid-bar can still get
    // eight bars.
    const bool roomForLong = sectionEnd >= slot.barStart + longSlotBars * hostBarLength;
    slot.bars = static_cast<uint8_t> (denseHat && roomForLong ? longSlotBars : shortSlotBars);
    // The end is clipped to the section, so a short final slot keeps its target bar count but
    // covers less.
    slot.end = std::min (sectionEnd, slot.barStart + slot.bars * hostBarLength);
    return slot;
}

PlannedBar plannedBarAt (const SongPlan& plan, int64_t origin, uint64_t id)
{
    PlannedBar bar;
    bar.id = id;
    bar.origin = origin;
    // Coverage is the bar clipped to [0, musicalEnd); any clipping marks it partial, as for a
    // first bar with a negative origin.
    bar.coverage = {std::max<int64_t> (origin, 0), std::min (origin + hostBarLength, plan.musicalEnd)};
    bar.partial = bar.coverage != TimeRange{origin, origin + hostBarLength};

    // Phrases are in time order, so the earliest phrase the covered part touches owns the detail.
    const auto owner =
        std::find_if (plan.phrases.begin(), plan.phrases.end(),
                      [&bar] (const PlannedPhrase& p) { return rangesOverlap (bar.coverage, p.window); });

    if (owner == plan.phrases.end())
        return bar;

    bar.detailPhrase = owner->id;
    const auto* section = plan.sectionWithId (owner->section);
    // Tested against the unclipped bar, so a bar cut at either end of a phrase gets no optional
    // hat.
    const bool wholeInside = origin >= owner->window.start && owner->window.end >= origin + hostBarLength;
    bar.allowOptionalHat =
        !bar.partial && section != nullptr && section->denseHat && wholeInside && !plan.silenceOverlaps (bar.coverage);
    return bar;
}

void planPhrases (SongPlan& plan)
{
    for (const auto& row : plan.sections)
    {
        for (auto start = row.window.start; start < row.window.end;)
        {
            const auto slot = phraseSlotAt (start, row.window.end, plan.gridPhase, row.denseHat);

            PlannedPhrase phrase;
            // Ids start at 1 on an empty list and continue after any phrases already present.
            phrase.id = plan.phrases.size() + 1;
            phrase.section = row.id;
            phrase.group = row.group;
            phrase.window = {start, slot.end};
            phrase.targetBars = slot.bars;
            phrase.partialStart = start != slot.barStart;
            phrase.partialEnd = !isHostBarLine (slot.end, plan.gridPhase);
            phrase.reason = slot.bars == 8 ? "eight host-bar slots fit in this confident energetic section"
                                           : "four host-bar slots, shortened at actual section end; no padding";
            plan.phrases.push_back (std::move (phrase));
            // The next slot begins where this one ended; reaching the section end stops the loop.
            start = slot.end;
        }
    }
}

void planBars (SongPlan& plan)
{
    // Starting at -gridPhase puts the first bar line at or before 0: with gridPhase 1,000,000 the
    // first origin is -1,000,000 and its coverage starts at 0, so it is partial.
    for (auto origin = -plan.gridPhase; origin < plan.musicalEnd; origin += hostBarLength)
        plan.bars.push_back (plannedBarAt (plan, origin, plan.bars.size() + 1));
}

} // namespace quellmarks::live
