#pragma once

#include <cstdint>

namespace quellmarks::live
{

/** Tempo and time signature as the host reported them, each with a presence flag. */
struct HostMusicalContext
{
    bool hasTempo = false;
    double tempo = 0.0; // beats per minute
    bool hasTimeSignature = false;
    int32_t numerator = 0;
    int32_t denominator = 0;
};

/** What the analysis records stand in for an unreported context: 128 BPM in 4/4, with
    neither part flagged as given. */
inline constexpr HostMusicalContext fallbackMusicalContext { false, 128.0, false, 4, 4 };

} // namespace quellmarks::live
