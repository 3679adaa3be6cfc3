#pragma once

// Fixtures for the status pump: stand-ins for the worker's stages after the capture WAV
// that report what reached them, and a scan driven through the host stand-in with the
// pump run by hand and a controlled watchdog clock.

#include "HostStandIn.h"
#include "plugin/processor/PluginProcessor.h"
#include "support/FixturePerformance.h"
#include "support/ProcessorTestAccess.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace pump_test
{
using Processor = QuellmarksVornaskAudioProcessor;
using tambrelo::host::HostStandIn;

constexpr auto patience = std::chrono::seconds (30);

/** What the stub stages saw, shared with the worker thread. */
struct StageLog
{
    std::mutex mutex;
    std::condition_variable changed;

    // Settings, made before the scan starts.
    bool holdAnalysis = false;  // the analysis waits for release()
    bool analysisFails = true;  // throws a text that says what it analysed
    bool performanceFails = true;
    bool analysisEmpty = false;    // a successful analysis stage gives no analysis
    bool performanceEmpty = false; // a successful performance stage gives no performance

    // While the test's pump tick runs, the worker's checkpoints wait for it to end: a
    // stub job is so quick that it could otherwise finish inside the tick that submitted
    // it, and status 5 would never be seen.
    bool tickInProgress = false;

    void setTickInProgress (bool inProgress)
    {
        const std::lock_guard lock (mutex);
        tickInProgress = inProgress;
        changed.notify_all();
    }

    static quellmarks::beta::LiveBetaWorker::ProgressCallback checkpointGate (std::shared_ptr<StageLog> log)
    {
        return [log] (const char*) {
            std::unique_lock lock (log->mutex);
            log->changed.wait_for (lock, patience, [&log] { return ! log->tickInProgress; });
        };
    }

    // Observations.
    bool released = false;
    int analysesStarted = 0;
    int analysesFinished = 0;
    juce::File wav;
    std::optional<quellmarks::live::OfflineAnalysisInput> input;
    std::vector<quellmarks::live::PerformanceRequest> performed;
};

/** "analysed N frames at R Hz, T milli-BPM" (or "no tempo"), from the capture WAV. */
inline std::string describeAnalysis (const juce::File& wav, const quellmarks::live::OfflineAnalysisInput& input)
{
    std::unique_ptr<juce::AudioFormatReader> reader (
        juce::WavAudioFormat().createReaderFor (wav.createInputStream().release(), true));

    juce::String text ("analysed ");
    text << (reader != nullptr ? juce::String (reader->lengthInSamples) : juce::String ("unreadable")) << " frames at "
         << (reader != nullptr ? juce::String (static_cast<int> (reader->sampleRate)) : juce::String ("?")) << " Hz, "
         << (input.milliBpm ? juce::String (*input.milliBpm) + " milli-BPM" : juce::String ("no tempo"));
    return text.toStdString();
}

class StubStages
{
public:
    std::shared_ptr<StageLog> log = std::make_shared<StageLog>();

    quellmarks::beta::GenerationStages stages() const
    {
        using namespace quellmarks;
        beta::GenerationStages s;
        const auto shared = log;

        // The stubs' own analyses keep their input; the tests' empty handles give the default.
        s.analysisInput = [] (const beta::GenerationStages::AnalysisHandle& kept)
        {
            try
            {
                return kept->data().input;
            }
            catch (const std::invalid_argument&)
            {
                return live::OfflineAnalysisInput{};
            }
        };

        s.analyse = [shared] (const juce::File& wav, const live::OfflineAnalysisInput& input,
                              const CancellationPredicate&) -> beta::GenerationStages::AnalysisHandle {
            std::unique_lock lock (shared->mutex);
            ++shared->analysesStarted;
            shared->wav = wav;
            shared->input = input;
            shared->changed.notify_all();
            shared->changed.wait_for (lock, patience, [&] { return ! shared->holdAnalysis || shared->released; });

            ++shared->analysesFinished;
            shared->changed.notify_all();

            if (shared->analysisFails)
                throw std::runtime_error (describeAnalysis (wav, input));

            if (shared->analysisEmpty)
                return {};

            // Holds nothing but the input, which is all that publishing reads of it.
            live::OfflineAnalysisData data;
            data.input = input;
            return std::make_shared<live::OfflineAnalysis> (std::make_shared<const live::OfflineAnalysisData> (data));
        };

        s.perform = [shared] (const beta::GenerationStages::AnalysisHandle&, const live::PerformanceRequest& request,
                              const CancellationPredicate&) -> beta::GenerationStages::PerformanceHandle {
            const std::lock_guard lock (shared->mutex);
            shared->performed.push_back (request);

            if (shared->performanceFails)
                throw std::runtime_error ("performed variant " + std::to_string (request.variant) + " in style "
                                          + std::to_string (request.style));

            if (shared->performanceEmpty)
                return {};
            return std::make_shared<live::OfflinePerformance> (tambrelo::test::fixturePerformance (request));
        };

        // A MIDI file that names its variant, with its four reports beside it.
        s.writePerformanceOutputs =
            [] (const beta::GenerationStages::PerformanceHandle& performance, const juce::File& midi)
        {
            midi.replaceWithText ("MThd variant " + juce::String (performance->songPlan.request.variant));
            const auto reports = beta::TempFile::reportFilesOf (midi);
            for (int i = 0; i < 4; ++i) // all but the analysis report, which comes after
                reports[i].replaceWithText ("report");
        };

        s.writeAnalysisJson = [] (const beta::GenerationStages::AnalysisHandle&, const std::string&,
                                  const juce::File& report, uint8_t) { report.replaceWithText ("{}"); };
        return s;
    }

    void release()
    {
        const std::lock_guard lock (log->mutex);
        log->released = true;
        log->changed.notify_all();
    }

    /** Waits until the predicate holds over the log; false after the patience ran out. */
    template <typename Predicate> bool waitFor (Predicate predicate)
    {
        std::unique_lock lock (log->mutex);
        return log->changed.wait_for (lock, patience, [&] { return predicate (*log); });
    }
};

struct Status
{
    int32_t code;
    juce::String text;

    friend bool operator== (const Status& a, const Status& b) { return a.code == b.code && a.text == b.text; }
    friend std::ostream& operator<< (std::ostream& out, const Status& s)
    {
        return out << s.code << " \"" << s.text << "\"";
    }
};

/** One scan through the host stand-in. The pump runs after every block and action, and
    every change of the window's status is noted. The watchdog's clock reads the
    recorder's last callback time plus `stalledMs`. */
class Scan
{
public:
    static constexpr int blockFrames = 441;

    explicit Scan (double rate, const StubStages& stubsToUse = {})
        : stubs (stubsToUse), host (ProcessorTestAccess::makeProcessor (stubs.stages(), StageLog::checkpointGate (stubs.log))),
          processor (dynamic_cast<Processor&> (host.processor()))
    {
        auto& recorder = ProcessorTestAccess::recorder (processor);
        ProcessorTestAccess::setClock (processor,
                                       [this, &recorder] { return recorder.lastCallbackMs.load() + stalledMs; });

        if (rate > 0.0)
            host.prepare (rate, blockFrames);

        host.transport().playing = false;
        last = { processor.getStatusCode(), processor.getUiSnapshot().statusText };
    }

    void tick()
    {
        stubs.log->setTickInProgress (true);
        ProcessorTestAccess::pollLiveCapture (processor);
        stubs.log->setTickInProgress (false);
        note();
    }

    void note()
    {
        const auto snapshot = processor.getUiSnapshot();
        const Status now { snapshot.statusCode, snapshot.statusText };

        if (! (now == last))
            trail.push_back (now);

        last = now;
    }

    void arm (const juce::String& style = "rockpop", const Processor::DspControls& controls = {})
    {
        processor.armCapture (style, controls);
        note();
    }

    /** Blocks of constant level with the transport playing, the pump after each. */
    void play (int frames, float level = 0.25f)
    {
        host.transport().playing = true;

        for (int done = 0; done < frames; done += blockFrames)
        {
            juce::AudioBuffer<float> block (2, juce::jmin (blockFrames, frames - done));
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (block.getWritePointer (ch), level, block.getNumSamples());

            host.process (block);
            tick();
        }
    }

    /** The host stops: the next block reports it and is not recorded. */
    void stopTransport()
    {
        host.transport().playing = false;
        juce::AudioBuffer<float> block (2, blockFrames);
        block.clear();
        host.process (block);
        tick();
    }

    void reset()
    {
        processor.resetLiveState();
        note();
    }

    /** Runs the pump until the worker's answer moves the status on from 5. */
    void waitWhileWorking()
    {
        const auto deadline = std::chrono::steady_clock::now() + patience;

        while (processor.getStatusCode() == 5 && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
            tick();
        }
    }

    StubStages stubs;
    HostStandIn host;
    Processor& processor;
    uint32_t stalledMs = 0;
    std::vector<Status> trail;

private:
    Status last;
};

} // namespace pump_test
