#pragma once

#include "performance/DrumPerformance.h"
#include "performance/DrumVocabulary.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

/** The event contract: the one gate between performance generation and output, run by
    the groove and fill materialisers, the expression stage, the plan validators and the
    MIDI writer. Also the time conversions every output shares. Pure; any thread. */
namespace quellmarks::live
{

/** Limb and rate limits of one check; every caller passes contractOptions. */
struct PerformanceContractOptions
{
    uint32_t hands = 2;                 // hand hits that may start on one tick, 1..2
    uint32_t feet = 1;                  // kicks, and separately pedal hats, on one tick; exactly 1
    uint32_t repetitionRate = 12;       // hits per second on one instrument, 1..100
    uint32_t figureRepetitionRate = 24; // hits per second inside one flam or double, 1..100
    uint32_t handHitDensity = 24;       // hand hits within any window under one second, 1..100

    friend bool operator== (const PerformanceContractOptions&, const PerformanceContractOptions&) = default;
};

using ContractOptions = PerformanceContractOptions;

inline constexpr PerformanceContractOptions contractOptions{2, 1, 12, 24, 24};

/** The last time a MIDI tick can hold: it rounds to 0x0FFFFFFF, the largest delta a
    variable-length quantity carries. */
inline constexpr int64_t maxMidiTime = 279'620'265'625;

/** The nearest 960-PPQ tick, halves upward. Throws std::invalid_argument "Time outside
    MIDI range" outside 0..maxMidiTime. */
uint32_t microQnToTicks (int64_t t);

/** The ticks at or after and at or before t, for the gates that must fit inside a span
    after rounding: 960 per quarter, t in 0..maxMidiTime. */
constexpr int64_t microQnToTicksCeil (int64_t t) noexcept
{
    return (t * 960 + 999'999) / 1'000'000;
}

constexpr int64_t microQnToTicksFloor (int64_t t) noexcept
{
    return t * 960 / 1'000'000;
}

/** Whether two hits on one instrument come closer than rate hits per second allow at the
    tempo, in micro-quarter-notes or in rounded ticks; earlier and later are onsets in
    0..maxMidiTime. */
bool breaksRepetitionRate (int64_t earlier, int64_t later, uint32_t milliBpm, uint32_t rate);

/** Microseconds per quarter note to the nearest, halves upward; 0 for 0. */
constexpr uint64_t tempoMicrosPerQuarter (uint32_t milliBpm) noexcept
{
    if (milliBpm == 0)
        return 0;

    return (milliBpm / 2 + 60'000'000'000ull) / milliBpm;
}

/** False for the kick and the pedal hi-hat, which the feet play. */
constexpr bool isHandHit (const PerformanceEvent& e) noexcept
{
    return !(e.instrument == instrument::kick ||
             (e.instrument == instrument::hiHat && e.articulation == articulation::pedalHat));
}

constexpr bool isOpenHat (const PerformanceEvent& e) noexcept
{
    return e.instrument == instrument::hiHat && (e.articulation == articulation::openHat || e.articulation == 6);
}

/** The texts of every broken rule in the order found; empty when the performance can be
    written. Throws nothing for bad content. The plan validators pass their request head
    and end with no events. */
std::vector<std::string> validatePerformance (const GenerationRequest& request, int64_t end,
                                              std::span<const PerformanceEvent> events,
                                              const PerformanceContractOptions& options);

std::vector<std::string> validatePerformance (const DrumPerformance& performance,
                                              const PerformanceContractOptions& options);

/** For the stages that must refuse: throws std::invalid_argument with the first text. */
void requirePerformanceContract (const DrumPerformance& performance, const PerformanceContractOptions& options);

} // namespace quellmarks::live
