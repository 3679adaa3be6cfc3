// The worker job on the test thread: refusal order, stage order, analysis reuse on
// regeneration, and the files that a failed or cancelled job leaves (none).

#include "WorkerTestSupport.h"

#include "plugin/CapturedBasis.h"
#include "plugin/PerformanceRequestBuilder.h"
#include "support/FixturePerformance.h"
#include "support/MidoDump.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

namespace
{
using namespace worker_test;
using beta::CapturedBasis;
using beta::LiveBetaWorker;

// Runs LiveBetaWorker::runJob on the test thread, mostly with fake stages that count analyses and
// outputs, record each file they are handed and can fail at a named stage. Some cases use the
// fixture's real writers instead. The cases check which refusals come before any file or progress
// report, the stage order, reuse of a kept analysis on regeneration, and that failed, cancelled or
// released jobs leave only the kept result's files. refusalOf returns the thrown text, or an empty
// string when the call returns normally.
std::string refusalOf (const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return {};
}

// Each test gets a fresh worker whose progress callback appends stage names. TearDown destroys the
// worker before the base teardown runs.
class WorkerJob : public PrivateJobFolder
{
protected:
    void SetUp() override
    {
        PrivateJobFolder::SetUp();
        worker = std::make_unique<LiveBetaWorker> ([this] (const char* stage) { progress.emplace_back (stage); },
                                                   fakes.stages());
    }

    void TearDown() override
    {
        worker.reset();
        PrivateJobFolder::TearDown();
    }

    // SPACE, RISE, IMPACT, FILL STYLE, TIMING, FILLS; FILL STYLE, TIMING and FILLS are in force.
    LiveBetaRequest newCaptureRequest (int frames = 1000)
    {
        // With mapping 1, responseMask 5 puts SPACE and IMPACT into their responses. frames sets
        // the length of the new capture.
        LiveBetaRequest request;
        request.id = 3;
        request.variant = 0;
        request.controls = {1, 2, 3, 4, 6, 7};
        request.controlMapping = 1;
        request.fillUse = 1;
        request.responseMask = 5;
        request.controlMask = 3;
        request.capture = makeCapture (frames);
        return request;
    }

    LiveBetaResult run (LiveBetaRequest& request, const CancellationPredicate& isCancelled = {})
    {
        return worker->runJob (request, isCancelled);
    }

    FakeStages fakes;
    std::vector<std::string> progress; // the test thread runs the job
    std::unique_ptr<LiveBetaWorker> worker;
};
} // namespace

TEST_F (WorkerJob, RefusalsBeforeAnyFile)
{
    // A basis with a WAV handle but no analysis; its file is never written.
    const auto keptWithoutAnalysis = std::make_shared<const CapturedBasis> (beta::TempFile::create (".wav"), nullptr);
    const std::string exactlyOne = "Request requires exactly one new capture or bound cached capture";

    struct Case
    {
        const char* name;
        bool capture, basis;
        uint8_t fillUse;
        std::string expected;
    };

    // The second row has both inputs and an unknown FILLS version, yet gets the capture message,
    // so the capture-or-basis check comes first. The basis without analysis is refused before any
    // stage reports.
    const Case cases[] = {
        {"neither", false, false, 0, exactlyOne},
        {"both, before the FILLS version", true, true, 2, exactlyOne},
        {"FILLS version 2", true, false, 2, "Unknown FILLS state version"},
        {"kept basis without analysis", false, true, 1, "Moved-from offline analysis"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        progress.clear();
        auto request = newCaptureRequest();
        request.fillUse = c.fillUse;
        if (!c.capture)
            request.capture.reset();
        if (c.basis)
            request.basis = keptWithoutAnalysis;

        EXPECT_EQ (refusalOf ([&] { run (request); }), c.expected);
        EXPECT_TRUE (progress.empty()) << "refused before the first checkpoint";
    }

    // Nothing reached disk, including the unwritten basis WAV.
    EXPECT_EQ (filesLeft(), 0);
}

TEST_F (WorkerJob, CaptureRefusalsLeaveNoFile)
{
    // An unknown end policy, a meter change during capture and a 6/8 start, each refused before
    // the WAV or the analysis.
    const std::function<void (beta::CapturedAudio&)> changes[] = {
        [] (beta::CapturedAudio& c) { c.captureEndPolicy = 2; },
        [] (beta::CapturedAudio& c) { c.meterChanged = true; },
        [] (beta::CapturedAudio& c)
        {
            c.startObservation.hasTimeSignature = true;
            c.startObservation.numerator = 6;
            c.startObservation.denominator = 8;
        },
    };
    const char* expected[] = {"Unknown capture end policy",
                              "Tempo or time signature changed. Scan a section with constant tempo and 4/4.",
                              "Tambrelo Live supports straight 4/4. Scan a 4/4 section."};

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (expected[i]);
        auto request = newCaptureRequest();
        changes[i](*request.capture);
        EXPECT_EQ (refusalOf ([&] { run (request); }), expected[i]);
    }

    EXPECT_EQ (filesLeft(), 0);
    EXPECT_EQ (fakes.analyses, 0);
}

TEST_F (WorkerJob, NewCaptureRunsEveryStageInOrder)
{
    auto request = newCaptureRequest (70'000);
    // Built first, because the job takes the capture out of the request.
    const auto expectedPerformance = beta::buildPerformanceRequest (request);

    auto result = run (request);

    EXPECT_EQ (progress,
               (std::vector<std::string>{"capture_wav", "analysis", "performance", "midi", "before_publish"}));
    EXPECT_EQ (request.capture, nullptr) << "the audio goes once it is on disk";
    EXPECT_EQ (result.id, 3u);
    EXPECT_EQ (result.controls, request.controls);
    EXPECT_EQ (result.controlMask, 3);
    EXPECT_TRUE (result.error.empty());
    ASSERT_TRUE (result.wav && result.mid && result.basis && result.analysis && result.performance);
    // The result's basis holds the same WAV and analysis handles, so a later regeneration can
    // reuse both.
    EXPECT_EQ (result.basis->wav, result.wav);
    EXPECT_EQ (result.basis->analysis, result.analysis);

    // The analysis sees the neutral 5.0 for the controls that act on the performance.
    const auto& analysis = result.analysis->data();
    EXPECT_EQ (analysis.pcm.frames, 70'000u) << "the analysis of the capture WAV";
    // SPACE, RISE and IMPACT keep 1, 2 and 3, while FILL STYLE, TIMING and FILLS become 5. Mapping
    // 1 and mask 5 pass through unchanged.
    EXPECT_EQ (analysis.input.analysisControls, (live::ControlValues{1, 2, 3, 5, 5, 5}));
    EXPECT_EQ (analysis.input.controlMapping, 1);
    EXPECT_EQ (analysis.input.analysisResponseMask, 5);
    EXPECT_EQ (analysis.input.milliBpm, 120'000u);
    EXPECT_FALSE (analysis.input.betaCaptureProvenance.empty());

    EXPECT_EQ (fakes.requestOf (result.performance), expectedPerformance);

    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (
        format.createReaderFor (result.wav->file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 70'000);

    // The fakes saw, in order, the WAV for analysis, the MIDI file for output and the analysis
    // report next to it.
    const auto seen = fakes.filesSeen();
    ASSERT_EQ (seen.size(), 3u);
    EXPECT_EQ (seen[0], result.wav->file);
    EXPECT_EQ (seen[1], result.mid->file);
    EXPECT_EQ (seen[2], result.mid->file.withFileExtension (".analysis.json"));
    EXPECT_EQ (seen[2].loadFileAsString(), "host-capture 1");
    EXPECT_EQ (filesLeft(), 7) << "WAV, MIDI and five reports";

    // Dropping the result releases the last owners, which deletes all seven files.
    result = {};
    EXPECT_EQ (filesLeft(), 0);
}

TEST_F (WorkerJob, RegenerationReusesTheAnalysisUnlessItsSettingsMoved)
{
    auto first = newCaptureRequest();
    const auto kept = run (first);
    const auto keptBasis = kept.basis;
    const auto& keptInput = kept.analysis->data().input;

    struct Case
    {
        const char* name;
        std::function<void (LiveBetaRequest&)> change;
        bool reused;
    };

    // Reuse holds while only TIMING and FILL STYLE move, with or without their mask, or while
    // FILLS moves under fillUse 1. Under fillUse 0, FILLS enters the analysis, so it matches only
    // at the analysed 5; its value 7 forces a new analysis. SPACE, RISE, IMPACT, the response mask
    // and the mapping also force one.
    const Case cases[] = {
        {"nothing moved", [] (LiveBetaRequest&) {}, true},
        {"TIMING and FILL STYLE moved",
         [] (LiveBetaRequest& r)
         {
             r.controls[live::timingControl] = 0;
             r.controls[live::fillStyleControl] = 10;
         },
         true},
        {"TIMING and FILL STYLE moved without their mask",
         [] (LiveBetaRequest& r)
         {
             r.controlMask = 0;
             r.controls[live::timingControl] = 9;
             r.controls[live::fillStyleControl] = 1;
         },
         true},
        {"FILLS moved while in force", [] (LiveBetaRequest& r) { r.controls[live::fillsControl] = 0; }, true},
        {"FILLS at its analysed value, fillUse 0",
         [] (LiveBetaRequest& r)
         {
             r.fillUse = 0;
             r.controls[live::fillsControl] = 5;
         },
         true},
        {"FILLS moved, fillUse 0", [] (LiveBetaRequest& r) { r.fillUse = 0; }, false},
        {"SPACE moved", [] (LiveBetaRequest& r) { r.controls[live::spaceControl] = 1.5f; }, false},
        {"RISE moved", [] (LiveBetaRequest& r) { r.controls[live::riseControl] = 9; }, false},
        {"IMPACT moved", [] (LiveBetaRequest& r) { r.controls[live::impactControl] = 0; }, false},
        {"response mask changed", [] (LiveBetaRequest& r) { r.responseMask = 1; }, false},
        {"mapping changed", [] (LiveBetaRequest& r) { r.controlMapping = 0; }, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto request = newCaptureRequest();
        request.capture.reset();
        request.basis = keptBasis;
        // A new variant per regeneration shows that the variant reaches the performance whether or
        // not the analysis is reused.
        request.variant = 4;
        c.change (request);

        const auto analysesBefore = fakes.analyses.load();
        const auto result = run (request);

        EXPECT_EQ (result.variant, 4u);
        EXPECT_EQ (result.wav, kept.wav) << "the kept WAV is shared, never copied";
        // Each run writes its own MIDI file, even when the analysis is reused.
        EXPECT_NE (result.mid, kept.mid);
        EXPECT_EQ (fakes.requestOf (result.performance).variant, 4u);

        if (c.reused)
        {
            EXPECT_EQ (fakes.analyses, analysesBefore);
            EXPECT_EQ (result.analysis, kept.analysis);
            EXPECT_EQ (result.basis, keptBasis) << "the very same basis object";
            continue;
        }

        // One extra analysis, wrapped in a new basis that still shares the kept WAV.
        EXPECT_EQ (fakes.analyses, analysesBefore + 1);
        ASSERT_NE (result.analysis, kept.analysis);
        EXPECT_NE (result.basis, keptBasis);
        EXPECT_EQ (result.basis->wav, kept.wav);
        EXPECT_EQ (result.basis->analysis, result.analysis);

        // A new analysis of the same capture: the first capture's context and provenance,
        // the kept TIMING and FILL STYLE, the request's settings.
        const auto& input = result.analysis->data().input;
        EXPECT_EQ (input.betaCaptureProvenance, keptInput.betaCaptureProvenance);
        EXPECT_EQ (input.milliBpm, keptInput.milliBpm);
        EXPECT_EQ (input.tempoOrigin, keptInput.tempoOrigin);
        // The new analysis still sees 5 for TIMING and FILL STYLE, whatever the request holds.
        EXPECT_EQ (input.analysisControls[live::timingControl], 5.0f);
        EXPECT_EQ (input.analysisControls[live::fillStyleControl], 5.0f);
        EXPECT_EQ (input.controlMapping, request.controlMapping);
        EXPECT_EQ (input.analysisResponseMask, request.responseMask);
    }
}

TEST_F (WorkerJob, FailuresDeleteTheFilesTheJobMade)
{
    struct Case
    {
        const char* failAt;
        bool regenerate;
        const char* error;
    };

    // A finished job whose seven files must outlast every failing case below.
    auto keptRequest = newCaptureRequest();
    const auto kept = run (keptRequest);
    const auto keptFiles = filesLeft();

    for (const auto& c : {Case{"analysis", false, "analysis failed"}, Case{"performance", false, "performance failed"},
                          Case{"reports", false, "reports failed"}, Case{"reports", true, "reports failed"}})
    {
        SCOPED_TRACE (testing::Message() << c.failAt << (c.regenerate ? " on regeneration" : ""));
        fakes.failAt = c.failAt;

        auto request = newCaptureRequest();
        if (c.regenerate)
        {
            request.capture.reset();
            // Regeneration reuses the kept WAV, which a failing job must leave in place.
            request.basis = kept.basis;
        }

        const auto seenBefore = fakes.filesSeen().size();
        EXPECT_EQ (refusalOf ([&] { run (request); }), c.error);

        // Each file a stage was handed is gone, and nothing else of this job is left.
        const auto seen = fakes.filesSeen();
        // Only files seen since this run began are checked; the kept WAV is the one that may
        // remain.
        for (auto i = seenBefore; i < seen.size(); ++i)
            EXPECT_EQ (seen[i].exists(), seen[i] == kept.wav->file) << seen[i].getFileName();
        EXPECT_EQ (filesLeft(), keptFiles);
    }

    EXPECT_TRUE (kept.wav->file.existsAsFile());
}

TEST_F (WorkerJob, TheRealWritersLeaveTheMidiFileAndItsFiveReports)
{
    const tambrelo::test::FixtureStages fixture;
    // Real stages from the fixture, with no progress callback.
    const LiveBetaWorker real ({}, fixture.stages());

    auto request = newCaptureRequest (16'000);
    auto result = real.runJob (request, {});
    ASSERT_TRUE (result.mid);

    const auto midi = result.mid->file;
    EXPECT_EQ (midi.getParentDirectory(), beta::TempFile::folder());
    EXPECT_EQ (midi.getFileExtension(), ".mid");
    // reportFilesOf names the five reports beside the MIDI file, and each must hold data.
    for (const auto& file : beta::TempFile::reportFilesOf (midi))
        EXPECT_GT (file.getSize(), 0) << file.getFileName();
    EXPECT_EQ (filesLeft(), 7) << "WAV, MIDI and five reports";

    // The written MIDI is summarised from a dump: the fixture's notes, all on channel 10, every
    // note ended, and no other messages.
    const auto mido = tambrelo::test::summariseMidoDump (tambrelo::test::midoDumpOf (midi));
    EXPECT_EQ (mido.notesOn, tambrelo::test::fixtureNotes);
    EXPECT_TRUE (mido.allOnChannel10);
    EXPECT_TRUE (mido.everyNoteEnds);
    EXPECT_TRUE (mido.others.empty()) << mido.others.front();

    const auto analysisReport = juce::JSON::parse (midi.withFileExtension (".analysis.json"));
    EXPECT_EQ (analysisReport.getProperty ("sourceMaterial", {}).toString(), "host-capture");
    EXPECT_TRUE (
        midi.withFileExtension (".expected.csv").loadFileAsString().startsWith ("tick,type,channel,pitch,velocity\n"));

    result = {};
    EXPECT_EQ (filesLeft(), 0) << "the MIDI file takes its reports with it";
}

TEST_F (WorkerJob, ATemporaryFolderOutsideAsciiIsNoProblem)
{
    // Every file of the job, the analysis's private snapshot included, lies under it.
    const auto folder = root.getChildFile (juce::CharPointer_UTF8 ("Temp \xc3\xbc \xe9\x9f\xb3"));
    ASSERT_TRUE (folder.createDirectory());
    // TMPDIR is changed for the process, and the assertion shows that TempFile::folder follows it
    // at call time.
    setenv ("TMPDIR", folder.getFullPathName().toRawUTF8(), 1);
    ASSERT_EQ (beta::TempFile::folder().getParentDirectory(), folder);

    const tambrelo::test::FixtureStages fixture;
    const LiveBetaWorker real ({}, fixture.stages());
    auto request = newCaptureRequest (16'000);
    auto result = real.runJob (request, {});

    ASSERT_TRUE (result.mid);
    EXPECT_EQ (filesLeft(), 7) << "WAV, MIDI and five reports";
    for (const auto& file : beta::TempFile::reportFilesOf (result.mid->file))
        EXPECT_GT (file.getSize(), 0) << file.getFileName();

    result = {};
    EXPECT_EQ (filesLeft(), 0);
}

TEST_F (WorkerJob, AFailingWriterDeletesTheNewMidiFileAndItsReportsAtOnce)
{
    const tambrelo::test::FixtureStages fixture;
    const LiveBetaWorker real ({}, fixture.stages());

    auto first = newCaptureRequest (16'000);
    const auto kept = real.runJob (first, {});
    ASSERT_EQ (filesLeft(), 7);

    // The MIDI file, the first-pass plan report and part of the diagnostics are written
    // before the writer stops.
    fixture.setPerform (tambrelo::test::FixtureStages::Perform::broken);

    // For both a new capture and a regeneration, the partial MIDI file, its reports and any new
    // WAV are deleted before the exception reaches the caller, so only the kept seven remain.
    for (const bool regenerate : {false, true})
    {
        SCOPED_TRACE (regenerate ? "regeneration" : "new capture");
        auto request = newCaptureRequest (16'000);
        if (regenerate)
        {
            request.capture.reset();
            request.basis = kept.basis;
        }

        EXPECT_EQ (refusalOf ([&] { real.runJob (request, {}); }), "quantization diagnostic keyed by stable ID");
        EXPECT_EQ (filesLeft(), 7) << "only the kept result's files";
    }

    EXPECT_TRUE (kept.wav->file.existsAsFile());
    EXPECT_TRUE (kept.mid->file.existsAsFile());
}

TEST_F (WorkerJob, AWorkerWithoutEveryStageIsRefused)
{
    struct Case
    {
        std::function<void (beta::GenerationStages&)> remove;
        const char* expected;
    };

    // analysisInput and analyse share one message, so either one missing reads as the analysis
    // stage.
    const Case cases[] = {
        {[] (beta::GenerationStages& s) { s.analysisInput = nullptr; }, "Generation stage missing: analysis"},
        {[] (beta::GenerationStages& s) { s.analyse = nullptr; }, "Generation stage missing: analysis"},
        {[] (beta::GenerationStages& s) { s.perform = nullptr; }, "Generation stage missing: performance"},
        {[] (beta::GenerationStages& s) { s.writePerformanceOutputs = nullptr; }, "Generation stage missing: midi"},
        {[] (beta::GenerationStages& s) { s.writeAnalysisJson = nullptr; },
         "Generation stage missing: analysis report"},
    };

    // missingStage returns null when no stage is missing.
    EXPECT_EQ (beta::GenerationStages::linked().missingStage(), nullptr) << "the build links every stage";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        auto stages = fakes.stages();
        c.remove (stages);
        bool threadStarted = false;
        // Records whether the worker tried to start its thread; the constructor must refuse before
        // this is called.
        const LiveBetaWorker::ThreadStarter starter = [&threadStarted] (std::function<void()> body)
        {
            threadStarted = true;
            return std::thread (std::move (body));
        };

        try
        {
            const LiveBetaWorker partial ({}, stages, starter);
            ADD_FAILURE() << "a worker without the stage";
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_STREQ (e.what(), c.expected);
        }
        EXPECT_FALSE (threadStarted);
    }
}

TEST_F (WorkerJob, AStageThatGivesNoPerformanceFailsTheJob)
{
    auto stages = fakes.stages();
    // The perform stage returns an empty handle instead of a performance.
    stages.perform = [] (const auto&, const auto&, const auto&) { return beta::GenerationStages::PerformanceHandle(); };
    const LiveBetaWorker empty ({}, stages);

    auto request = newCaptureRequest();
    EXPECT_EQ (refusalOf ([&] { empty.runJob (request, {}); }), "Performance stage gave no performance");
    // No writer ran, and the WAV already written for the capture is gone as well.
    EXPECT_EQ (fakes.outputs, 0);
    EXPECT_EQ (filesLeft(), 0);
}

TEST_F (WorkerJob, CancelDuringTheWavWriteDeletesIt)
{
    // Calls 1 and 2 are the checkpoint's, then one per block of 65,536 frames.
    int calls = 0;
    bool wavStarted = false;
    // Calls 3 and 4 are blocks one and two. At call 4 exactly one file, the half-written WAV,
    // should exist.
    const CancellationPredicate cancelInSecondBlock = [&]
    {
        if (++calls == 4)
        {
            wavStarted = filesLeft() == 1;
            return true;
        }
        return false;
    };

    // Three blocks of 65,536 frames, so the cancel lands in the middle of the write.
    auto request = newCaptureRequest (3 * 65'536);
    EXPECT_THROW (run (request, cancelInSecondBlock), WorkCancelled);
    // Exactly four calls, so nothing asks again after the cancel.
    EXPECT_EQ (calls, 4);
    EXPECT_TRUE (wavStarted);
    EXPECT_EQ (filesLeft(), 0);
    EXPECT_EQ (fakes.analyses, 0);
}
