#pragma once

#include "analysis/Fingerprints.h"
#include "analysis/PolicyKeys.h"
#include "analysis/SeededChoice.h"
#include "analysis/TimeRange.h"
#include "performance/ContractFixture.h"
#include "performance/plan/HostGrid.h"
#include "performance/plan/PerformanceKeys.h"
#include "performance/plan/PlanRules.h"
#include "performance/plan/SongPlan.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

/** Small song plans built in code through the whole-song planner's own rules (sections from
    analysis bars, type-reuse groups, seeded backbones, host-grid phrase slots and bars),
    keyed, for the stages that read a plan: the groove, and the transitions after it. Unlike
    the planner they take the grid phase, the silence and the backbone as given. */
namespace quellmarks::live::test
{

struct SectionSpec
{
    std::string type;
    int32_t bars = 4; // analysis bars
    float intensity = 0.4f;
    float confidence = 0.8f;
};

struct GroovePlanSpec
{
    std::vector<SectionSpec> sections;
    uint32_t mainGroove = 0; // the capture is chosen so that the identity draws this backbone
    uint8_t style = 0;
    uint32_t bpm = 120'000;
    uint64_t variant = 0;
    int64_t gridPhase = 0;
    int64_t musicalEnd = 0;           // 0: the end of the last section
    std::vector<TimeRange> silence{}; // canonical; the tail past the sections is added
};

namespace detail
{
inline GenerationRequest grooveRequest (const GroovePlanSpec& spec, uint64_t audio, int64_t analysisDuration,
                                        int64_t end)
{
    GenerationRequest r;
    r.audio = audio;
    r.baseSeed = deriveSeed (audio, 1);
    r.analysis = 0x0a11a1e5ull;
    r.captureDuration = end;
    r.analysisDuration = analysisDuration;
    r.known = 1;
    r.positionSource = 0;
    r.tempoSource = 0;
    r.confidence = 900;
    r.style = spec.style;
    r.variant = spec.variant;
    r.engineVersion = 2;
    r.configurationVersion = 2;
    r.bpm = spec.bpm;
    r.keyPolicy = 3;
    r.identityPolicy = 1;
    return r;
}
} // namespace detail

inline SongPlan groovePlan (const GroovePlanSpec& spec)
{
    int32_t analysisBars = 0;
    for (const auto& s : spec.sections)
        analysisBars += s.bars;

    const int64_t analysisDuration = int64_t{analysisBars} * hostBarLength;
    const int64_t end = spec.musicalEnd != 0 ? spec.musicalEnd : analysisDuration;

    SongPlan plan;
    plan.musicalEnd = end;
    plan.gridPhase = spec.gridPhase;
    plan.gridSource = 0;
    plan.gridPolicy = 0;

    for (uint64_t audio = 1;; ++audio)
    {
        plan.request = detail::grooveRequest (spec, audio, analysisDuration, end);
        plan.mainGrooveId = mainBackbone (plan);

        if (plan.mainGrooveId == spec.mainGroove)
            break;

        if (audio > 64)
            throw std::logic_error ("no capture draws the wanted backbone");
    }

    plan.silence = spec.silence;
    if (analysisDuration < end)
        plan.silence.push_back ({analysisDuration, end});

    int32_t startBar = 0;
    for (const auto& s : spec.sections)
    {
        PlannedSection row;
        row.id = plan.sections.size() + 1;
        row.sourceIndex = static_cast<int32_t> (plan.sections.size());
        row.startBar = startBar;
        row.endBar = startBar + s.bars;
        row.type = s.type;
        row.intensity = s.intensity;
        row.confidence = s.confidence;
        row.window = sourceSectionWindow (row.startBar, row.endBar, end, analysisDuration);
        row.denseHat = isDenseHatSection (s.intensity, s.confidence, false);
        startBar = row.endBar;

        if (const auto reuse = firstRelatedSection (plan.sections, row, false); reuse.section != nullptr)
        {
            row.group = reuse.section->group;
            row.reason = "provisional reuse from repeated section type";
        }
        else
        {
            row.group = plan.groups.size() + 1;
            plan.groups.push_back ({row.group, 0, {}, "new motif group: no supported prior relation"});
            row.reason = "new group; source hints do not establish prior relation";
        }

        plan.groups[row.group - 1].sections.push_back (row.id);
        plan.sections.push_back (row);
    }

    for (auto& group : plan.groups)
        group.grooveId = groupBackbone (plan, group.id);

    planPhrases (plan);
    planBars (plan);
    rekeySongPlan (plan);
    return plan;
}

/** One entry per phrase that keeps the groove, under the SPACE-derived quiet policy; callers
    thin the entries they want quiet and re-key. */
inline void orchestrateEveryPhrase (SongPlan& plan)
{
    plan.orchestrationPolicy = 2;
    plan.orchestration.clear();

    for (const auto& p : plan.phrases)
        plan.orchestration.push_back ({p.id, p.section, 0, 0, "retain motif: active/uncertain section"});
}

/** The hi-hat detail the groove draws for a phrase. */
inline uint64_t hatDetailOf (const SongPlan& plan, uint64_t phraseId)
{
    return seededChoice (computeMotifKeys (plan.request).variation, "live-hat-detail-v1", plan.phraseOwner (phraseId),
                         3, requireSamplerPolicy (plan.request));
}

/** The first variant from the spec's on whose draw the phrase takes hat detail h. */
inline SongPlan groovePlanWithHatDetail (GroovePlanSpec spec, uint64_t h, uint64_t phraseId = 1)
{
    for (int attempt = 0; attempt < 64; ++attempt, ++spec.variant)
        if (auto plan = groovePlan (spec); hatDetailOf (plan, phraseId) == h)
            return plan;

    throw std::logic_error ("no variant draws the wanted hat detail");
}

} // namespace quellmarks::live::test
