#pragma once

#include "performance/OfflinePerformance.h"
#include "performance/expression/ExpressionResult.h"
#include "performance/transitions/TransitionPlan.h"

#include <filesystem>

/** The MIDI file of a performance and the reports beside it, in a fixed order: ".mid",
    ".plan.json" (first pass), ".diagnostics.csv", ".plan.json" (complete),
    ".performance.csv", ".expected.csv". A failure leaves whatever was written so far, a
    partly written file included; the owner of the MIDI file's temporary file removes them.
    The worker's thread; the records are only read. */
namespace quellmarks::live
{

/** Creates the MIDI file's folder, then writes the MIDI file and its four reports, each
    named by the MIDI path without its extension and a suffix. Throws whatever the folder,
    the MIDI writer and the plan report refuse, std::invalid_argument "performance event
    owner row missing" when the basis holds fewer owner rows than there are events, and
    std::runtime_error "Cannot write performance reports" when the complete plan report,
    ".performance.csv" or ".expected.csv" is not wholly written, tested once after the
    last of them. */
void writePerformanceOutputs (const OfflinePerformance& performance, const std::filesystem::path& midiPath);

/** The first-pass ".plan.json" and ".diagnostics.csv" beside the stem. Throws
    std::runtime_error "quantization diagnostic keyed by stable ID" at the first row whose
    event the MIDI file does not hold (the rows before it stay written) and "expression
    bundle written" when either file is not wholly written, tested once after the last row. */
void writeExpressionBundle (const std::filesystem::path& stem, const TransitionPlan& transitionPlan,
                            const ExpressionResult& expression);

} // namespace quellmarks::live
