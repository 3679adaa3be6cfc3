/*
 * Wires the worker's generation stages to this build's analysis, performance and report functions.
 * It also names the first unset stage, so the worker can refuse an incomplete set before its
 * thread starts. No lambda captures anything, so the linked set holds no state of its own.
 */
#include "plugin/GenerationStages.h"

#include "analysis/OfflineAnalysis.h"
#include "performance/OfflinePerformance.h"
#include "performance/OutputFile.h"
#include "performance/reports/AnalysisReport.h"
#include "performance/reports/PerformanceOutputs.h"

#include <stdexcept>

namespace quellmarks::beta
{

const char* GenerationStages::missingStage() const noexcept
{
    // The order of checks decides which name is reported: a set lacking both perform and
    // writeAnalysisJson reports "performance".
    if (!analysisInput || !analyse)
        return "analysis";
    if (!perform)
        return "performance";
    if (!writePerformanceOutputs)
        return "midi";
    if (!writeAnalysisJson)
        return "analysis report";
    return nullptr;
}

GenerationStages GenerationStages::linked()
{
    GenerationStages stages;
    // Dereferences the handle without a null check; runJob refuses a basis with a null analysis
    // before calling this.
    stages.analysisInput = [] (const AnalysisHandle& kept) { return kept->data().input; };
    stages.analyse =
        [] (const juce::File& wav, const live::OfflineAnalysisInput& input, const CancellationPredicate& isCancelled)
    { return std::make_shared<live::OfflineAnalysis> (live::analyzeOfflineWav (wav, input, isCancelled)); };

    // A missing analysis is refused like a moved-from one. The performance is moved into
    // its shared record, never copied.
    stages.perform = [] (const AnalysisHandle& analysis, const live::PerformanceRequest& request,
                         const CancellationPredicate& isCancelled)
    {
        return std::make_shared<live::OfflinePerformance> (
            live::performOffline (analysis != nullptr ? *analysis : live::OfflineAnalysis(), request, isCancelled));
    };

    stages.writePerformanceOutputs = [] (const PerformanceHandle& performance, const juce::File& midi)
    {
        // Unlike the analysis stages, a null performance is refused here with
        // std::invalid_argument before any file is written.
        if (performance == nullptr)
            throw std::invalid_argument ("No performance to write");
        live::writePerformanceOutputs (*performance, live::toStreamPath (midi));
    };

    stages.writeAnalysisJson = [] (const AnalysisHandle& analysis, const std::string& sourceMaterial,
                                   const juce::File& report, uint8_t analysisPolicy)
    {
        // A null handle is passed on as a default-constructed analysis, as in perform.
        live::writeAnalysisJson (analysis != nullptr ? *analysis : live::OfflineAnalysis(), sourceMaterial, report,
                                 analysisPolicy);
    };
    return stages;
}

} // namespace quellmarks::beta
