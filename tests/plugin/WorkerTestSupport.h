#pragma once

// Fixtures for the worker and its job: a private temporary folder, small captures, stand-ins
// for the stages after the capture WAV, and a gate that holds a job inside a checkpoint.

#include "analysis/OfflineAnalysis.h"
#include "performance/OfflinePerformance.h"
#include "plugin/CapturedAudio.h"
#include "plugin/GenerationStages.h"
#include "plugin/LiveBetaWorker.h"
#include "plugin/TempFile.h"
#include "support/PrivateTempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace worker_test
{
using namespace quellmarks;
using beta::LiveBetaRequest;
using beta::LiveBetaResult;

constexpr auto patience = std::chrono::seconds (20);

/** A private temporary folder that also counts the files left in the job folder. */
class PrivateJobFolder : public PrivateTempFolder
{
protected:
    /** Files in the job folder, or -1 when it does not exist. */
    int filesLeft() const
    {
        const auto folder = beta::TempFile::folder();
        return folder.isDirectory() ? folder.getNumberOfChildFiles (juce::File::findFiles) : -1;
    }
};

inline std::shared_ptr<beta::CapturedAudio> makeCapture (int frames, double rate = 8000.0)
{
    auto capture = std::make_shared<beta::CapturedAudio>();
    capture->sampleRate = rate;
    capture->buffer.setSize (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        capture->buffer.setSample (0, i, 0.25f * std::sin (0.01f * float (i)));
        capture->buffer.setSample (1, i, -0.125f);
    }
    capture->startObservation.hasBpm = true;
    capture->startObservation.bpm = 120.0;
    return capture;
}

/** The linked analysis, and stages after it that do what the real ones would to the file
    system; all count their calls. Safe to read from the test thread while the worker runs. */
class FakeStages
{
public:
    /** Which stage throws std::runtime_error "<stage> failed": "analysis", "performance",
        "reports" (after the .mid and the first report are written). Set before use. */
    std::string failAt;

    /** When set, the analysis stage waits inside until the job is cancelled. */
    bool analysisWaitsForCancel = false;

    std::atomic<int> analyses{0};
    std::atomic<int> performances{0};
    std::atomic<int> outputs{0};

    beta::GenerationStages stages()
    {
        auto s = beta::GenerationStages::linked();
        s.analyse = [this, analyse = s.analyse] (const juce::File& wav, const live::OfflineAnalysisInput& input,
                                                 const auto& isCancelled)
        {
            record (wav);
            ++analyses;
            analysisEntered.store (true);

            if (analysisWaitsForCancel)
                for (auto until = std::chrono::steady_clock::now() + patience;
                     !isCancelled() && std::chrono::steady_clock::now() < until;)
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));

            if (failAt == "analysis")
                throw std::runtime_error ("analysis failed");
            return analyse (wav, input, isCancelled);
        };

        s.perform = [this] (const auto&, const live::PerformanceRequest& request, const auto&)
        {
            ++performances;
            if (failAt == "performance")
                throw std::runtime_error ("performance failed");

            auto performance = std::make_shared<live::OfflinePerformance>();
            const std::lock_guard lock (mutex);
            requests.emplace_back (performance.get(), request);
            return performance;
        };

        s.writePerformanceOutputs = [this] (const auto&, const juce::File& midi)
        {
            ++outputs;
            record (midi);
            const auto reports = beta::TempFile::reportFilesOf (midi);
            midi.replaceWithText ("MThd");
            reports[0].replaceWithText ("{}");
            if (failAt == "reports")
                throw std::runtime_error ("reports failed");
            for (int i = 1; i < 4; ++i)
                reports[i].replaceWithText ("a,b\n");
        };

        s.writeAnalysisJson = [this] (const auto&, const std::string& source, const juce::File& report, uint8_t policy)
        {
            record (report);
            report.replaceWithText (juce::String (source) + " " + juce::String (policy));
        };
        return s;
    }

    /** The request the performance stage made this performance from. */
    live::PerformanceRequest requestOf (const std::shared_ptr<live::OfflinePerformance>& performance) const
    {
        const std::lock_guard lock (mutex);
        for (const auto& [made, request] : requests)
            if (made == performance.get())
                return request;
        throw std::logic_error ("not a performance of these stages");
    }

    /** Every file a stage was handed, in order. */
    std::vector<juce::File> filesSeen() const
    {
        const std::lock_guard lock (mutex);
        return files;
    }

    std::atomic<bool> analysisEntered{false};

private:
    void record (const juce::File& f)
    {
        const std::lock_guard lock (mutex);
        files.push_back (f);
    }

    mutable std::mutex mutex;
    std::vector<juce::File> files;
    std::vector<std::pair<const live::OfflinePerformance*, live::PerformanceRequest>> requests;
};

/** A progress callback that records every stage and holds the job inside the checkpoint
    of one stage until the test lets it through, one entry at a time. */
class Gate
{
public:
    explicit Gate (std::string stageToHold) : held (std::move (stageToHold)) {}

    beta::LiveBetaWorker::ProgressCallback callback()
    {
        return [this] (const char* stage)
        {
            std::unique_lock lock (mutex);
            stages.emplace_back (stage);
            if (held != stage)
                return;

            ++entered;
            changed.notify_all();
            changed.wait (lock, [this] { return released >= entered || open; });
        };
    }

    /** Waits until the job has entered the held checkpoint this many times. */
    bool waitEntered (int count)
    {
        std::unique_lock lock (mutex);
        return changed.wait_for (lock, patience, [&] { return entered >= count; });
    }

    void releaseOne()
    {
        const std::lock_guard lock (mutex);
        ++released;
        changed.notify_all();
    }

    /** Lets every later entry through; call before the worker goes. */
    void openForGood()
    {
        const std::lock_guard lock (mutex);
        open = true;
        changed.notify_all();
    }

    std::vector<std::string> stagesSeen() const
    {
        const std::lock_guard lock (mutex);
        return stages;
    }

    int timesEntered() const
    {
        const std::lock_guard lock (mutex);
        return entered;
    }

private:
    const std::string held;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> stages;
    int entered = 0;
    int released = 0;
    bool open = false;
};

/** Polls the worker as the status pump does, until a result comes or patience runs out. */
inline std::optional<LiveBetaResult> waitForResult (beta::LiveBetaWorker& worker)
{
    for (auto until = std::chrono::steady_clock::now() + patience; std::chrono::steady_clock::now() < until;)
    {
        if (auto result = worker.takeResult())
            return result;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return std::nullopt;
}

} // namespace worker_test
