#pragma once

#include <cstdint>
#include <string>

/** How loud each hit is played: IMPACT reshapes the basis velocities section by section,
    and phrase dynamics add a small change per event, saying why in the event's row. Pure;
    the capture worker's thread. */
namespace quellmarks::live
{
struct DrumPerformance;
struct EventOwner;
struct FilledPerformance;
struct PerformanceEvent;
struct PlannedTransition;
struct SongPlan;
struct TransitionPlan;

namespace velocityReason
{
inline constexpr const char* disabled = "dynamics_disabled";
inline constexpr const char* fillDirection = "fill_direction_to_landing";
inline constexpr const char* landingAccent = "planned_landing_accent";
inline constexpr const char* hatAccent = "hat_pulse_accent";
inline constexpr const char* hatSupport = "hat_pulse_support";
inline constexpr const char* mainRole = "main_role_section_and_phrase";
} // namespace velocityReason

/** The velocity change IMPACT gives a hit of the role at the amount (0..1000, 500 neutral)
    where the sections' intensity is intensityPermille: up to +14 or -26. */
int impactVelocityChange (uint16_t amount, uint8_t role, uint16_t intensityPermille);

/** Applies IMPACT to every event when the plan's response has the IMPACT bit and an amount
    off neutral. Velocities are never clipped: a result outside 1..127 throws
    std::invalid_argument "Impact design exceeds MIDI velocity; no writer clipping". */
void applyImpact (const SongPlan& plan, DrumPerformance& basis);

/** The phrase-dynamics change of a basis event with its owner row; fill is the planned
    transition whose note the event is, or null. Writes the reason. Throws
    std::invalid_argument "Expression reference missing from plan" when the owner's section
    or phrase, or the fill's target section, is not in the plan. */
int64_t dynamicsDelta (const TransitionPlan& plan, const PerformanceEvent& event, const EventOwner& owner,
                       const PlannedTransition* fill, bool landingAnchor, std::string& reason);

/** The planned transition whose fill note the event is, or null for any other event (the
    landing crash included). Throws std::invalid_argument "Expression reference missing
    from plan" when the fill's transition is not planned. The pointer lives as the plan. */
const PlannedTransition* findExpressionReference (const TransitionPlan& plan, const FilledPerformance& filled,
                                                  uint64_t eventId);

} // namespace quellmarks::live
