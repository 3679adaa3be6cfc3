/*
 * Runs the one-shot local generation: it analyses a captured WAV, builds a drum pattern, writes it
 * as a MIDI file and publishes that file as the processor's current MIDI. runLocalGenerationJob
 * does the work on the calling thread and reports each stage through OneShotJobReport.
 * runLocalGenerationThread wraps it so that a thrown exception or an unwritten file ends in
 * failure log lines and status 7. startOneShotJob gives one job at a time its own jobThread, with
 * jobRunning as the slot flag. Published files are tracked in oneShotMidiFile and deleted when
 * replaced.
 */
#include "OneShotJobReport.h"
#include "PluginProcessor.h"

#include "../../analysis/BarContextPlan.h"
#include "../../analysis/LocalAnalysis.h"
#include "../../analysis/SectionLabels.h"
#include "../../oneshot/LocalMidiWriter.h"
#include "../../oneshot/LocalPatternGenerator.h"

#include <cmath>

namespace
{
using Processor = QuellmarksVornaskAudioProcessor;

using JobReport = OneShotJobReport;

const char* const noFallbackLine = "Local audio analysis engine failed. API fallback is disabled.";

/** The host's tempo and metre where it gave them, else 128 BPM and 4/4; the presence flags
    stay as the host gave them. */
Processor::HostMusicalContext completed (Processor::HostMusicalContext context)
{
    // A host with no tempo, or with NaN or -1 BPM, gets 128. Each metre part falls back on its
    // own, so 7/8 stays 7/8 but 0/8 becomes 4/8.
    context.tempo = context.hasTempo && std::isfinite (context.tempo) && context.tempo > 0.0 ? context.tempo : 128.0;
    context.numerator = context.hasTimeSignature && context.numerator > 0 ? context.numerator : 4;
    context.denominator = context.hasTimeSignature && context.denominator > 0 ? context.denominator : 4;
    return context;
}

juce::String engineName (int32_t engineMode)
{
    return engineMode == 1 ? "Preview" : "Stable";
}
} // namespace

bool QuellmarksVornaskAudioProcessor::runLocalGenerationJob (const juce::File& wav, const juce::String& style,
                                                             const DspControls& jobControls,
                                                             const HostMusicalContext& context, int32_t jobEngineMode,
                                                             bool regenerate, const LocalJobObserver& observer)
{
    namespace live = quellmarks::live;
    const JobReport report{*this, observer};

    report.status (statusWorking, regenerate ? "REGENERATING FROM LAST CAPTURE" : "ANALYZING AUDIO");

    const auto host = completed (context);
    const auto analysis = live::analyzeLocalAudio (
        wav, host, {jobControls.breakSensitivity, jobControls.buildSensitivity, jobControls.dropSensitivity});
    // An analysis with no segments falls back to the default section map. The bar plan is built
    // from whichever map is used.
    const auto sections = analysis.segments.empty() ? live::defaultSectionMap() : analysis.segments;
    const auto plan = live::buildBarContextPlan (analysis, sections, host);

    report.log ("Local audio analysis engine: " + analysis.summary + ", fallback=" +
                (analysis.usedFallbackStructure ? "true" : "false") + ", engine=" + engineName (jobEngineMode));
    report.status (statusWorking, "GENERATING MIDI");

    // Engine 1 uses the preview generator with the plan's descriptors. Every other value uses the
    // local generator, which never sees the plan.
    const auto pattern =
        jobEngineMode == 1
            ? live::oneshot::generatePreviewPattern (sections, style, jobControls.toArray(), host, plan.descriptors)
            : live::oneshot::generateLocalPattern (sections, style, jobControls.toArray(), host);

    const auto midi = makeCaptureTempPath (".mid");
    // A writer given by tests takes the place of the file writer when set.
    const auto written =
        localMidiWriter ? localMidiWriter (pattern, midi) : live::oneshot::writeLocalMidiFile (pattern, midi);

    // Even a writer that reports success counts as failed unless the file exists and is non-empty.
    // The job then returns false without a status, and runLocalGenerationThread sets status 7.
    if (!written || midi.getFullPathName().isEmpty() || !midi.existsAsFile() || midi.getSize() <= 0)
    {
        report.log ("Local audio analysis engine failed: MIDI file was not written.");
        return false;
    }

    // Publishing happens before the success log and status 6, so by the time status 6 is set the
    // file is already current.
    publishOneShotMidiFile (midi, &pattern.summary);

    report.log ("Local audio analysis engine succeeded: midi=" + midi.getFileName() +
                ", bytes=" + juce::String (midi.getSize()) + ", style=" + style +
                ", bpm=" + juce::String (host.tempo, 2) + ", bars=" + juce::String (pattern.barCount) +
                ", segments=" + juce::String (static_cast<int64_t> (pattern.sections.size())) +
                ", engine=" + engineName (jobEngineMode));

    report.status (statusReady, juce::String (regenerate ? "MIDI REGENERATED at " : "MIDI GENERATED at ") +
                                    juce::String (static_cast<juce::int64> (std::llround (host.tempo))) +
                                    " BPM. Hold and drag into your DAW.");
    return true;
}

void QuellmarksVornaskAudioProcessor::publishOneShotMidiFile (const juce::File& midi, const ArrangementSummary* summary)
{
    const juce::ScopedLock lock (stateLock);

    // Two runs within one second share a name: the file just written stays.
    if (oneShotMidiFile != midi)
        discardOneShotMidiFile();

    oneShotMidiFile = midi;
    midiFile = midi;

    if (summary != nullptr)
        arrangementSummary = *summary;
}

void QuellmarksVornaskAudioProcessor::discardOneShotMidiFile()
{
    const juce::ScopedLock lock (stateLock);

    // A live result's MIDI file is never one of these: it goes with its own owner.
    if (oneShotMidiFile.existsAsFile())
        oneShotMidiFile.deleteFile();

    oneShotMidiFile = juce::File();
}

void QuellmarksVornaskAudioProcessor::runLocalGenerationThread (LocalGenerationArguments arguments) noexcept
{
    // A cancel asked for before the thread begins makes it return with no log and no status.
    if (jobCancelRequested.load())
        return;

    const JobReport report{*this, arguments.observer};
    auto written = false;
    // failureOf catches what the body throws, so an exception and a false return both reach the
    // same failure lines below.
    const auto failure = JobReport::failureOf (
        [&]
        {
            written = runLocalGenerationJob (arguments.wav, arguments.style, arguments.controls, arguments.context,
                                             arguments.engineMode, arguments.regenerate, arguments.observer);
        });

    if (written)
        return;

    // If the logging itself throws, settleFailure still sets status 7, but with an empty message.
    report.settleFailure (
        [&]
        {
            if (failure)
                report.log ("Local audio analysis engine failed: " + *failure);

            report.log (noFallbackLine);
            report.status (statusError, arguments.regenerate ? "Could not regenerate MIDI. Please try again."
                                                             : "Could not generate MIDI. Please try again.");
        });
}

bool QuellmarksVornaskAudioProcessor::startLocalGenerationJob (LocalGenerationArguments arguments)
{
    // The arguments are moved into the lambda, so the thread owns its copy.
    return startOneShotJob ([this, job = std::move (arguments)]() mutable
                            { runLocalGenerationThread (std::move (job)); });
}

bool QuellmarksVornaskAudioProcessor::startOneShotJob (std::function<void()> body)
{
    auto idle = false;

    // The compare-and-swap claims the slot: only the caller that flips false to true goes on. A
    // second start while a job runs gets false.
    if (!jobRunning.compare_exchange_strong (idle, true))
        return false;

    try
    {
        // An earlier job may have cleared jobRunning while its thread object is still joinable.
        // This join waits for that thread to finish before the member is reassigned.
        joinJobThread(); // a finished one
        jobThread = std::thread (
            [this, job = std::move (body)]
            {
                struct EndsTheJob
                {
                    std::atomic<bool>& running;
                    // The flag is cleared in a destructor, so the slot frees however job() ends.
                    ~EndsTheJob() { running.store (false); }
                } const endsTheJob{jobRunning};

                job();
            });
        return true;
    }
    catch (const std::exception&)
    {
        // joinJobThread and the std::thread constructor can throw std::system_error. The slot is
        // then released and false is returned.
        jobRunning.store (false);
        return false;
    }
}

void QuellmarksVornaskAudioProcessor::joinJobThread()
{
    if (jobThread.joinable())
        jobThread.join();
}
