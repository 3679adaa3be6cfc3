// What the processor's life does to the files of a scan: destruction while a request runs,
// the resets of prepareToPlay and a state restore, and a worker whose thread cannot start.

#include "support/PrivateTempFolder.h"
#include "support/PumpFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <system_error>

namespace
{
using namespace pump_test;

// The drag copy writes log lines: the application-data folder (~/.config here) moves with HOME.
class ProcessorLifecycle : public PrivateFolderFor
{
protected:
    ProcessorLifecycle() : PrivateFolderFor ("HOME") {}
};

// The job's files are counted in a temporary folder no other test process writes to.
using ProcessorJobFiles = PrivateTempFolder;

void playAndStop (HostStandIn& host, Processor& p, int frames)
{
    host.transport().playing = true;
    juce::AudioBuffer<float> block (2, 441);
    for (int done = 0; done < frames; done += block.getNumSamples())
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.25f, block.getNumSamples());
        host.process (block);
        ProcessorTestAccess::pollLiveCapture (p);
    }

    host.transport().playing = false;
    block.clear();
    host.process (block);
    ProcessorTestAccess::pollLiveCapture (p);
}

/** A kept result with real files: the capture WAV, the MIDI file and one report. */
quellmarks::beta::LiveBetaResult keptResultWithFiles()
{
    quellmarks::beta::LiveBetaResult kept;
    kept.wav = quellmarks::beta::TempFile::create (".wav");
    kept.mid = quellmarks::beta::TempFile::create (".mid");
    EXPECT_TRUE (kept.wav->file.replaceWithText ("kept capture"));
    EXPECT_TRUE (kept.mid->file.replaceWithText ("MThd"));
    EXPECT_TRUE (kept.mid->file.withFileExtension (".plan.json").replaceWithText ("{}"));
    kept.analysis = ProcessorTestAccess::emptyAnalysisHandle();
    kept.basis = std::make_shared<const quellmarks::beta::CapturedBasis> (kept.wav, kept.analysis);
    return kept;
}
} // namespace

TEST_F (ProcessorJobFiles, DestroyingTheProcessorWhileARequestRunsLeavesNoTemporaryFile)
{
    StubStages stubs;
    stubs.log->analysisFails = false;
    stubs.log->performanceFails = false;

    // The job holds after its MIDI file and reports are written, until its request is
    // cancelled, which the destructor does.
    std::atomic<const quellmarks::beta::LiveBetaWorker*> worker{nullptr};
    std::atomic<uint64_t> heldGeneration{0};
    const auto holdBeforePublishing = [&] (const char* stage)
    {
        if (std::string (stage) != "before_publish")
            return;
        const auto generation = worker.load()->currentGeneration();
        heldGeneration.store (generation);
        for (int i = 0; i < 30'000 && worker.load()->currentGeneration() == generation; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    };

    juce::File wav, mid;
    {
        HostStandIn host (ProcessorTestAccess::makeProcessor (stubs.stages(), holdBeforePublishing));
        auto& p = dynamic_cast<Processor&> (host.processor());
        worker.store (ProcessorTestAccess::worker (p));
        host.prepare (44100.0, 441);
        p.armCapture ("rockpop", {});
        playAndStop (host, p, 22050);
        ASSERT_EQ (p.getStatusCode(), 5);

        for (int i = 0; i < 30'000 && heldGeneration.load() == 0; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        ASSERT_NE (heldGeneration.load(), 0u) << "the job never reached its last checkpoint";

        {
            const std::lock_guard lock (stubs.log->mutex);
            wav = stubs.log->wav;
        }
        const auto files = quellmarks::beta::TempFile::folder().findChildFiles (juce::File::findFiles, false, "*.mid");
        ASSERT_EQ (files.size(), 1);
        mid = files[0];
        ASSERT_TRUE (wav.existsAsFile());
        ASSERT_TRUE (mid.withFileExtension (".analysis.json").existsAsFile());
    }

    // The destructor returned after the worker thread had ended.
    EXPECT_FALSE (wav.exists());
    EXPECT_FALSE (mid.exists());
    EXPECT_FALSE (mid.withFileExtension (".analysis.json").exists());
    EXPECT_EQ (quellmarks::beta::TempFile::folder().getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST_F (ProcessorLifecycle, PrepareAndStateRestoreDropTheKeptResultAndTheDragCopy)
{
    const std::pair<const char*, std::function<void (Processor&)>> resets[]{
        {"prepareToPlay", [] (Processor& p) { p.prepareToPlay (48000.0, 512); }},
        {"setStateInformation",
         [] (Processor& p)
         {
             juce::MemoryBlock state;
             p.getStateInformation (state);
             p.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
         }},
    };

    for (const auto& [name, reset] : resets)
    {
        SCOPED_TRACE (name);
        Scan scan (44100.0);
        auto& p = scan.processor;

        auto kept = keptResultWithFiles();
        const auto wav = kept.wav->file;
        const auto mid = kept.mid->file;
        ProcessorTestAccess::keepResult (p, std::move (kept), {}, 6);

        juce::File dragCopy;
        ASSERT_TRUE (p.prepareMidiDragCopy (dragCopy));
        ASSERT_TRUE (dragCopy.existsAsFile());

        reset (p);

        EXPECT_FALSE (ProcessorTestAccess::hasKeptResult (p));
        EXPECT_FALSE (dragCopy.exists());
        EXPECT_EQ (ProcessorTestAccess::dragCopyFile (p), juce::File());
        // The processor held the result's files alone: they went with it.
        EXPECT_FALSE (wav.exists());
        EXPECT_FALSE (mid.exists());
        EXPECT_FALSE (mid.withFileExtension (".plan.json").exists());

        const auto snapshot = p.getUiSnapshot();
        EXPECT_EQ (snapshot.statusCode, 0);
        EXPECT_EQ (snapshot.midiFile, juce::File());
        EXPECT_FALSE (snapshot.midiAvailable);
        EXPECT_FALSE (p.canRegenerate());
    }
}

TEST (ProcessorWithoutWorker, AWorkerThreadThatCannotStartLeavesAProcessorThatRefusesEveryScan)
{
    const std::system_error failure (std::make_error_code (std::errc::resource_unavailable_try_again));
    const auto expected = "Capture worker unavailable: " + juce::String (failure.what());

    std::unique_ptr<Processor> made;
    ASSERT_NO_THROW (made = ProcessorTestAccess::makeProcessor (quellmarks::beta::GenerationStages::linked(), {},
                                                                [&failure] (std::function<void()>) -> std::thread
                                                                { throw failure; }));
    ASSERT_EQ (ProcessorTestAccess::worker (*made), nullptr);
    EXPECT_EQ (made->getStatusCode(), 7);
    EXPECT_EQ (made->getUiSnapshot().statusText, expected);

    HostStandIn host (std::move (made));
    auto& p = dynamic_cast<Processor&> (host.processor());
    host.prepare (44100.0, 512);

    // The audio passes, the state saves and restores, the pump runs; a scan is refused.
    const auto signal = tambrelo::host::makeTestSignal (2, 4410, 44100.0, 3);
    EXPECT_EQ (tambrelo::host::runPassThrough (host, signal, {512, 100}).mismatches, 0);
    host.restoreState (host.saveState());
    p.armCapture ("rockpop", {});
    ProcessorTestAccess::pollLiveCapture (p);
    EXPECT_EQ (p.getStatusCode(), 7);
    EXPECT_EQ (p.getUiSnapshot().statusText, expected);
    EXPECT_FALSE (p.regenerateFromLastScan());
}
