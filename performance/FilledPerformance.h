#pragma once

#include "performance/DrumPerformance.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quellmarks::live
{

/** An event a fill created. */
struct FillReference
{
    uint64_t event = 0;
    uint64_t transition = 0;  // the planned transition's id
    uint8_t contribution = 0; // 0 a fill note, 1 the landing crash

    friend bool operator== (const FillReference&, const FillReference&) = default;
};

/** A groove event a fill took over. */
struct GrooveReplacement
{
    uint64_t event = 0;
    uint64_t transition = 0;
    std::string reason;

    friend bool operator== (const GrooveReplacement&, const GrooveReplacement&) = default;
};

/** The groove with its fills, and the bookkeeping of which events the fills made and
    replaced. Passes as a DrumPerformance to whatever reads only the events. */
struct FilledPerformance : DrumPerformance
{
    std::vector<FillReference> references;
    std::vector<GrooveReplacement> replacements;

    friend bool operator== (const FilledPerformance&, const FilledPerformance&) = default;
};

} // namespace quellmarks::live
