#pragma once

#include "analysis/CanonicalBytes.h"
#include "analysis/GenerationRequest.h"
#include "analysis/TimeRange.h"
#include "performance/TransitionOptions.h"
#include "performance/plan/SongPlan.h"

#include <cstdint>
#include <string>
#include <vector>

/** The transition plan: the short fills the groove gives way to, every boundary that was
    considered with the reason it was or was not used, and the song plan it was made from.
    Built once per performance and frozen afterwards. The capture worker's thread. */
namespace quellmarks::live
{
struct PerformanceEvent;

namespace transitionKind
{
inline constexpr uint8_t section = 0;      // "transition": a section or phrase boundary
inline constexpr uint8_t periodic = 1;     // a RISE or cadence fill
inline constexpr uint8_t returnPickup = 2; // "return"
} // namespace transitionKind

/** Section and phrase fills take their source phrase's id (below 2^32, as do return-v2
    fills); these bases plus the landing's host bar index mark the others. */
inline constexpr uint64_t periodicTransitionIdBase = uint64_t{1} << 32;
inline constexpr uint64_t returnPickupTransitionIdBase = uint64_t{1} << 33;

/** Snare, hi-hat and the three toms: bits 1, 2, 4, 5 and 6. */
inline constexpr uint32_t fillOwnedInstruments = 118;

/** One planned fill. */
struct PlannedTransition
{
    uint64_t id = 0;
    uint64_t sourcePhrase = 0;
    uint64_t targetPhrase = 0;
    uint64_t sourceSection = 0;
    uint64_t targetSection = 0;
    int64_t fillStart = 0;
    int64_t landing = 0; // the bar line the fill lands on
    uint8_t family = 0;  // short-fill family 0..2
    uint32_t ownedInstruments = fillOwnedInstruments;
    uint8_t maxHits = 0;
    uint8_t maxHands = 1;
    bool retainKick = true;
    TimeRange landingBar; // the landing bar's coverage
    uint64_t kick = 0;    // event id of the landing bar's first groove kick
    uint64_t hat = 0;     // and of its first groove hi-hat
    bool crash = false;   // a crash replaces the landing hat
    std::string reason;
    uint8_t kind = transitionKind::section;

    friend bool operator== (const PlannedTransition&, const PlannedTransition&) = default;
};

/** A phrase boundary the standard planner considered. */
struct TransitionDecision
{
    uint64_t phrase = 0; // the source phrase, also the id a fill there takes
    int64_t boundary = 0;
    bool selected = false;
    std::string reason;

    friend bool operator== (const TransitionDecision&, const TransitionDecision&) = default;
};

/** A two-bar RISE candidate. */
struct RiseDecision
{
    int64_t boundary = 0;
    uint64_t section = 0; // source section, 0 when none
    uint64_t phrase = 0;  // source phrase, 0 when none
    bool selected = false;
    std::string reason;

    friend bool operator== (const RiseDecision&, const RiseDecision&) = default;
};

struct CadenceDecision
{
    int64_t boundary = 0;
    int64_t fillStart = 0;
    uint8_t kind = transitionKind::section;
    bool qualified = false;
    bool selected = false;
    std::string reason;

    friend bool operator== (const CadenceDecision&, const CadenceDecision&) = default;
};

/** A fill the FILLS amount (or the RISE response) kept, dropped or added. */
struct FillDecision
{
    int64_t boundary = 0; // the landing
    int64_t fillStart = 0;
    uint8_t kind = transitionKind::section;
    bool baseline = false;
    bool qualified = false;
    bool selected = false;
    uint16_t threshold = 0; // the amount needed to select it
    std::string reason;

    friend bool operator== (const FillDecision&, const FillDecision&) = default;
};

/** Why the analysis may not claim a fill; an empty reason blocks nothing. */
struct QualityGate
{
    bool peakOnlyExemption = false;
    std::string reason;

    friend bool operator== (const QualityGate&, const QualityGate&) = default;
};

struct TransitionPlan
{
    SongPlan songPlan;         // the plan the transitions were made from
    GenerationRequest request; // the song plan's head, re-keyed when transitions are enabled
    TransitionOptions options;
    uint64_t structuralFingerprint = 0;
    std::vector<PlannedTransition> transitions; // by landing
    std::vector<TransitionDecision> decisions;  // one per phrase boundary, in phrase order
    std::vector<RiseDecision> riseDecisions;
    int64_t cadenceAnchor = 0;
    std::vector<CadenceDecision> cadenceDecisions;
    std::vector<FillDecision> fillUseDecisions;
    std::vector<FillDecision> riseResponseDecisions;

    /** Whether a planned fill lands on the event: it starts the fill's landing bar and is the
        bar's first groove kick or hi-hat, or the crash 1 of a fill that lands with a crash.
        Expression never moves such a hit. */
    bool isLandingAnchor (const PerformanceEvent& event) const;

    friend bool operator== (const TransitionPlan&, const TransitionPlan&) = default;
};

//==============================================================================
// The RISE level and the canonical encodings. Every integer, flag and count is one word, a
// text its length and bytes, and each block opens with its policy identifier. Refusals are
// std::invalid_argument, and no partial bytes are returned.

/** 0 (no response) to 5. Throws "Unknown RISE policy/amount; historical policy uses
    neutral 500" outside policies 0..3, above 1000 under policies 0 and 1, above 1500 under
    2 and 3, and for any amount but 500 under policy 0. */
uint8_t riseLevel (uint8_t risePolicy, uint16_t riseAmount);

/** Empty under policy 0. */
CanonicalBytes encodeRisePolicy (const TransitionOptions& options);

/** Empty under policy 0; the cadence plan bytes under policy 3. */
CanonicalBytes encodeRisePlan (const TransitionPlan& plan);

/** Empty for the legacy version, which must keep the neutral amount ("Legacy FILLS amount
    must remain inert neutral"); anything but those and version 1 up to 1000 throws "Unknown
    FILLS activation policy/amount". */
CanonicalBytes encodeFillUsePolicy (const TransitionOptions& options);

/** Empty for the legacy FILLS version. */
CanonicalBytes encodeFillUsePlan (const TransitionPlan& plan);

/** The cadence decisions, then every transition's id and kind. */
CanonicalBytes encodeFillCadencePlan (const TransitionPlan& plan);

/** The fingerprint of the transition policy the options select for the plan. Refuses what
    the RISE and FILLS encoders refuse, a RISE response that is not version 1 up to 1000 on
    the musical cadence ("Unknown RISE response version/amount/route"), and a RISE response
    amount off neutral without a version ("Unbound RISE response amount"). */
uint64_t encodeTransitionPolicy (const SongPlan& songPlan, const TransitionOptions& options);

/** The plan's structural fingerprint. A transition's kind enters only through the cadence
    plan bytes, under RISE policy 3. */
uint64_t encodeTransitionPlan (const TransitionPlan& plan);

/** The song plan's head as a transition plan carries it: engine version 3, key policy 4 and
    the transition policy fingerprint of the options. */
GenerationRequest transitionRequestHead (const SongPlan& songPlan, const TransitionOptions& options);

} // namespace quellmarks::live
