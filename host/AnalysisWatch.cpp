/*
 * Builds a processor whose analysis stage keeps a copy of each result for a watcher, and turns an
 * analysis into readable summary lines. createPlugin wraps the linked analyse stage so that each
 * call also stores its result in the slot under the slot's mutex. lastAnalysis reads the result
 * back under the same mutex. describeAnalysis reports the timing, audio format, sections, bound
 * musical end and fallback state.
 */
#include "AnalysisWatch.h"

#include "analysis/AnalysisBinding.h"
#include "plugin/processor/PluginProcessor.h"

namespace tambrelo::host
{
namespace
{
juce::String fallbackReasonText (uint8_t reason)
{
    using quellmarks::live::FallbackReason;

    // An unrecognised code keeps its number in the text.
    switch (reason)
    {
        case FallbackReason::none:
            return "none";
        case FallbackReason::wavMissing:
            return "WAV missing";
        case FallbackReason::readerFailed:
            return "WAV not readable";
        case FallbackReason::tooShort:
            return "capture too short";
        case FallbackReason::energyTooLow:
            return "energy too low";
        case FallbackReason::noSegments:
            return "no segments";
        default:
            return "unknown (" + juce::String (reason) + ")";
    }
}

juce::String quarters (int64_t microQuarterNotes)
{
    // Positions are in millionths of a quarter note, so 6,000,000 prints as 6.000 quarter notes.
    return juce::String (static_cast<double> (microQuarterNotes) / 1e6, 3) + " quarter notes";
}
} // namespace

std::unique_ptr<juce::AudioProcessor> AnalysisWatch::createPlugin() const
{
    auto stages = quellmarks::beta::GenerationStages::linked();
    // The wrapper captures a copy of slot and the original analyse stage, calls that stage first,
    // then stores what it returned.
    stages.analyse = [keep = slot, analyse = stages.analyse] (const juce::File& wav,
                                                              const quellmarks::live::OfflineAnalysisInput& input,
                                                              const quellmarks::CancellationPredicate& isCancelled)
    {
        auto analysis = analyse (wav, input, isCancelled);
        // The lock covers only the store, not the analysis itself.
        const std::lock_guard lock (keep->mutex);
        keep->analysis = analysis;
        return analysis;
    };
    return std::make_unique<QuellmarksVornaskAudioProcessor> (std::move (stages), nullptr);
}

std::shared_ptr<quellmarks::live::OfflineAnalysis> AnalysisWatch::lastAnalysis() const
{
    const std::lock_guard lock (slot->mutex);
    return slot->analysis;
}

juce::StringArray describeAnalysis (const quellmarks::live::OfflineAnalysis& analysis)
{
    const auto& d = analysis.data();
    const auto& result = d.analysis;
    juce::StringArray lines;

    lines.add ("Analysis: " + juce::String (result.totalBars) + " bars of " + juce::String (d.timing.numerator) + "/" +
               juce::String (d.timing.denominator) + " at " + juce::String (d.timing.tempo, 3) + " BPM" +
               (d.timing.hasTempo ? "" : " (fallback tempo)") + ", " + juce::String (result.durationSeconds, 3) +
               " s of " + juce::String (d.pcm.channels) + "-channel " + juce::String (d.pcm.sourceBits) +
               "-bit audio at " + juce::String (d.pcm.sampleRate) + " Hz");

    for (const auto& s : d.plan.sections)
        lines.add ("  section " + s.type + ": bars " + juce::String (s.start + 1) + "-" + juce::String (s.end) +
                   ", intensity " + juce::String (s.intensity, 2));

    // The track model that a generation request with the worker's policies is bound to.
    quellmarks::live::PerformanceRequest request;
    request.samplerPolicy = 2;
    request.identityPolicy = 1;
    request.analysisPolicy = 1;
    const auto model = quellmarks::live::bindGenerationRequest (analysis.modelView(), analysis.evidenceView(), request);
    // Dividing by four million counts four quarter notes to a bar, so 32,000,000 prints as 8.00
    // bars.
    lines.add ("Musical end: " + quarters (model.musicalEnd) + " (" + juce::String (model.musicalEnd / 4'000'000.0, 2) +
               " bars)");

    lines.add ("Fallback structure: " + juce::String (result.usedFallbackStructure ? "yes" : "no") +
               ", fallback reason: " + fallbackReasonText (result.fallbackReason) +
               (result.warning.isNotEmpty() ? ", warning: " + result.warning : juce::String()));
    return lines;
}

} // namespace tambrelo::host
