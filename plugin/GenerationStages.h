#pragma once

#include "analysis/Cancellation.h"
#include "analysis/OfflineAnalysisInput.h"
#include "performance/PerformanceRequest.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <string>

namespace quellmarks::live
{
class OfflineAnalysis;
struct OfflinePerformance;
} // namespace quellmarks::live

namespace quellmarks::beta
{

/** The stages the worker job calls after the capture WAV. Each runs on the worker thread
    and receives the job's cancellation predicate where it has long loops. The worker
    refuses a set with a stage missing before its thread starts.
*/
struct GenerationStages
{
    using AnalysisHandle = std::shared_ptr<live::OfflineAnalysis>;
    using PerformanceHandle = std::shared_ptr<live::OfflinePerformance>;

    /** The input a kept analysis was made from (its data's first member). */
    std::function<live::OfflineAnalysisInput (const AnalysisHandle&)> analysisInput;

    /** A new analysis of the capture WAV. */
    std::function<AnalysisHandle (const juce::File& wav, const live::OfflineAnalysisInput&,
                                  const CancellationPredicate&)>
        analyse;

    /** The drum performance of an analysis. */
    std::function<PerformanceHandle (const AnalysisHandle&, const live::PerformanceRequest&,
                                     const CancellationPredicate&)>
        perform;

    /** The MIDI file and the plan, performance, diagnostics and expected-note reports beside it. */
    std::function<void (const PerformanceHandle&, const juce::File& midi)> writePerformanceOutputs;

    /** The analysis report. */
    std::function<void (const AnalysisHandle&, const std::string& sourceMaterial, const juce::File& report,
                        uint8_t analysisPolicy)>
        writeAnalysisJson;

    /** The stages linked into this build. */
    static GenerationStages linked();

    /** The name of the first stage that is not set, or null when every one is. */
    const char* missingStage() const noexcept;
};

} // namespace quellmarks::beta
