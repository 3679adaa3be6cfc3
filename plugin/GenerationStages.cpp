#include "plugin/GenerationStages.h"

#include "analysis/OfflineAnalysis.h"

namespace quellmarks::beta
{

GenerationStages GenerationStages::linked()
{
    GenerationStages stages;
    stages.analysisInput = [] (const AnalysisHandle& kept) { return kept->data().input; };
    stages.analyse =
        [] (const juce::File& wav, const live::OfflineAnalysisInput& input, const CancellationPredicate& isCancelled)
    { return std::make_shared<live::OfflineAnalysis> (live::analyzeOfflineWav (wav, input, isCancelled)); };

    // The performance and output stages are not part of this build yet; each joins here as
    // a call of its entry point (performOffline, writePerformanceOutputs, writeAnalysisJson).
    return stages;
}

} // namespace quellmarks::beta
