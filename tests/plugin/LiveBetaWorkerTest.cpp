// The worker with its real thread: one result per request, generations, cancellation while
// a job runs, a replaced pending request, dropped results and destruction mid-job.
// Also run under ThreadSanitizer.

#include "WorkerTestSupport.h"

#include "plugin/LiveCaptureBuffer.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
using namespace worker_test;
using beta::LiveBetaWorker;

LiveBetaRequest captureRequest (uint64_t id, uint64_t variant, int frames = 500)
{
    LiveBetaRequest request;
    request.id = id;
    request.variant = variant;
    request.controls = {1, 2, 3, 4, 6, 7};
    request.controlMask = 3;
    request.capture = makeCapture (frames);
    return request;
}

/** A worker whose progress callback can hold a job; the gate is opened before the worker
    goes, so a failing test never leaves the destructor waiting on a held job. */
struct HeldWorker
{
    explicit HeldWorker (const char* stageToHold, beta::GenerationStages stages = beta::GenerationStages::linked())
        : gate (stageToHold), worker (std::make_unique<LiveBetaWorker> (gate.callback(), std::move (stages)))
    {
    }

    /** Opens a generation and submits a job of it, which is held on its first entry.
        Returns the generation. */
    uint64_t holdAJob (uint64_t variant)
    {
        const auto id = worker->cancel();
        worker->submit (captureRequest (id, variant));
        EXPECT_TRUE (gate.waitEntered (1));
        return id;
    }

    ~HeldWorker()
    {
        gate.openForGood();
        worker.reset();
    }

    Gate gate;
    std::unique_ptr<LiveBetaWorker> worker;
};

/** Waits for the next result and checks whose it is. */
void expectNextResult (LiveBetaWorker& worker, uint64_t id, uint64_t variant)
{
    const auto result = waitForResult (worker);
    ASSERT_TRUE (result) << "no result for variant " << variant;
    EXPECT_EQ (result->id, id);
    EXPECT_EQ (result->variant, variant);
}

using WorkerThread = PrivateJobFolder;
} // namespace

TEST_F (WorkerThread, CancelOnAnIdleWorkerOpensTheNextGeneration)
{
    LiveBetaWorker worker ({});
    EXPECT_EQ (worker.currentGeneration(), 0u);
    EXPECT_EQ (worker.cancel(), 1u);
    EXPECT_EQ (worker.cancel(), 2u);
    EXPECT_FALSE (worker.takeResult());
}

TEST_F (WorkerThread, FailingRequestsGiveExactlyOneResultEach)
{
    FakeStages fakes;
    fakes.failAt = "performance";
    LiveBetaWorker worker ({}, fakes.stages());
    const auto id = worker.cancel();

    struct Case
    {
        const char* name;
        std::function<void (LiveBetaRequest&)> change;
        std::string error;
    };

    const Case cases[] = {
        {"no capture", [] (LiveBetaRequest& r) { r.capture.reset(); },
         "Request requires exactly one new capture or bound cached capture"},
        {"FILLS version", [] (LiveBetaRequest& r) { r.fillUse = 7; }, "Unknown FILLS state version"},
        {"end policy", [] (LiveBetaRequest& r) { r.capture->captureEndPolicy = 2; }, "Unknown capture end policy"},
        {"tempo changed", [] (LiveBetaRequest& r) { r.capture->tempoChanged = true; },
         "Tempo or time signature changed. Scan a section with constant tempo and 4/4."},
        {"a stage refuses", [] (LiveBetaRequest&) {}, "performance failed"},
    };

    uint64_t variant = 10;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto request = captureRequest (id, ++variant);
        c.change (request);
        worker.submit (std::move (request));

        const auto result = waitForResult (worker);
        ASSERT_TRUE (result);
        EXPECT_EQ (result->id, id);
        EXPECT_EQ (result->variant, variant);
        EXPECT_EQ (result->error, c.error);
        EXPECT_EQ (result->controls, beta::defaultControlValues);
        EXPECT_EQ (result->controlMask, 0);
        EXPECT_FALSE (result->wav || result->mid || result->basis || result->analysis || result->performance);
        EXPECT_FALSE (worker.takeResult()) << "each result is handed out once";
    }

    EXPECT_LE (filesLeft(), 0) << "a failed job's WAV goes with it";
}

TEST_F (WorkerThread, StaleRequestsNeverRun)
{
    HeldWorker held ("capture_wav");
    auto& worker = *held.worker;

    const auto old = worker.cancel();
    const auto current = worker.cancel();
    worker.submit (captureRequest (old, 1));
    worker.submit (captureRequest (current + 1, 2));
    worker.submit (captureRequest (current, 3));
    held.gate.openForGood();

    expectNextResult (worker, current, 3);
    EXPECT_EQ (held.gate.timesEntered(), 1);
}

TEST_F (WorkerThread, CancelWhileRunningDropsTheJobAndServesTheNextId)
{
    HeldWorker held ("capture_wav");
    auto& worker = *held.worker;

    held.holdAJob (1);

    // The job is inside its checkpoint; it ends at the check right after it.
    const auto next = worker.cancel();
    held.gate.releaseOne();

    worker.submit (captureRequest (next, 2));
    ASSERT_TRUE (held.gate.waitEntered (2));
    held.gate.releaseOne();

    expectNextResult (worker, next, 2);
    EXPECT_FALSE (worker.takeResult());

    // The cancelled job never reached its analysis checkpoint; the next one passes them all.
    const auto stages = held.gate.stagesSeen();
    EXPECT_EQ (stages, (std::vector<std::string>{"capture_wav", "capture_wav", "analysis", "performance", "midi",
                                                 "before_publish"}));
    EXPECT_LE (filesLeft(), 0);
}

TEST_F (WorkerThread, APendingRequestIsReplaced)
{
    HeldWorker held ("capture_wav");
    auto& worker = *held.worker;

    const auto id = held.holdAJob (1);

    // Both wait while the first job is held: only the second runs.
    worker.submit (captureRequest (id, 2));
    worker.submit (captureRequest (id, 3));
    held.gate.releaseOne();

    // The next job to enter is the last one submitted.
    ASSERT_TRUE (held.gate.waitEntered (2));
    expectNextResult (worker, id, 1);
    held.gate.openForGood();

    expectNextResult (worker, id, 3);
    EXPECT_EQ (held.gate.timesEntered(), 2);
}

TEST_F (WorkerThread, CancelDropsAnUntakenResultWithItsFiles)
{
    FakeStages fakes;
    HeldWorker held ("capture_wav", fakes.stages());
    auto& worker = *held.worker;

    const auto id = held.holdAJob (1);
    worker.submit (captureRequest (id, 2));
    held.gate.releaseOne();

    // The second job is held, so the first one's result is stored and nobody took it.
    ASSERT_TRUE (held.gate.waitEntered (2));
    EXPECT_EQ (filesLeft(), 7) << "the first job's WAV, MIDI and five reports";
    const auto firstFiles = fakes.filesSeen();
    ASSERT_EQ (firstFiles.size(), 3u);

    const auto next = worker.cancel();
    for (const auto& f : firstFiles)
        EXPECT_FALSE (f.exists()) << f.getFileName();
    EXPECT_EQ (filesLeft(), 0);

    // The held job was cancelled too: the next result is the next id's.
    held.gate.releaseOne();
    worker.submit (captureRequest (next, 3));
    held.gate.openForGood();

    expectNextResult (worker, next, 3);
    EXPECT_EQ (fakes.analyses, 2);
}

TEST_F (WorkerThread, DestructionDuringAJobAbandonsIt)
{
    FakeStages fakes;
    fakes.analysisWaitsForCancel = true;
    Gate gate ("");
    auto worker = std::make_unique<LiveBetaWorker> (gate.callback(), fakes.stages());

    const auto id = worker->cancel();
    worker->submit (captureRequest (id, 1));
    for (auto until = std::chrono::steady_clock::now() + patience;
         !fakes.analysisEntered && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    ASSERT_TRUE (fakes.analysisEntered);

    // Waits while the job runs; never runs.
    worker->submit (captureRequest (id, 2));

    // Returns once the thread has ended; the job stops at its next check.
    worker.reset();

    EXPECT_EQ (gate.stagesSeen(), (std::vector<std::string>{"capture_wav", "analysis"}));
    EXPECT_EQ (fakes.analyses, 1);
    EXPECT_EQ (fakes.performances, 0);
    EXPECT_EQ (filesLeft(), 0);
}

TEST_F (WorkerThread, AnExceptionOfAnyTypeEndsAsAnErrorResult)
{
    struct NotAStandardException
    {
    };

    struct Case
    {
        const char* name;
        std::function<void()> fail;
        std::string error;
    };

    const Case cases[] = {
        {"an exception of no standard type", [] { throw NotAStandardException{}; }, "Generation failed"},
        {"an integer", [] { throw 42; }, "Generation failed"},
        // An empty error would read as success.
        {"a standard exception without text", [] { throw std::runtime_error (""); }, "Generation failed"},
        {"a standard exception", [] { throw std::runtime_error ("analysis refused"); }, "analysis refused"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto stages = beta::GenerationStages::linked();
        stages.analyse = [fail = c.fail] (const juce::File&, const live::OfflineAnalysisInput&,
                                          const CancellationPredicate&) -> beta::GenerationStages::AnalysisHandle
        {
            fail();
            return {};
        };
        LiveBetaWorker worker ({}, stages);

        // The thread goes on serving requests after each failure.
        for (uint64_t variant = 1; variant <= 2; ++variant)
        {
            const auto id = worker.cancel();
            worker.submit (captureRequest (id, variant));
            const auto result = waitForResult (worker);
            ASSERT_TRUE (result);
            EXPECT_EQ (result->variant, variant);
            EXPECT_EQ (result->error, c.error);
            EXPECT_FALSE (result->wav || result->analysis);
        }
    }

    EXPECT_EQ (filesLeft(), 0);
}

TEST_F (WorkerThread, ACaptureHandedOverWithLentFramesIsCopiedByTheJob)
{
    // The recorder's frames reach the capture WAV as they were, and the loan closes.
    LiveCaptureBuffer recorder;
    recorder.prepare (8000.0);
    recorder.arm (1, 4000);
    const auto source = makeCapture (3000);
    PlayHeadObservation head;
    head.hasBpm = true;
    head.bpm = 120.0;
    recorder.push (source->buffer, head);
    recorder.requestStop();
    recorder.push (source->buffer, head);
    ASSERT_EQ (recorder.captureState.load(), LiveCaptureBuffer::complete);

    auto stages = beta::GenerationStages::linked();
    stages.analyse = [source] (const juce::File& file, const live::OfflineAnalysisInput&,
                               const CancellationPredicate&) -> beta::GenerationStages::AnalysisHandle
    {
        std::unique_ptr<juce::AudioFormatReader> reader (
            juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr || reader->lengthInSamples != 3000)
            throw std::runtime_error ("not 3000 frames");

        juce::AudioBuffer<float> written (2, 3000);
        reader->read (&written, 0, 3000, 0, true, true);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 3000; ++i)
                if (std::abs (written.getSample (ch, i) - source->buffer.getSample (ch, i)) > 1.0e-6f)
                    throw std::runtime_error ("other frames");

        throw std::runtime_error ("the recorded frames");
    };
    LiveBetaWorker worker ({}, stages);

    LiveBetaRequest request;
    request.id = worker.cancel();
    request.capture = std::make_shared<beta::CapturedAudio> (recorder.lend());
    ASSERT_NE (request.capture->lentFrames, nullptr);
    EXPECT_EQ (request.capture->buffer.getNumSamples(), 0) << "nothing is copied at hand-over";
    worker.submit (std::move (request));

    const auto result = waitForResult (worker);
    ASSERT_TRUE (result);
    EXPECT_EQ (result->error, "the recorded frames");

    // Closed: arming again does not wait.
    recorder.arm (2, 4000);
}
