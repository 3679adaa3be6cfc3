#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

/** The four kick and snare patterns a motif group can play, two per style. Built once on
    first use (safe against concurrent first calls) and read-only afterwards. */
namespace quellmarks::live
{

struct TemplateHit
{
    uint8_t lane = 0;  // 0 kick, 1 snare
    int64_t onset = 0; // from the bar start, on a sixteenth
    uint8_t role = 0;  // 0 main

    friend bool operator== (const TemplateHit&, const TemplateHit&) = default;
};

struct GrooveTemplate
{
    uint32_t id = 0;
    uint8_t family = 0; // the style code: 0 rock/pop, 1 soul/funk
    std::string name;
    std::vector<TemplateHit> hits; // in onset order

    friend bool operator== (const GrooveTemplate&, const GrooveTemplate&) = default;
};

inline constexpr std::size_t grooveTemplateCount = 4;

/** Indexed by template id. */
const std::array<GrooveTemplate, grooveTemplateCount>& grooveTemplates();

} // namespace quellmarks::live
