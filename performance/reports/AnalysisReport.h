#pragma once

#include "analysis/AnalysisMetadata.h"
#include "analysis/BarContext.h"
#include "analysis/OfflineAnalysis.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

/** The analysis report: what one offline analysis found in the capture and what every later
    stage was bound to, as ".analysis.json" beside the MIDI file. The worker's thread; the
    analysis is shared but only read. */
namespace quellmarks::live
{

/** The typed analysis metadata as the analysis and plan reports write it. Refuses what
    encodeAnalysisMetadata refuses. */
juce::var buildAnalysisMetadataJson (const AnalysisMetadata& metadata);

/** "analysis", "structure", "timing", "expectation". */
juce::var buildConfidenceJson (const ConfidenceBreakdown& confidence);

/** The whole document. Binds the default request of the report (analysisPolicy 0 legacy,
    1 typed) to the analysis first; the binding's refusals and those of the control mapping
    and the metadata encoder pass through. */
juce::var buildAnalysisJson (const OfflineAnalysis& analysis, const std::string& sourceMaterial,
                             uint8_t analysisPolicy);

/** Builds the whole document before the file is opened, so a refusal leaves an existing
    file as it was. Throws std::runtime_error "Cannot write analysis report" when the file
    cannot be written. */
void writeAnalysisJson (const OfflineAnalysis& analysis, const std::string& sourceMaterial, const juce::File& path,
                        uint8_t analysisPolicy);

} // namespace quellmarks::live
