#include "plugin/GenerationStages.h"

namespace quellmarks::beta
{

GenerationStages GenerationStages::linked()
{
    // The analysis, performance and output stages are not part of this build yet; each
    // joins here as a call of its entry point (analyzeOfflineWav, performOffline,
    // writePerformanceOutputs, writeAnalysisJson).
    return {};
}

} // namespace quellmarks::beta
