#pragma once

// The inputs of an offline analysis and of a performance request as the worker makes them,
// for the tests that run the real analysis.

#include "analysis/OfflineAnalysisInput.h"
#include "performance/PerformanceRequest.h"

#include <cstdint>
#include <utility>

namespace quellmarks::live::test
{

/** The host's block at the first stored sample: 120 BPM, 4/4 and both positions. */
inline OfflineAnalysisInput hostCaptureInput (int64_t firstSamplePpq, int64_t lastBarStartPpq)
{
    OfflineAnalysisInput input;
    input.milliBpm = 120'000;
    input.tempoOrigin = originHostFirstSample;
    input.meter = std::pair<uint8_t, uint8_t>{4, 4};
    input.meterOrigin = originHostFirstSample;
    input.firstSamplePpq = firstSamplePpq;
    input.lastBarStartPpq = lastBarStartPpq;
    input.alignmentOrigin = originHostFirstSample;
    return input;
}

/** Separated identity, sampler 2 and the typed analysis. */
inline PerformanceRequest typedRequest()
{
    PerformanceRequest q;
    q.samplerPolicy = 2;
    q.identityPolicy = 1;
    q.analysisPolicy = 1;
    return q;
}

/** What the worker asks of the performance stage, as far as the plan reads it. */
inline PerformanceRequest workerPerformanceRequest()
{
    auto q = typedRequest();
    q.orchestration = {3, 1000};
    q.rhythmPolicy = 3;
    q.endPolicy = 1;
    return q;
}

/** What the worker asks of an instance with every response version current and every knob
    at its centre: the responses, the FILLS amount, the RISE cadence, dynamics and timing. */
inline PerformanceRequest currentInstanceRequest()
{
    auto q = workerPerformanceRequest();
    q.controlResponse = {7, 500, 500, 500};
    q.transitionOptions = {1, 1, 3, 1000, 1, 500, 0, 500};
    q.expressionControls = {1, 1, 500, 500};
    return q;
}

} // namespace quellmarks::live::test
