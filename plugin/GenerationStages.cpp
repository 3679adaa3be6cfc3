#include "plugin/GenerationStages.h"

#include "analysis/OfflineAnalysis.h"
#include "performance/reports/AnalysisReport.h"

namespace quellmarks::beta
{

GenerationStages GenerationStages::linked()
{
    GenerationStages stages;
    stages.analysisInput = [] (const AnalysisHandle& kept) { return kept->data().input; };
    stages.analyse =
        [] (const juce::File& wav, const live::OfflineAnalysisInput& input, const CancellationPredicate& isCancelled)
    { return std::make_shared<live::OfflineAnalysis> (live::analyzeOfflineWav (wav, input, isCancelled)); };

    // A missing analysis is refused like a moved-from one.
    stages.writeAnalysisJson = [] (const AnalysisHandle& analysis, const std::string& sourceMaterial,
                                   const juce::File& report, uint8_t analysisPolicy)
    {
        live::writeAnalysisJson (analysis != nullptr ? *analysis : live::OfflineAnalysis(), sourceMaterial, report,
                                 analysisPolicy);
    };

    // The performance stages are not part of this build yet; each joins here as a call of
    // its entry point (performOffline, writePerformanceOutputs).
    return stages;
}

} // namespace quellmarks::beta
