#pragma once

#include "analysis/TimeRange.h"

#include <cstdint>
#include <string>

/** The ownership span of every expressed hit: the stretch of time, bounded by its section,
    phrase, planned silence, the musical end, the rhythmic-foundation state and the fill
    windows, that the hit and its gate must stay inside when micro-timing moves it, in time
    and at 960 ticks per quarter. Pure; the capture worker's thread. */
namespace quellmarks::live
{
struct EventOwner;
struct PerformanceEvent;
struct TransitionPlan;

/** What bounds a span at one of its ends, as the diagnostics name it. */
namespace spanBoundary
{
inline constexpr const char* captureStart = "capture_start";
inline constexpr const char* musicalEnd = "selected_musical_end";
inline constexpr const char* sectionStart = "section_start";
inline constexpr const char* sectionEnd = "section_end";
inline constexpr const char* phraseStart = "phrase_start";
inline constexpr const char* phraseEnd = "phrase_end";
inline constexpr const char* silenceStart = "silence_start";
inline constexpr const char* silenceEnd = "silence_end";
inline constexpr const char* fillStart = "fill_start";
inline constexpr const char* fillEnd = "fill_end";
inline constexpr const char* foundationState = "rhythmic_foundation_state_boundary";
} // namespace spanBoundary

/** The first way in which a moved hit leaves its span. */
namespace spanClamp
{
inline constexpr const char* rawBeforeStart = "raw_before_span_start";
inline constexpr const char* rawAfterEnd = "raw_after_span_end";
inline constexpr const char* tickBeforeStart = "tick_before_span_start";
inline constexpr const char* tickAfterEnd = "tick_after_span_end";
inline constexpr const char* tickGateNotPositive = "tick_gate_not_positive";
} // namespace spanClamp

/** The first 960-PPQ tick at or after t, and the last at or before it. Throw
    std::invalid_argument "Time outside MIDI range" outside 0..maxMidiTime, as
    microQnToTicks does. */
uint32_t ceilingTick (int64_t t);
uint32_t floorTick (int64_t t);

/** The event's ownership span. Under the cadence fill policies (RISE policy 3 or FILLS use
    version 1) a fill-owned event inside a fill window takes that window whole. Throws
    std::invalid_argument "M4 note in planned silence" for an onset inside planned silence
    and "Expression reference missing from plan" when the owner's section or phrase is not
    planned. */
TimeRange checkPlannedSilence (const TransitionPlan& plan, const PerformanceEvent& event, const EventOwner& owner);

/** The names of every boundary at x, as a span start or a span end, joined with ";";
    empty when none applies. Throws std::invalid_argument "Expression reference missing
    from plan" as checkPlannedSilence does. */
std::string boundaryReferenceName (const TransitionPlan& plan, const EventOwner& owner, int64_t x, bool isStart);

/** Whether the event moved by offset lies inside the span with a positive gate, in
    micro-quarter-notes and in rounded ticks. */
bool isTickRepresentable (const PerformanceEvent& event, int64_t offset, const TimeRange& span);

/** Why the event moved by offset does not fit the span (a spanClamp text), or empty when
    it fits. */
std::string spanClampReasonName (const PerformanceEvent& event, int64_t offset, const TimeRange& span);

} // namespace quellmarks::live
