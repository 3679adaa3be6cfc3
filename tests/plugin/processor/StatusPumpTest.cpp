// The status pump and scan control in the real processor, driven through the host
// stand-in: each way a scan ends, each refusal, and what reaches the worker.

#include "support/PrivateTempFolder.h"
#include "support/PumpFixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using namespace pump_test;

// Each expected status pairs a code with its exact text, and the scenarios compare whole trails
// against them, so any wording change in the processor must be made here too.
const Status armed { 1, "Scan armed. Start playback in your DAW." };
const Status capturing { 2, "Capturing audio. Stop playback or press STOP CAPTURE to finish." };
const Status working { 5, "Analyzing audio and building MIDI." };
const Status idle { 0, "Scan audio -> Generate MIDI." };
const Status tooShort { 7, "Capture was too short. Scan again." };

Status analysed (const char* what)
{
    // Code 7 also carries the stub analysis's own report, so a finished scan in these scenarios
    // ends at 7 with text that names the frame count, rate and tempo the worker actually received.
    return { 7, what };
}

// Published results leave files in the temporary folder and lines in the log.
using PublishingScan = PrivateTempAndHomeFolder;

/** Stages whose analysis and performance succeed, with the fixture performance. */
StubStages publishingStubs()
{
    // A default StubStages has analysisFails and performanceFails as the fixture sets them;
    // clearing both here lets a job reach the publishing path instead of ending in a stub error.
    StubStages stubs;
    stubs.log->analysisFails = false;
    stubs.log->performanceFails = false;
    return stubs;
}
} // namespace

TEST (StatusPump, ScanScenarios)
{
    // One scripted scan: the sample rate the Scan is prepared with, the calls that drive it, and
    // the full status trail it must leave, starting from the first status after construction.
    struct Case
    {
        const char* name;
        double rate;
        std::function<void (Scan&)> script;
        std::vector<Status> expected;
    };

    // Threshold cases come in pairs that bracket the limit: at 44100 Hz, 11024 frames are refused
    // as too short while 11025 frames (exactly a quarter second) go on to analysis.
    const Case cases[] {
        { "host stop", 44100.0,
          [] (Scan& s) { s.arm(); s.play (22050); s.stopTransport(); s.waitWhileWorking(); },
          { armed, capturing, working, analysed ("analysed 22050 frames at 44100 Hz, 120000 milli-BPM") } },

        { "11,024 frames at 44.1 kHz", 44100.0,
          [] (Scan& s) { s.arm(); s.play (11024); s.stopTransport(); s.waitWhileWorking(); },
          { armed, capturing, tooShort } },

        { "11,025 frames at 44.1 kHz", 44100.0,
          [] (Scan& s) { s.arm(); s.play (11025); s.stopTransport(); s.waitWhileWorking(); },
          { armed, capturing, working, analysed ("analysed 11025 frames at 44100 Hz, 120000 milli-BPM") } },

        { "stopped before playback started", 44100.0,
          [] (Scan& s) { s.arm(); s.stopTransport(); s.processor.requestCaptureStop(); s.stopTransport(); },
          { armed, tooShort } },

        { "nothing recorded below 4 Hz", 2.0,
          [] (Scan& s) { s.arm(); s.stopTransport(); s.processor.requestCaptureStop(); s.stopTransport(); },
          { armed, tooShort } },

        { "STOP CAPTURE", 44100.0,
          [] (Scan& s) { s.arm(); s.play (22050); s.processor.requestCaptureStop(); s.tick(); s.waitWhileWorking(); },
          { armed, capturing, working, analysed ("analysed 22050 frames at 44100 Hz, 120000 milli-BPM") } },

        { "no callback for more than 1800 ms", 44100.0,
          [] (Scan& s)
          {
              // The watchdog counts milliseconds since the last audio callback: a gap of exactly
              // 1800 still counts as capturing (code 2), and 1801 ends the capture.
              s.arm();
              s.play (22050);
              s.stalledMs = 1800;
              s.tick();
              EXPECT_EQ (s.processor.getStatusCode(), 2);
              s.stalledMs = 1801;
              s.tick();
              // Stop requested, completed and handed on in the one tick.
              EXPECT_EQ (s.processor.getStatusCode(), 5);
              s.waitWhileWorking();
          },
          { armed, capturing, working, analysed ("analysed 22050 frames at 44100 Hz, 120000 milli-BPM") } },

        { "a callback between the watchdog's two clock reads", 44100.0,
          [] (Scan& s)
          {
              // 0u - behind wraps to a value at or above 0x80000000, which the pump must read as a
              // callback that came after its own clock read; 0x7fffffff is the largest gap it
              // still treats as a real stall.
              s.arm();
              s.play (22050);
              // The pump's clock lies just behind the last callback: no stall, however
              // large the unsigned difference.
              for (const uint32_t behind : { 1u, 5u, 1801u, 0x80000000u })
              {
                  s.stalledMs = 0u - behind;
                  s.tick();
                  EXPECT_EQ (s.processor.getStatusCode(), 2) << behind << " ms behind";
              }
              s.stalledMs = 0x7fffffffu;
              s.tick();
              EXPECT_EQ (s.processor.getStatusCode(), 5) << "the largest stall";
              s.waitWhileWorking();
          },
          { armed, capturing, working, analysed ("analysed 22050 frames at 44100 Hz, 120000 milli-BPM") } },

        { "host releases resources", 44100.0,
          [] (Scan& s) { s.arm(); s.play (22050); s.host.release(); s.tick(); s.waitWhileWorking(); },
          { armed, capturing, working, analysed ("analysed 22050 frames at 44100 Hz, 120000 milli-BPM") } },

        { "6 s of silence after sound", 1000.0,
          [] (Scan& s) { s.arm(); s.play (441); s.play (6174, 0.0f); s.waitWhileWorking(); },
          { armed, capturing, working, analysed ("analysed 6615 frames at 1000 Hz, 120000 milli-BPM") } },

        { "300 s limit", 1000.0,
          [] (Scan& s) { s.arm(); s.play (301'000); s.waitWhileWorking(); },
          { armed, capturing, working, analysed ("analysed 300000 frames at 1000 Hz, 120000 milli-BPM") } },

        { "no position: recording starts with sound", 44100.0,
          [] (Scan& s)
          {
              // Without a transport position the capture cannot start on playback, so the 4410
              // leading silent frames are skipped and only the 22050 frames of sound reach the
              // analysis, with no tempo reported.
              s.host.transport().hasPosition = false;
              s.arm();
              s.play (4410, 0.0f);
              s.play (22050);
              s.processor.requestCaptureStop();
              s.tick();
              s.waitWhileWorking();
          },
          { armed, capturing, working, analysed ("analysed 22050 frames at 44100 Hz, no tempo") } },

        { "tempo change", 44100.0,
          [] (Scan& s)
          {
              // The bpm changes halfway through the recording; the stop still hands over to the
              // worker (code 5), and the worker's refusal arrives as the final code 7 rather than
              // as an early stop.
              s.arm();
              s.play (11025);
              s.host.transport().bpm = 121.0;
              s.play (11025);
              s.stopTransport();
              s.waitWhileWorking();
          },
          { armed, capturing, working,
            { 7, "Tempo or time signature changed. Scan a section with constant tempo and 4/4." } } },

        { "3/4 host", 44100.0,
          [] (Scan& s)
          {
              // The 3/4 signature is set before arming, yet the refusal still comes only after
              // capture and hand-over, at code 7 from the worker stage.
              s.host.transport().timeSignature = juce::AudioPlayHead::TimeSignature { 3, 4 };
              s.arm();
              s.play (22050);
              s.stopTransport();
              s.waitWhileWorking();
          },
          { armed, capturing, working, { 7, "Tambrelo Live supports straight 4/4. Scan a 4/4 section." } } },

        { "offline export", 44100.0,
          [] (Scan& s) { s.host.setOffline (true); s.arm(); s.play (4410); },
          { { 7, "Capture is disabled during offline export." } } },

        { "not prepared", 0.0, [] (Scan& s) { s.arm(); },
          { { 7, "Live capture buffer unavailable; check sample rate and memory." } } },

        { "style edm", 44100.0, [] (Scan& s) { s.arm ("edm"); s.play (4410); },
          { { 7, "Choose Rock/Pop or Soul/Funk, then scan again." } } },

        { "style words compare exactly", 44100.0, [] (Scan& s) { s.arm ("RockPop"); },
          { { 7, "Choose Rock/Pop or Soul/Funk, then scan again." } } },

        { "soulfunk", 44100.0, [] (Scan& s) { s.arm ("soulfunk"); },
          { armed } },

        { "STOP while capturing", 44100.0,
          [] (Scan& s)
          {
              // A reset after 4410 frames drops the capture: the later 22050 frames and the
              // transport stop add no status and record nothing, so the trail ends at idle.
              s.arm();
              s.play (4410);
              s.reset();
              s.play (22050);
              s.stopTransport();
              EXPECT_EQ (ProcessorTestAccess::recorder (s.processor).capturedFrames(), 0);
          },
          { armed, capturing, idle } },

        { "STOP keeps the earlier-response note", 44100.0,
          [] (Scan& s)
          {
              // With these flags set, reset returns to code 0 but adds the earlier-response note
              // to the idle text instead of the plain idle wording.
              ProcessorTestAccess::setResponseFlags (s.processor, 0, 1, 7, 3);
              s.arm();
              s.reset();
          },
          { armed, { 0, "Earlier SPACE and RISE response kept." } } },

        { "CANCEL while generating", 44100.0,
          [] (Scan& s)
          {
              // holdAnalysis keeps the stub analysis blocked, so the reset below lands while the
              // job is provably running, after analysesStarted reaches 1 and before it finishes.
              s.stubs.log->holdAnalysis = true;
              s.arm();
              s.play (22050);
              s.stopTransport();
              ASSERT_TRUE (s.stubs.waitFor ([] (const StageLog& l) { return l.analysesStarted == 1; }));
              s.reset();
              s.stubs.release();
              ASSERT_TRUE (s.stubs.waitFor ([] (const StageLog& l) { return l.analysesFinished == 1; }));

              // The abandoned job takes its capture WAV with it, and never reports.
              const auto wav = s.stubs.log->wav;
              // The job deletes its WAV on another thread; the loop polls for up to 2000 × 2 ms
              // (about 4 s) before the check, so a slow cleanup does not fail the test.
              for (int i = 0; i < 2000 && wav.exists(); ++i)
                  std::this_thread::sleep_for (std::chrono::milliseconds (2));
              EXPECT_FALSE (wav.exists());
              // Twenty extra ticks give the pump chances to publish a late report; the expected
              // trail ending at idle shows that none arrives.
              for (int i = 0; i < 20; ++i)
                  s.tick();
          },
          { armed, capturing, working, idle } },
    };

    // Each case gets a fresh Scan at its own rate, so a trail never inherits status or files from
    // an earlier case.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Scan scan (c.rate);
        c.script (scan);
        EXPECT_EQ (scan.trail, c.expected);
    }
}

TEST (StatusPump, RequestCarriesTheArmedSettingsAndTheMappingAtHandOver)
{
    // Only analysis is made to succeed; performance keeps the stub's failing setting, so the scan
    // ends at code 7 with the stub's "performed…" text instead of publishing.
    StubStages stubs;
    stubs.log->analysisFails = false;
    Scan scan (44100.0, stubs);

    // Arming copies these values; the later setDspControls with all 9s must not reach the request,
    // which is how the test tells armed values from current ones.
    const Processor::DspControls armedControls { 1.0f, 2.0f, 3.0f, 4.0f, 6.0f, 7.0f };
    // The armed flags give response mask 5 and fill use 0; the values set after recording give
    // mapping 0. The request below mixes them, taking the mapping from hand-over time and the rest
    // from arming.
    ProcessorTestAccess::setResponseFlags (scan.processor, 1, 0, 5, 1);
    scan.arm ("soulfunk", armedControls);
    scan.play (22050);

    // Moved during the recording: only the mapping version is read at hand-over.
    scan.processor.setDspControls ({ 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f });
    ProcessorTestAccess::setResponseFlags (scan.processor, 0, 1, 7, 3);

    scan.stopTransport();
    scan.waitWhileWorking();
    // "style 1" comes from arming with "soulfunk"; the later scan armed with "rockpop" reports
    // style 0.
    ASSERT_EQ (scan.trail.back(), (Status { 7, "performed variant 0 in style 1" }));

    // The stub log is written from the worker thread, so its mutex is held while the recorded
    // input and performances are read.
    const std::lock_guard lock (stubs.log->mutex);
    const auto& input = *stubs.log->input;
    EXPECT_EQ (input.controlMapping, 0);
    EXPECT_EQ (input.analysisResponseMask, 5);
    // SPACE, RISE, IMPACT as armed; FILL STYLE as armed (its bit was clear); TIMING
    // neutral (in force); FILLS as armed under the earlier fill use.
    const quellmarks::live::ControlValues expected { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 7.0f };
    EXPECT_EQ (input.analysisControls, expected);
    ASSERT_EQ (stubs.log->performed.size(), 1u);
    EXPECT_EQ (stubs.log->performed[0].transitionOptions.fillUseVersion, 0);
}

TEST (StatusPump, RegeneratesVariantsOfTheKeptCaptureUntilANewScan)
{
    StubStages stubs;
    stubs.log->analysisFails = false;
    Scan scan (44100.0, stubs);
    auto& p = scan.processor;

    // The kept capture is built by hand: a real temporary WAV with content, an empty analysis
    // handle and a basis over both, so regeneration can proceed without any recorded scan.
    const auto wav = quellmarks::beta::TempFile::create (".wav");
    ASSERT_TRUE (wav->file.replaceWithText ("kept capture"));
    const auto analysis = ProcessorTestAccess::emptyAnalysisHandle();

    quellmarks::beta::LiveBetaResult kept;
    kept.wav = wav;
    kept.analysis = analysis;
    kept.basis = std::make_shared<const quellmarks::beta::CapturedBasis> (wav, analysis);
    // Keeping with status 6 adds the "MIDI ready" entry that begins the expected trail.
    ProcessorTestAccess::keepResult (p, kept, {}, 6);
    scan.note();

    // An unknown style word makes regeneration refuse at once, returning false and posting the
    // short choose-style error at code 7.
    p.setSelectedStyle ("edm");
    EXPECT_FALSE (p.regenerateFromLastScan());
    scan.note();

    p.setSelectedStyle ("soulfunk");
    // Each call asks for the next variant number, 1 and then 2. The stub performance fails, so
    // each ends at code 7, but the kept result survives both failures.
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_TRUE (p.regenerateFromLastScan());
        scan.note();
        scan.waitWhileWorking();
    }

    // The failed variants left the kept result usable; a new scan starts again at 0.
    EXPECT_TRUE (ProcessorTestAccess::hasKeptResult (p));
    EXPECT_TRUE (p.canRegenerate());
    // Arming a new scan drops the kept result at once, before any audio is played, and the new
    // scan's performance is asked for variant 0 again.
    scan.arm ("rockpop");
    EXPECT_FALSE (ProcessorTestAccess::hasKeptResult (p));
    scan.play (22050);
    scan.stopTransport();
    scan.waitWhileWorking();

    const Status regenerating { 5, "Generating a new MIDI variant from the last scan." };
    const std::vector<Status> expected {
        { 6, "MIDI ready. Hold and drag into your DAW." },
        { 7, "Choose Rock/Pop or Soul/Funk." },
        regenerating, { 7, "performed variant 1 in style 1" },
        regenerating, { 7, "performed variant 2 in style 1" },
        armed, capturing, working, { 7, "performed variant 0 in style 0" },
    };
    EXPECT_EQ (scan.trail, expected);
}

TEST (StatusPump, RegenerationNeedsAKeptResultWithItsFilesAndAFinishedStatus)
{
    struct Case
    {
        const char* name;
        // These flags build the kept result piece by piece: whether one exists at all, whether it
        // has an analysis, and whether its WAV file was written to disk.
        bool hasResult, hasAnalysis, wavExists;
        int32_t status;
        bool expected;
    };

    // Regeneration is expected only from a finished status (6 or 7) with all three pieces present;
    // idle (0) or still generating (5) blocks it even with a complete result.
    const Case cases[] {
        { "MIDI ready", true, true, true, 6, true },
        { "after an error", true, true, true, 7, true },
        { "no kept result", false, false, false, 6, false },
        { "no analysis", true, false, true, 6, false },
        { "WAV deleted", true, true, false, 6, false },
        { "idle", true, true, true, 0, false },
        { "still generating", true, true, true, 5, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Scan scan (44100.0);
        auto& p = scan.processor;

        if (c.hasResult)
        {
            quellmarks::beta::LiveBetaResult kept;
            kept.wav = quellmarks::beta::TempFile::create (".wav");
            // The WAV file is only written when the case wants it to exist; the test expects an
            // unwritten TempFile to leave no file on disk.
            if (c.wavExists)
            {
                ASSERT_TRUE (kept.wav->file.replaceWithText ("kept capture"));
            }
            if (c.hasAnalysis)
                kept.analysis = ProcessorTestAccess::emptyAnalysisHandle();
            ProcessorTestAccess::keepResult (p, std::move (kept), {}, c.status);
        }
        else
        {
            // With no kept result the status is set directly, so the refusal below can be checked
            // against an unchanged code.
            p.setStatus (c.status, {});
        }

        // The worker generation counter is read before the call; an unchanged value after a
        // refused regeneration shows that no request was sent to the worker.
        const auto generationBefore = ProcessorTestAccess::workerGeneration (p);
        EXPECT_EQ (p.canRegenerate(), c.expected);

        if (! c.expected)
        {
            // Nothing happens at all: no status, no new request.
            EXPECT_FALSE (p.regenerateFromLastScan());
            EXPECT_EQ (p.getStatusCode(), c.status);
            EXPECT_EQ (ProcessorTestAccess::workerGeneration (p), generationBefore);
        }
    }
}

TEST_F (PublishingScan, ASuccessfulResultIsNeverPublishedWithoutItsRecords)
{
    struct Case
    {
        const char* name;
        bool analysisEmpty;
        bool performanceEmpty;
        const char* error;
    };

    // A job whose performance stage gives nothing fails; a result without its analysis
    // is refused by the tick that would publish it.
    const Case cases[]{
        {"no performance", false, true, "Performance stage gave no performance"},
        {"no analysis", true, false, "Moved-from offline analysis"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto stubs = publishingStubs();
        stubs.log->analysisEmpty = c.analysisEmpty;
        stubs.log->performanceEmpty = c.performanceEmpty;
        Scan scan (44100.0, stubs);

        scan.arm();
        scan.play (22050);
        scan.stopTransport();
        scan.waitWhileWorking();

        ASSERT_EQ (scan.trail.back(), (Status{7, c.error}));
        EXPECT_FALSE (ProcessorTestAccess::hasKeptResult (scan.processor));
        // A refused result must not reach the UI: the snapshot's MIDI file stays a
        // default-constructed juce::File.
        EXPECT_EQ (scan.processor.getUiSnapshot().midiFile, juce::File());
        EXPECT_TRUE (logMessages (Processor::getLogFile()).empty()) << "only a published result is logged";

        // The refused result took its files with it.
        for (int i = 0;
             i < 1000 && quellmarks::beta::TempFile::folder().getNumberOfChildFiles (juce::File::findFiles) != 0; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        EXPECT_EQ (quellmarks::beta::TempFile::folder().getNumberOfChildFiles (juce::File::findFiles), 0);
    }
}

TEST_F (PublishingScan, PublishingShowsLogsAndKeepsTheResult)
{
    // With both stages succeeding, this is the path where the result is published, shown in the
    // snapshot and written to the log.
    auto stubs = publishingStubs();
    Scan scan (44100.0, stubs);
    auto& p = scan.processor;

    const Processor::DspControls armedControls{1.0f, 2.0f, 3.0f, 4.0f, 6.0f, 7.0f};
    scan.arm ("soulfunk", armedControls);
    scan.play (22050);
    scan.stopTransport();
    scan.waitWhileWorking();

    const Status ready{6, "MIDI ready. Drag or save MIDI."};
    EXPECT_EQ (scan.trail, (std::vector<Status>{armed, capturing, working, ready}));

    const auto snapshot = p.getUiSnapshot();
    ASSERT_TRUE (snapshot.midiReady);
    // The stub performance writes "MThd variant N" into its MIDI file, so the content shows which
    // variant was published.
    EXPECT_EQ (snapshot.midiFile.loadFileAsString(), "MThd variant 0");
    EXPECT_EQ (snapshot.midiFile.getParentDirectory(), quellmarks::beta::TempFile::folder());
    EXPECT_TRUE (snapshot.capturedWavFile.existsAsFile());
    EXPECT_EQ (snapshot.hostText, "120 BPM - 4/4");

    // The fixture performance's plan: five typed sections, one transition, a confident source.
    EXPECT_EQ (snapshot.summary.structure, "intro > verse > break > verse > drop");
    EXPECT_EQ (snapshot.summary.transitions, "1");
    EXPECT_EQ (snapshot.summary.confidence, "");

    // What it was made with: the armed controls and style, the armed masks, the plan's FILLS.
    ASSERT_TRUE (snapshot.lastGeneration.has_value());
    EXPECT_EQ (snapshot.lastGeneration->controls, armedControls.toArray());
    EXPECT_EQ (snapshot.lastGeneration->styleWord, "soulfunk");
    // These are the values kept in lastGeneration, taken from what was armed: the controls, the
    // style word and the control mask.
    EXPECT_EQ (snapshot.lastGeneration->controlMask, 3);
    EXPECT_TRUE (snapshot.lastGeneration->fillsPolicyOne);
    EXPECT_FALSE (snapshot.lastGeneration->fillsOff) << "the fixture plans FILLS at 700";

    const auto messages = logMessages (Processor::getLogFile());
    // A publish writes exactly four log lines, in this order: the response mask, the publish
    // record with the worker generation as request, the FILLS policy, and the end diagnostics.
    ASSERT_EQ (messages.size(), 4u);
    const auto message = [&messages] (size_t i) { return messages[i]; };
    EXPECT_EQ (message (0), "Live control response mask=7");
    EXPECT_EQ (message (1),
               "Live result published: request=" + juce::String (ProcessorTestAccess::workerGeneration (p)) +
                   ", variant=0, sampler=2, identity=separated-v1, analysis=typed-v1, "
                   "rhythm=foundation-continuity-v3, end=terminal-silence-v1.");
    EXPECT_EQ (message (2), "Live FILLS policy=1, amount=700");
    // Only the start and the end of the diagnostics line are fixed, because the value after "last
    // note-off" is matched by prefix rather than in full.
    EXPECT_TRUE (message (3).startsWith ("Live end diagnostics (seconds): last active audio=62.500000, "
                                         "capture=64.000000, analyzed=64.000000, selected MIDI end=64.000000, "
                                         "last note-off=2.50052"))
        << message (3);
    EXPECT_TRUE (message (3).endsWith (", terminal silence=not confirmed")) << message (3);
}

TEST_F (PublishingScan, TheMessageCarriesTheFlagsAtPublishingTime)
{
    struct Case
    {
        const char* name;
        bool hasPosition;
        uint8_t mapping, fillUse, responseMask, controlMask;
        const char* message;
    };

    const Case cases[]{
        {"current responses, full host timing", true, 1, 1, 7, 3, "MIDI ready. Drag or save MIDI."},
        {"no host timing", false, 1, 1, 7, 3,
         "MIDI ready. Host timing data missing; fills may be limited. Drag or save MIDI."},
        {"every earlier response", true, 0, 0, 0, 0,
         "MIDI ready. Earlier SPACE and RISE response kept. Move FILLS to enable the current fill amount and OFF"
         ". Move SPACE, RISE or IMPACT to enable its current response. Move TIMING or FILL STYLE to enable it in "
         "this project. Drag or save MIDI."},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto stubs = publishingStubs();
        // The analysis is held so the flags below can change after hand-over and before
        // publishing; releasing it afterwards shows which set the message is built from.
        stubs.log->holdAnalysis = true;
        Scan scan (44100.0, stubs);
        scan.host.transport().hasPosition = c.hasPosition;

        scan.arm();
        scan.play (22050);
        // Without a transport position a transport stop cannot end the capture, so that case ends
        // it with STOP CAPTURE and one tick instead.
        if (c.hasPosition)
            scan.stopTransport();
        else
        {
            scan.processor.requestCaptureStop();
            scan.tick();
        }

        // Set while the job runs: publishing reads them, not the armed ones.
        ProcessorTestAccess::setResponseFlags (scan.processor, c.mapping, c.fillUse, c.responseMask, c.controlMask);
        scan.stubs.release();
        scan.waitWhileWorking();
        EXPECT_EQ (scan.trail.back(), (Status{6, c.message}));
        // Without host position the snapshot shows placeholder dashes for tempo and signature
        // instead of "120 BPM - 4/4".
        EXPECT_EQ (scan.processor.getUiSnapshot().hostText, c.hasPosition ? "120 BPM - 4/4" : "-- BPM - --/--");
    }
}

TEST_F (PublishingScan, RegenerationReplacesTheFilesWithANewVariant)
{
    auto stubs = publishingStubs();
    Scan scan (44100.0, stubs);
    auto& p = scan.processor;

    scan.arm();
    scan.play (22050);
    scan.stopTransport();
    scan.waitWhileWorking();
    ASSERT_EQ (p.getStatusCode(), 6);

    // The WAV is kept across regenerations, while the MIDI file is expected to change with every
    // variant.
    const auto wav = p.getUiSnapshot().capturedWavFile;
    auto previous = p.getUiSnapshot().midiFile;

    for (uint64_t variant = 1; variant <= 2; ++variant)
    {
        SCOPED_TRACE (variant);
        ASSERT_TRUE (p.regenerateFromLastScan());
        scan.note();
        // While a regeneration runs, the snapshot stops offering the old MIDI, so midiReady reads
        // false until the new variant is published.
        EXPECT_FALSE (p.getUiSnapshot().midiReady) << "the previous files are not offered while regenerating";
        scan.waitWhileWorking();

        const auto snapshot = p.getUiSnapshot();
        ASSERT_EQ (snapshot.statusCode, 6) << snapshot.statusText;
        EXPECT_EQ (snapshot.capturedWavFile, wav) << "the kept capture";
        // The new variant gets a new MIDI file, and the previous file and its reports must already
        // be deleted by the time the new result is read.
        EXPECT_NE (snapshot.midiFile, previous);
        EXPECT_EQ (snapshot.midiFile.loadFileAsString(), "MThd variant " + juce::String (variant));
        EXPECT_EQ (snapshot.summary.structure, "intro > verse > break > verse > drop");

        // The replaced result took its MIDI file and reports with it.
        EXPECT_FALSE (previous.exists());
        for (const auto& report : quellmarks::beta::TempFile::reportFilesOf (previous))
            EXPECT_FALSE (report.exists()) << report.getFileName();
        previous = snapshot.midiFile;
    }

    {
        const std::lock_guard lock (stubs.log->mutex);
        ASSERT_EQ (stubs.log->performed.size(), 3u);
        // The one scan plus two regenerations give three performances, numbered 0 to 2, but only
        // one analysis: regeneration reuses the kept analysis instead of running it again.
        EXPECT_EQ (stubs.log->analysesFinished, 1) << "nothing the analysis depends on moved";
        for (uint64_t i = 0; i < 3; ++i)
            EXPECT_EQ (stubs.log->performed[i].variant, i);
    }

    // WAV, MIDI and five reports; a reset deletes them all.
    EXPECT_EQ (quellmarks::beta::TempFile::folder().getNumberOfChildFiles (juce::File::findFiles), 7);
    scan.reset();
    EXPECT_EQ (quellmarks::beta::TempFile::folder().getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST (StatusPump, AFailureInsideATickBecomesStatus7)
{
    Scan scan (44100.0);
    scan.arm();
    scan.play (4410);

    // The injected clock throws on its next read; the tick must catch the exception and post its
    // message as a code 7 status, not let it escape to the caller.
    ProcessorTestAccess::setClock (scan.processor, []() -> uint32_t { throw std::runtime_error ("clock failed"); });
    EXPECT_NO_THROW (scan.tick());
    EXPECT_EQ (scan.trail.back(), (Status { 7, "clock failed" }));
}

TEST (StatusPump, AnErrorResultKeepsThePreviousMidiFileAndSummary)
{
    // Performance keeps the stub's failing setting, so the regeneration below ends in an error
    // result at code 7.
    StubStages stubs;
    stubs.log->analysisFails = false;
    Scan scan (44100.0, stubs);
    auto& p = scan.processor;

    quellmarks::beta::LiveBetaResult kept;
    kept.wav = quellmarks::beta::TempFile::create (".wav");
    kept.mid = quellmarks::beta::TempFile::create (".mid");
    ASSERT_TRUE (kept.wav->file.replaceWithText ("kept capture"));
    ASSERT_TRUE (kept.mid->file.replaceWithText ("MThd"));
    kept.analysis = ProcessorTestAccess::emptyAnalysisHandle();
    kept.basis = std::make_shared<const quellmarks::beta::CapturedBasis> (kept.wav, kept.analysis);
    ArrangementSummary summary;
    summary.structure = "intro > verse > drop";
    summary.transitions = "2";
    summary.confidence = "";
    // The hand-made result is kept with a summary and status 6, so the snapshot offers its MIDI
    // before the failed regeneration runs.
    ProcessorTestAccess::keepResult (p, kept, summary, 6);
    ASSERT_TRUE (p.getUiSnapshot().midiReady);

    ASSERT_TRUE (p.regenerateFromLastScan());
    scan.note();
    scan.waitWhileWorking();
    ASSERT_EQ (scan.trail.back(), (Status { 7, "performed variant 1 in style 0" }));

    const auto snapshot = p.getUiSnapshot();
    // After the error the snapshot still points at the kept MIDI and WAV, the MIDI file still
    // exists, and the earlier summary stays in place.
    EXPECT_EQ (snapshot.midiFile, kept.mid->file);
    EXPECT_EQ (snapshot.capturedWavFile, kept.wav->file);
    EXPECT_TRUE (kept.mid->file.existsAsFile());
    const auto after = ProcessorTestAccess::arrangementSummary (p);
    EXPECT_EQ (after.structure, summary.structure);
    EXPECT_EQ (after.transitions, summary.transitions);
    EXPECT_EQ (after.confidence, summary.confidence);
    // An error result does not block further attempts, since code 7 with a complete kept result is
    // one of the cases where regeneration is allowed.
    EXPECT_TRUE (p.canRegenerate());
}
