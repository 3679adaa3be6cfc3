#pragma once

#include "analysis/TimeRange.h"
#include "performance/ControlResponse.h"
#include "performance/ExpressionOptions.h"
#include "performance/TransitionOptions.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quellmarks::live
{

/** Quiet orchestration of breaks and verses under the SPACE amount (up to 1500). */
struct OrchestrationOptions
{
    uint8_t policy = 0; // 1 quiet-v1, 2 quiet-space-v2, 3 quiet-evidence-v3
    uint16_t amount = 500;

    friend bool operator== (const OrchestrationOptions&, const OrchestrationOptions&) = default;
};

/** The settings of one performance run, read by the performance stage and bound to the
    analysis before any choice is drawn. */
struct PerformanceRequest
{
    uint8_t style = 0; // 0 rock/pop, 1 soul/funk
    uint32_t samplerPolicy = 0;
    uint8_t identityPolicy = 0; // 1 separated-v1
    uint8_t analysisPolicy = 0; // 1 typed-v1
    uint64_t variant = 0;
    OrchestrationOptions orchestration;
    ControlResponse controlResponse;
    uint8_t rhythmPolicy = 0; // 3 foundation-continuity-v3
    uint8_t endPolicy = 0;    // 1 terminal-silence-v1
    std::optional<int64_t> requestedEnd;
    std::vector<TimeRange> explicitSilences;
    TransitionOptions transitionOptions;
    ExpressionOptions expressionControls;

    friend bool operator== (const PerformanceRequest&, const PerformanceRequest&) = default;
};

} // namespace quellmarks::live
