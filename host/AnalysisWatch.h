#pragma once

#include "analysis/OfflineAnalysis.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <mutex>

namespace tambrelo::host
{

/** Keeps the analysis that the plug-in's own worker makes during a scan, so that the
    stand-in can say what it found, also when generation fails after it and the failed
    result carries no analysis. The worker runs its linked stages unchanged; the watch
    only keeps the handle. */
class AnalysisWatch
{
public:
    /** The plug-in as the factory makes it, its worker's analysis reporting here. The
        watch may go before the plug-in. */
    std::unique_ptr<juce::AudioProcessor> createPlugin() const;

    /** The last analysis the worker finished, or null. Any thread. */
    std::shared_ptr<quellmarks::live::OfflineAnalysis> lastAnalysis() const;

private:
    struct Slot
    {
        mutable std::mutex mutex;
        std::shared_ptr<quellmarks::live::OfflineAnalysis> analysis;
    };

    std::shared_ptr<Slot> slot = std::make_shared<Slot>();
};

/** What an analysis found, one line each: bars and tempo, the sections with their labels,
    the musical end of the track model a generation request is bound to, and whether the
    structure is a fallback and why. */
juce::StringArray describeAnalysis (const quellmarks::live::OfflineAnalysis& analysis);

} // namespace tambrelo::host
