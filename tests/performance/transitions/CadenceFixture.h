#pragma once

// The fixture of tests/performance/transitions/golden/make_cadence_goldens.py and its cases:
// the standard fixture's track model rewritten as 64 bars at 120 BPM, with an intro too
// quiet to count as groove, a verse, a bridge whose first two bars SPACE breaks, a sixteen-
// bar chorus and a four-bar one after it, a build, a two-bar break and a drop. Continuity-v3
// evidence with one window per beat (reduced in the bridge and the break) and the SPACE
// response at 380 are applied as the performance stage would, each re-keyed; a case changes
// the track model, the evidence, the orchestration, the plan or the options.

#include "StandardFixture.h"

#include "performance/plan/QuietOrchestration.h"
#include "performance/plan/TimeRanges.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quellmarks::live::test
{

inline constexpr int64_t cadenceEnd = 256 * million;

inline std::vector<PlanSection> cadenceSections()
{
    return {planSection ("intro", 0, 8, 0.4f, 0.8f),     planSection ("verse", 8, 18, 0.55f, 0.8f),
            planSection ("bridge", 18, 22, 0.46f, 0.8f), planSection ("chorus", 22, 38, 0.8f, 0.8f),
            planSection ("chorus", 38, 42, 0.8f, 0.8f),  planSection ("build", 42, 48, 0.65f, 0.8f),
            planSection ("break", 48, 50, 0.2f, 0.8f),   planSection ("drop", 50, 64, 0.9f, 0.8f)};
}

inline PlannerInputs cadenceInputs()
{
    auto in = standardInputs();
    auto& m = in.model;
    m.request.captureDuration = cadenceEnd;
    m.request.analysisDuration = cadenceEnd;
    m.musicalEnd = cadenceEnd;
    m.plan.sections = cadenceSections();
    return in;
}

/** What the continuity measurement heard in one beat. */
struct BeatEvidence
{
    uint32_t fullRms = 0;
    uint32_t bandRms = 0;
    bool positive = false;
    bool reduced = false;
    bool allowed = false;
};

inline constexpr BeatEvidence steadyBeat{600, 4'000, true, false, true};
inline constexpr BeatEvidence reducedBeat{150, 800, false, true, false};
inline constexpr BeatEvidence unsureBeat{600, 4'000, true, false, false};

struct EvidenceSpan
{
    TimeRange range;
    BeatEvidence beat;
};

/** Steady beats everywhere else. */
using ContinuityProfile = std::vector<EvidenceSpan>;

inline ContinuityProfile baseProfile()
{
    constexpr auto m = million;
    return {{{72 * m, 86 * m}, reducedBeat}, {{192 * m, 200 * m}, reducedBeat}, {{200 * m, 202 * m}, unsureBeat}};
}

/** Continuity-v3 evidence: two-beat backbeat windows, withheld inside the given ranges, and
    one continuity window per beat. */
inline void withContinuityEvidence (SongPlan& plan, const ContinuityProfile& profile,
                                    const std::vector<TimeRange>& withheld)
{
    const auto beatAt = [&profile] (int64_t t)
    {
        for (const auto& span : profile)
            if (rangeHolds (span.range, t))
                return span.beat;
        return steadyBeat;
    };
    const auto heldAt = [&withheld] (int64_t t)
    { return std::any_of (withheld.begin(), withheld.end(), [t] (const TimeRange& r) { return rangeHolds (r, t); }); };

    FoundationEvidence e;
    e.rhythmPolicy = 3;
    e.audioFingerprint = plan.request.audio;
    e.sampleRate = 48'000;
    e.captureFrames = cadenceEnd / million * 24'000;
    e.lastActiveFrameExclusive = e.captureFrames;
    e.lastActiveMicroQn = cadenceEnd;
    e.detectedEndMicroQn = cadenceEnd;

    for (int64_t s = 0; s < cadenceEnd; s += 2 * million)
        e.windows.push_back ({{s, s + 2 * million}, !heldAt (s), 500, 1000, 2, 2, ""});

    for (int64_t s = 0; s < cadenceEnd; s += million)
    {
        const auto beat = beatAt (s);
        e.continuity.push_back ({{s, s + million},
                                 beat.fullRms,
                                 beat.bandRms,
                                 500,
                                 100,
                                 800,
                                 5'000,
                                 beat.positive,
                                 beat.reduced,
                                 true,
                                 beat.allowed,
                                 ""});
    }

    plan.foundation = std::move (e);
    rekeySongPlan (plan);
}

inline void oneBarBreak (PlannerInputs& in)
{
    auto& sections = in.model.plan.sections;
    sections[6] = planSection ("break", 48, 49, 0.2f, 0.8f);
    sections[7] = planSection ("drop", 49, 64, 0.9f, 0.8f);
}

/** A one-bar break, one bar of verse whose foundation is withheld, and a four-bar break. */
inline void fragmentedBreak (PlannerInputs& in)
{
    auto& sections = in.model.plan.sections;
    sections.erase (sections.begin() + 1, sections.begin() + 3);
    sections.insert (sections.begin() + 1,
                     {planSection ("verse", 8, 16, 0.55f, 0.8f), planSection ("break", 16, 17, 0.2f, 0.8f),
                      planSection ("verse", 17, 18, 0.55f, 0.8f), planSection ("break", 18, 22, 0.2f, 0.8f)});
}

/** Orchestration that keeps every motif but the first chorus's last phrase. */
inline void thinLastChorusPhrase (SongPlan& plan)
{
    uint64_t last = 0;
    for (const auto& p : plan.phrases)
        if (p.section == 4)
            last = p.id;

    plan.orchestrationPolicy = 2;
    plan.orchestration.clear();
    for (const auto& p : plan.phrases)
    {
        const bool thin = p.id == last;
        plan.orchestration.push_back (
            {p.id, p.section, uint8_t (thin ? 2 : 0), uint8_t (thin ? 1 : 0), thin ? "thinned" : "kept"});
    }

    rekeySongPlan (plan);
}

struct CadenceCase
{
    std::string name;
    TransitionOptions options = riseOptions (3, 1000);
    bool listed = false; // ask for the opportunities
    PlannerChange track{};
    std::optional<ContinuityProfile> profile = baseProfile(); // none: no foundation evidence
    std::vector<TimeRange> withheld{};
    std::optional<std::pair<uint8_t, uint16_t>> orchestration{}; // quiet policy and amount
    uint16_t space = 380;
    SongPlanChange change{};

    SongPlan plan() const
    {
        auto in = cadenceInputs();
        if (track)
            track (in);

        auto plan = in.build();
        if (profile)
            withContinuityEvidence (plan, *profile, withheld);
        if (orchestration)
            applyQuietOrchestration (plan, orchestration->first, orchestration->second);
        if (space != 500)
            applyControlResponse (plan, {1, space, 500, 500});
        if (change)
            change (plan);

        return plan;
    }
};

/** In the order of the generator's cases. */
inline std::vector<CadenceCase> cadenceCases()
{
    constexpr auto m = million;
    const auto unsure = onSection (4, [] (PlanSection& s) { s.confidence = 0.6f; });

    return {
        {.name = "base"},
        {.name = "RISE level 0", .options = riseOptions (3, 500)},
        {.name = "RISE level 0 with opportunities", .options = riseOptions (3, 500), .listed = true},
        {.name = "RISE level 1", .options = riseOptions (3, 600)},
        {.name = "RISE level 1 with opportunities", .options = riseOptions (3, 600), .listed = true},
        {.name = "RISE level 3 with opportunities", .listed = true},
        {.name = "RISE level 2", .options = riseOptions (3, 700)},
        {.name = "RISE level 4", .options = riseOptions (3, 1100)},
        {.name = "grid phase 1,000,000", .track = onPhaseOneMillion},
        {.name = "a one-bar break returns after exactly 4,000,000",
         .track = oneBarBreak,
         .profile = ContinuityProfile{{{72 * m, 86 * m}, reducedBeat}, {{192 * m, 194 * m}, reducedBeat}}},
        {.name = "a quiet phrase of 3,999,999 is not substantial", .track = offLattice, .change = thinLastChorusPhrase},
        {.name = "two quiet fragments share one return",
         .track = fragmentedBreak,
         .profile = ContinuityProfile{{{64 * m, 68 * m}, reducedBeat},
                                      {{72 * m, 86 * m}, reducedBeat},
                                      {{192 * m, 200 * m}, reducedBeat}},
         .withheld = {{68 * m, 72 * m}}},
        {.name = "under quiet orchestration",
         .profile = ContinuityProfile{{{72 * m, 86 * m}, reducedBeat}, {{192 * m, 200 * m}, reducedBeat}},
         .orchestration = std::pair<uint8_t, uint16_t>{3, 1000}},
        {.name = "no continuity evidence", .profile = std::nullopt},
        {.name = "fills disabled", .options = riseOptions (3, 1000, 0, 0)},
        {.name = "capture-relative grid", .track = captureRelative},
        {.name = "an unsure section", .track = unsure},
        {.name = "an unsure section under the peak-only exemption",
         .track = combined (unsure, withMetadata (peakOnly))},
    };
}

inline CadenceCase cadenceCaseNamed (const std::string& name)
{
    for (auto& c : cadenceCases())
        if (c.name == name)
            return c;

    throw std::logic_error ("no such case: " + name);
}

} // namespace quellmarks::live::test
