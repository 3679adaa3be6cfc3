#pragma once

#include "analysis/TimeRange.h"

#include <cstdint>
#include <string>

/** Micro-timing: a slow seeded pulse shared by the instruments of a motif group plus a fixed
    lean per instrument moves each hit a few milliseconds, as far as its ownership span lets
    it; anchors of the form and quick repetitions stay put; the event contract decides how
    much of the whole design is kept, and the TIMING control scales what was kept.
    The capture worker's thread. */
namespace quellmarks::live
{
struct EventOwner;
struct ExpressionResult;
struct PerformanceEvent;
struct TransitionPlan;

namespace timingReason
{
inline constexpr const char* disabled = "timing_disabled";
inline constexpr const char* landingAnchor = "planned_landing_anchor";
inline constexpr const char* repetitionAnchor = "repetition_margin_anchor";
inline constexpr const char* sharedPulse = "shared_pulse_and_role";
inline constexpr const char* boundaryReduce = "boundary_reduce";
inline constexpr const char* boundaryAbstain = "boundary_abstain";
/** Appended when the whole design had to be divided to pass the contract. */
inline constexpr const char* globalCoordinationSuffix = ";global_coordination_reduce";
/** Appended when the TIMING control moved the hit. */
inline constexpr const char* timingControlSuffix = ";timing_control_v1";
} // namespace timingReason

/** a / b rounded to the nearest integer, halves away from zero; 0 when b is 0. b is never
    negative here. */
constexpr int64_t roundedQuotient (int64_t a, int64_t b) noexcept
{
    if (b == 0)
        return 0;

    return a >= 0 ? (a + b / 2) / b : -((b / 2 - a) / b);
}

/** What micro-timing asks for one hit, before its span has a say. */
struct TimingRequest
{
    int64_t commonUs = 0;        // the group's pulse, microseconds
    int64_t instrumentUs = 0;    // the instrument's lean, microseconds
    int64_t requestedOffset = 0; // both, micro-quarter-notes at the song's tempo

    friend bool operator== (const TimingRequest&, const TimingRequest&) = default;
};

/** The applied offset, the divisor of the request it is (0 when only no offset fitted)
    and, when the full request did not fit, why (a spanClamp text). */
struct TimingFit
{
    int64_t offset = 0;
    uint32_t divisor = 1;
    std::string constraint;

    friend bool operator== (const TimingFit&, const TimingFit&) = default;
};

/** The instrument's lean in microseconds (ExpressionPolicy.h). */
int64_t instrumentLeanUs (const PerformanceEvent& event);

/** The pulse of the owner's motif group at the event's nominal onset, in microseconds (at
    most 1500 either way): an eight-beat wave whose phase is drawn per variant and whose
    direction per capture. Throws std::invalid_argument "Unsupported generation sampler
    configuration" and the owner key's refusal of a group the plan lacks. */
int64_t pulseOffset (const TransitionPlan& plan, const PerformanceEvent& event, const EventOwner& owner);

/** The pulse and the lean, and their sum at the tempo of the plan's request. Throws
    std::logic_error "Timing design exceeded bound" should the sum leave the bound, and
    pulseOffset's refusals. */
TimingRequest timingRequest (const TransitionPlan& plan, const PerformanceEvent& event, const EventOwner& owner);

/** Two hits on one instrument closer than this, in micro-quarter-notes, are not moved: two
    extreme offsets plus a twelfth of a second, the contract's fastest repetition. */
int64_t repetitionMargin (uint32_t milliBpm);

/** Sets repetitionAnchor on both rows of every two neighbouring basis hits of one
    instrument within the margin at the plan's tempo. The rows parallel the basis events. */
void markRepetitionAnchors (const TransitionPlan& plan, ExpressionResult& result);

/** The largest fraction of the request (whole, half, quarter, eighth, none) with which the
    event fits its span. Throws std::invalid_argument "Invalid nominal timing span/request"
    for a span, request or event that cannot hold the event unmoved. */
TimingFit fitTimingOffset (const PerformanceEvent& event, const TimeRange& span, int64_t request);

/** Moves every expressed hit by its fitted share of its requested offset divided by each
    global divisor in turn until the event contract passes, recording every attempt and the
    divisor that passed. Anchors are not moved. The rows parallel the expressed events and
    hold their spans, anchors and requests. When even no offset at all fails, throws
    std::invalid_argument with the contract's first text. */
void runDivisorAttempts (ExpressionResult& result);

/** Scales the applied offsets by the result's TIMING control (500 leaves them, 0 removes
    them, 1000 triples them), keeps anchors and, when loosening, hits on beats 1 and 3 as
    they are, and keeps what fits each span and then the contract (timingDivisor).
    Does nothing unless timing is on and the control is off neutral. Throws
    std::logic_error "Timing control must admit its valid reference onsets" when the
    contract refuses even the offsets it started from. */
void applyTimingControl (const TransitionPlan& plan, ExpressionResult& result);

} // namespace quellmarks::live
