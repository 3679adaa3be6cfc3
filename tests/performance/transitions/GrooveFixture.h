#pragma once

#include "analysis/Fingerprints.h"
#include "analysis/PolicyKeys.h"
#include "analysis/SeededChoice.h"
#include "analysis/TimeRange.h"
#include "performance/plan/HostGrid.h"
#include "performance/plan/PerformanceKeys.h"
#include "performance/plan/SongPlan.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

/** Small song plans built in code by the whole-song planner's rules (sections from analysis
    bars, type-reuse groups, seeded backbones, host-grid phrase slots and bars), keyed, for
    the stages that read a plan: the groove, and the transitions after it. */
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
inline uint32_t backboneChoice (const GenerationRequest& request, const char* label, uint64_t owner)
{
    const auto identity = computeMotifKeys (request).identity;
    return static_cast<uint32_t> (seededChoice (identity, label, owner, 2, requireSamplerPolicy (request))) +
           (request.style != 0 ? 2u : 0u);
}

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
        plan.mainGrooveId = detail::backboneChoice (plan.request, "live-master-backbone-v1", 0);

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
        row.window = {std::min (end, row.startBar * hostBarLength),
                      std::min ({row.endBar * hostBarLength, end, analysisDuration})};
        row.denseHat = s.intensity >= 0.6f && s.confidence >= 0.5f;
        startBar = row.endBar;

        const auto reuse = std::find_if (plan.sections.begin(), plan.sections.end(),
                                         [&row] (const PlannedSection& earlier)
                                         { return !row.type.empty() && earlier.type == row.type; });

        if (reuse != plan.sections.end())
        {
            row.group = reuse->group;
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
    {
        const bool uncertain =
            std::any_of (group.sections.begin(), group.sections.end(),
                         [&plan] (uint64_t id) { return plan.sectionWithId (id)->confidence < 0.5f; });

        group.grooveId = group.id == 1 || uncertain ? plan.mainGrooveId
                                                    : detail::backboneChoice (plan.request, "live-group-backbone-v1",
                                                                              plan.groupOwner (group.id));
    }

    for (const auto& s : plan.sections)
    {
        for (auto u = s.window.start; u < s.window.end;)
        {
            const auto x = hostBarStart (u, plan.gridPhase);
            const uint8_t slots = s.denseHat && s.window.end >= x + 8 * hostBarLength ? 8 : 4;
            const auto phraseEnd = std::min (s.window.end, x + slots * hostBarLength);

            PlannedPhrase p;
            p.id = plan.phrases.size() + 1;
            p.section = s.id;
            p.group = s.group;
            p.window = {u, phraseEnd};
            p.targetBars = slots;
            p.partialStart = u != x;
            p.partialEnd = !isHostBarLine (phraseEnd, plan.gridPhase);
            p.reason = slots == 8 ? "eight host-bar slots fit in this confident energetic section"
                                  : "four host-bar slots, shortened at actual section end; no padding";
            plan.phrases.push_back (p);
            u = phraseEnd;
        }
    }

    for (auto origin = -plan.gridPhase; origin < end; origin += hostBarLength)
    {
        PlannedBar b;
        b.id = plan.bars.size() + 1;
        b.origin = origin;
        b.coverage = {std::max<int64_t> (origin, 0), std::min (origin + hostBarLength, end)};
        b.partial = b.coverage != TimeRange{origin, origin + hostBarLength};

        const auto phrase =
            std::find_if (plan.phrases.begin(), plan.phrases.end(),
                          [&b] (const PlannedPhrase& p) { return rangesOverlap (b.coverage, p.window); });

        if (phrase != plan.phrases.end())
        {
            b.detailPhrase = phrase->id;
            b.allowOptionalHat = !b.partial && plan.sectionWithId (phrase->section)->denseHat &&
                                 origin >= phrase->window.start && phrase->window.end >= origin + hostBarLength &&
                                 std::none_of (plan.silence.begin(), plan.silence.end(),
                                               [&b] (const TimeRange& r) { return rangesOverlap (r, b.coverage); });
        }

        plan.bars.push_back (b);
    }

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
