#pragma once

#include "analysis/AnalysisMetadata.h"
#include "analysis/FoundationEvidence.h"
#include "analysis/GenerationRequest.h"
#include "analysis/TimeRange.h"
#include "performance/ControlResponse.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/** The whole-song plan that every later step of the performance stage reads: the bound
    request head, the host-bar grid, motif groups, planned sections, phrase slots and bars,
    planned silence, quiet orchestration, the rhythmic-foundation evidence and the SPACE
    response. A value: built by the planner, copied into the transition plan, changed only
    by the steps that re-key it afterwards. Times are micro-quarter-notes from the first
    captured sample; ids count from 1 in list order, 0 means none. The capture worker's
    thread. */
namespace quellmarks::live
{
struct PlanSection;

/** Sections that share one groove backbone. */
struct MotifGroup
{
    uint64_t id = 0;
    uint32_t grooveId = 0;          // groove template, 0..3
    std::vector<uint64_t> sections; // ids, in section order
    std::string reason;

    friend bool operator== (const MotifGroup&, const MotifGroup&) = default;
};

struct PlannedSection
{
    uint64_t id = 0; // source index + 1
    uint64_t group = 0;
    int32_t sourceIndex = 0;
    int32_t startBar = 0; // analysis bars
    int32_t endBar = 0;   // exclusive
    std::string type;     // sectionTypeOf the source label
    std::optional<int32_t> cluster;
    float intensity = 0.0f;
    float confidence = 0.0f;
    TimeRange window;
    bool denseHat = false;
    std::string reason;

    friend bool operator== (const PlannedSection&, const PlannedSection&) = default;
};

/** A four- or eight-bar phrase slot on the host grid, cut short at its section's end. */
struct PlannedPhrase
{
    uint64_t id = 0;
    uint64_t section = 0;
    uint64_t group = 0;
    TimeRange window;
    uint8_t targetBars = 0;    // 4 or 8
    bool partialStart = false; // not on a host bar line
    bool partialEnd = false;
    std::string reason;

    friend bool operator== (const PlannedPhrase&, const PlannedPhrase&) = default;
};

struct PlannedBar
{
    uint64_t id = 0;
    uint64_t detailPhrase = 0; // owns the bar's detail; 0 for none
    int64_t origin = 0;        // host-grid start, negative for a first bar cut by the capture start
    TimeRange coverage;        // the part inside [0, musicalEnd)
    bool partial = false;
    bool allowOptionalHat = false;

    friend bool operator== (const PlannedBar&, const PlannedBar&) = default;
};

/** Quiet orchestration of one phrase. */
struct OrchestrationEntry
{
    uint64_t phrase = 0;
    uint64_t section = 0;
    uint8_t snare = 0; // 0 ordinary backbeat, 1 beat-four snare only, 2 ordinary snare omitted
    uint8_t kick = 0;  // 0 the groove's kick, 1 bar-start kick
    std::string reason;

    friend bool operator== (const OrchestrationEntry&, const OrchestrationEntry&) = default;
};

/** What SPACE decided for one bar. */
struct ControlBarDecision
{
    TimeRange window; // the bar's coverage
    uint16_t threshold = 0;
    bool addBreak = false;
    bool releaseQuiet = false;

    friend bool operator== (const ControlBarDecision&, const ControlBarDecision&) = default;
};

/** Where the ordinary groove may play around a time; start and end mean nothing while
    active is false. */
struct ActiveSpan
{
    int64_t start = 0;
    int64_t end = 0;
    bool active = false;

    friend bool operator== (const ActiveSpan&, const ActiveSpan&) = default;
};

struct SongPlan
{
    GenerationRequest request;
    int64_t musicalEnd = 0;
    int64_t gridPhase = 0;  // 0..3,999,999
    uint8_t gridSource = 2; // the alignment's position source, 2 for the capture-relative grid
    uint8_t gridPolicy = 0; // 0 host-bar phase required, 1 capture-relative fallback permitted
    bool structureFallback = false;
    uint32_t mainGrooveId = 0;
    uint64_t structuralFingerprint = 0;
    std::vector<MotifGroup> groups;
    std::vector<PlannedSection> sections; // source order
    std::vector<PlannedPhrase> phrases;   // time order
    std::vector<PlannedBar> bars;         // time order
    std::vector<TimeRange> silence;       // sorted, strictly separated, inside [0, musicalEnd]
    std::vector<std::string> diagnostics; // enter no key
    AnalysisMetadata analysisMetadata;
    uint8_t orchestrationPolicy = 0; // 1 quiet-v1, 2 quiet-space-v2, 3 quiet-evidence-v3
    std::vector<OrchestrationEntry> orchestration;
    uint16_t spaceAmount = 1000;
    FoundationEvidence foundation;
    ControlResponse controlResponse;
    std::vector<ControlBarDecision> barDecisions;
    std::vector<TimeRange> audibleGrooveHolds;

    //==============================================================================
    // Owner keys bind every seeded choice to a musical position rather than to a list
    // index. Under the legacy identity policy 0 the phrase, transition and group keys are
    // the ids themselves. A missing owner throws std::invalid_argument.

    /** Always hashed: "section choice owner missing". */
    uint64_t sectionOwner (uint64_t sectionId) const;

    /** "phrase choice owner missing", or the section's refusal. */
    uint64_t phraseOwner (uint64_t phraseId) const;

    /** Both sections' refusal: "section choice owner missing". */
    uint64_t transitionOwner (uint64_t sourceSection, uint64_t targetSection, int64_t boundary,
                              uint64_t legacyId) const;

    /** The owner of the group's first section: "group choice owner missing". */
    uint64_t groupOwner (uint64_t groupId) const;

    //==============================================================================
    // Lookups. Pure; they never fail.

    /** The span of ordinary groove around t: the whole song without foundation evidence,
        else the run of backbeat windows (merged with the audible groove holds) holding t. */
    ActiveSpan activeSpanAt (int64_t t) const;
    bool isActiveAt (int64_t t) const;

    /** Whether the foundation carries a fill from fillStart into the landing bar. */
    bool hasFoundationAcross (int64_t fillStart, const TimeRange& landing) const;

    std::optional<ControlBarDecision> controlBarDecisionAt (int64_t t) const;

    /** The quiet orchestration of the first phrase holding t; null without one. */
    const OrchestrationEntry* orchestrationAt (int64_t t) const;

    /** Whether the groove at t is quiet or withheld: a SPACE break texture, no phrase, a
        thinned orchestration that SPACE does not release, or (without orchestration) no
        section or a sparse one. */
    bool isQuietAt (int64_t t) const;

    /** Whether the ordinary groove plays throughout the span: inside the song, clear of
        SPACE breaks, planned silence and withheld foundation, and held by phrases none of
        which is quiet where the span meets it. */
    bool isActiveGrooveSpan (const TimeRange& span) const;

    /** Whether a SPACE break texture sounds anywhere in [start, end). */
    bool spaceBreakOverlaps (int64_t start, int64_t end) const;

    /** Whether planned silence falls anywhere in the range. */
    bool silenceOverlaps (const TimeRange& range) const;

    /** The first row with the id, or whose window holds t; null when there is none. The
        pointers are valid until the plan's lists change. */
    const PlannedSection* sectionWithId (uint64_t id) const;
    const PlannedPhrase* phraseWithId (uint64_t id) const;
    const PlannedSection* sectionHolding (int64_t t) const;
    const PlannedPhrase* phraseHolding (int64_t t) const;

    /** The first bar whose origin is t, and the first whose origin plus one bar is t: the
        landing and the approach bar of a boundary. */
    const PlannedBar* barStartingAt (int64_t t) const;
    const PlannedBar* barEndingAt (int64_t t) const;

    friend bool operator== (const SongPlan&, const SongPlan&) = default;
};

/** A break, or a section below .45 intensity. */
bool isSparseSection (const PlannedSection& section);

/** A source section's label without surrounding white space, in lower case (ASCII only, so
    the result never depends on a locale). */
std::string sectionTypeOf (const PlanSection& source);

} // namespace quellmarks::live
