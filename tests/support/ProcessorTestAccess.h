#pragma once

// The tests' door into the processor's private state: the recorder, the pump, the worker's
// stages and clock, and the members a result would set, for tests and benchmarks that run
// without the editor.

#include "analysis/OfflineAnalysis.h"
#include "plugin/CapturedBasis.h"
#include "plugin/TempFile.h"
#include "plugin/processor/PluginProcessor.h"

#include <functional>
#include <memory>

struct ProcessorTestAccess
{
    using Processor = QuellmarksVornaskAudioProcessor;

    /** A processor whose worker runs these stages after the capture WAV, on a thread this
        starter starts. */
    static std::unique_ptr<Processor> makeProcessor (quellmarks::beta::GenerationStages stages,
                                                     quellmarks::beta::LiveBetaWorker::ProgressCallback progress = {},
                                                     const quellmarks::beta::LiveBetaWorker::ThreadStarter& start = {})
    {
        return std::unique_ptr<Processor> (new Processor (std::move (stages), std::move (progress), start));
    }

    static LiveCaptureBuffer& recorder (Processor& p) noexcept { return p.captureBuffer; }

    /** Arms a scan as the scan command does once its checks pass: a new worker
        generation becomes the request and the capture id. Returns the id. */
    static uint64_t armScan (Processor& p, int64_t frameLimit)
    {
        const juce::ScopedLock lock (p.stateLock);
        p.currentRequestId = p.worker->cancel();
        p.captureBuffer.arm (p.currentRequestId, frameLimit);
        return p.currentRequestId;
    }

    static void pollLiveCapture (Processor& p) { p.pollLiveCapture(); }

    /** The watchdog's "now". */
    static void setClock (Processor& p, std::function<uint32_t()> clock)
    {
        const juce::ScopedLock lock (p.stateLock);
        p.millisecondCounter = std::move (clock);
    }

    static uint64_t workerGeneration (Processor& p) { return p.worker->currentGeneration(); }

    /** The worker, for a stage that watches its generation; null when it could not start. */
    static const quellmarks::beta::LiveBetaWorker* worker (Processor& p) { return p.worker.get(); }

    static ArrangementSummary arrangementSummary (Processor& p)
    {
        const juce::ScopedLock lock (p.stateLock);
        return p.arrangementSummary;
    }

    /** Keeps a result as publishing would, with its WAV and MIDI files, and the status it
        would show. The result's id becomes the worker's current generation. */
    static void keepResult (Processor& p, quellmarks::beta::LiveBetaResult result, const ArrangementSummary& summary,
                            int32_t status)
    {
        const juce::ScopedLock lock (p.stateLock);
        result.id = p.worker->currentGeneration();
        p.lastResult = std::move (result);
        p.capturedWavFile = p.lastResult->wav != nullptr ? p.lastResult->wav->file : juce::File();
        p.midiFile = p.lastResult->mid != nullptr ? p.lastResult->mid->file : juce::File();
        p.arrangementSummary = summary;
        p.setStatus (status, {});
    }

    static bool hasKeptResult (Processor& p)
    {
        const juce::ScopedLock lock (p.stateLock);
        return p.lastResult.has_value();
    }

    /** A kept result's analysis that holds no data: only stub stages that never read it
        may receive it (the real ones refuse it). */
    static std::shared_ptr<quellmarks::live::OfflineAnalysis> emptyAnalysisHandle()
    {
        return std::make_shared<quellmarks::live::OfflineAnalysis>();
    }

    static void setResponseFlags (Processor& p, uint8_t mapping, uint8_t fillUse, uint8_t responseMask,
                                  uint8_t controlMask)
    {
        const juce::ScopedLock lock (p.stateLock);
        p.liveControlMappingVersion = mapping;
        p.liveFillUseVersion = fillUse;
        p.liveResponseMask = responseMask;
        p.liveControlMask = controlMask;
    }

    static void setMidiFile (Processor& p, const juce::File& file)
    {
        const juce::ScopedLock lock (p.stateLock);
        p.midiFile = file;
    }

    static juce::File dragCopyFile (Processor& p)
    {
        const juce::ScopedLock lock (p.stateLock);
        return p.dragCopyFile;
    }

    // The one-shot job slot.
    /** The cancel the processor's destructor gives: the flag, and a running transfer
        aborted. */
    static void requestJobCancel (Processor& p) { p.cancelOneShotJob(); }

    /** Only the flag, which a transfer sees at its next upload progress. */
    static void raiseJobCancelFlag (Processor& p) { p.jobCancelRequested.store (true); }

    static void clearJobCancelFlag (Processor& p) { p.jobCancelRequested.store (false); }

    /** Replaces the job's MIDI writer while no job runs; an empty one restores the real
        writer. */
    using LocalMidiWriter = std::function<bool (const quellmarks::live::oneshot::LocalPattern&, const juce::File&)>;
    static void setLocalMidiWriter (Processor& p, LocalMidiWriter writer)
    {
        p.localMidiWriter = std::move (writer);
    }

    static juce::File midiFile (Processor& p)
    {
        const juce::ScopedLock lock (p.stateLock);
        return p.midiFile;
    }
};
