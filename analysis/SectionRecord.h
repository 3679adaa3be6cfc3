#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace quellmarks::live
{

/** One labelled section of a passage: the bars [start, end). */
struct SectionRecord
{
    juce::String type;     // "intro", "verse", "build", "drop", "break" or "outro"
    int32_t start = 0;
    int32_t end = 0;
    float intensity = 0.0f; // mean bar energy, 0..1
    int32_t cluster = 0;    // running ordinal of the section in its list

    int64_t length() const noexcept { return static_cast<int64_t> (end) - start; }

    friend bool operator== (const SectionRecord&, const SectionRecord&) = default;
};

} // namespace quellmarks::live
