#pragma once

#include "analysis/CanonicalBytes.h"
#include "performance/ExpressionOptions.h"

#include <array>
#include <cstdint>

/** The fixed tables of the expression stage ("live-expression-policy-v1") and the policy
    fingerprint that stamps an expressed request, so that two results compare by key.
    Pure; the capture worker's thread. */
namespace quellmarks::live
{

namespace expressionPolicy
{
/** The shared pulse, one step per beat, in units of pulseAmplitudeUs. */
inline constexpr std::array<int64_t, 8> pulseWave{0, 1, 2, 1, 0, -1, -2, -1};
inline constexpr int64_t pulseAmplitudeUs = 750;
/** The pulse and the instrument lean together never move a hit further, in microseconds. */
inline constexpr int64_t timingBoundUs = 2500;

/** How far each instrument leans off the pulse, in microseconds: the snare late (less in
    the support role), support hi-hats early, toms late; kick, ride and crashes sit on it. */
inline constexpr int64_t snareLeanUs = 1000;
inline constexpr int64_t supportSnareLeanUs = 500;
inline constexpr int64_t supportHatLeanUs = -500;
inline constexpr int64_t tomLeanUs = 500;

/** Phrase dynamics by the event's bar within its phrase, modulo 4. */
inline constexpr std::array<int, 4> barDynamics{-1, 0, 1, 0};

/** How every offset search divides what it asks for, in this order; 0 drops the offset. */
inline constexpr std::array<uint32_t, 5> divisorTable{1, 2, 4, 8, 0};
} // namespace expressionPolicy

/** Empty when the options express nothing; otherwise the policy identifier, its constants
    and, when a control is off neutral, the controls block. */
CanonicalBytes expressionPolicyBytes (const ExpressionOptions& options);

/** fingerprintBytes of the policy bytes; 0 when the options express nothing. */
uint64_t encodeExpressionPolicy (const ExpressionOptions& options);

} // namespace quellmarks::live
