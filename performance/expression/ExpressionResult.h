#pragma once

#include "performance/DrumPerformance.h"
#include "performance/FilledPerformance.h"

#include <cstdint>
#include <string>
#include <vector>

/** What the expression stage made of the filled performance: the expressed events, one
    diagnostic row per event saying why its velocity and onset are what they are, and each
    attempt of the event contract check. The capture worker's thread. */
namespace quellmarks::live
{

/** A new row holds the event's id and its basis velocity twice; everything else stays at
    these values until a step of the stage sets it. */
struct ExpressionRow
{
    uint64_t id = 0;
    uint8_t basisVelocity = 0; // after IMPACT
    uint8_t velocity = 0;
    std::string velocityReason;
    int64_t commonUs = 0;     // microseconds
    int64_t instrumentUs = 0; // microseconds
    int64_t requestedOffset = 0;
    int64_t appliedOffset = 0;
    int64_t spanStart = 0;
    int64_t spanEnd = 0;
    std::string spanStartReason;
    std::string spanEndReason;
    std::string boundaryConstraint;
    uint32_t localDivisor = 1;
    bool landingAnchor = false;
    bool repetitionAnchor = false;
    std::string timingReason;

    friend bool operator== (const ExpressionRow&, const ExpressionRow&) = default;
};

inline ExpressionRow newExpressionRow (const PerformanceEvent& basisEvent)
{
    ExpressionRow row;
    row.id = basisEvent.id;
    row.basisVelocity = basisEvent.velocity;
    row.velocity = basisEvent.velocity;
    return row;
}

/** One run of the event contract check; the passing attempt has no errors. */
struct ExpressionAttempt
{
    uint32_t divisor = 0;
    std::vector<std::string> errors;

    friend bool operator== (const ExpressionAttempt&, const ExpressionAttempt&) = default;
};

struct ExpressionResult
{
    FilledPerformance basis; // its velocities after IMPACT
    /** The basis events in the same count, order and ids with velocity and timing
        expressed; its owner rows are the basis's, so its own owner and decision lists stay
        empty. */
    DrumPerformance expressed;
    bool dynamics = false;
    bool timing = false;
    uint16_t timingControl = 500;
    uint16_t fillStyleControl = 500;
    std::vector<ExpressionRow> rows; // one per basis event, in order
    std::vector<ExpressionAttempt> attempts;
    uint32_t globalDivisor = 1;
    uint32_t timingDivisor = 1;
    std::vector<uint64_t> fillStyleRejected; // transition ids

    friend bool operator== (const ExpressionResult&, const ExpressionResult&) = default;
};

} // namespace quellmarks::live
