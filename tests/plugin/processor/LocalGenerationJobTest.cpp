// The one-shot local generation job on a real processor, with the temporary folder and the
// log in folders of the test's own: its statuses, log lines, the published file (read back
// by mido), the refusals and failures, and who owns the files.

#include "analysis/LocalAnalysis.h"
#include "oneshot/LocalMidiWriter.h"
#include "plugin/TempFile.h"
#include "support/MidoDump.h"
#include "support/OneShotJobFixture.h"
#include "support/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

using namespace oneshot_test;
using TrailStatus = JobTrail::Status;
using Context = Processor::HostMusicalContext;

namespace
{
const juce::String firstLinePrefix ("Local audio analysis engine: ");
const juce::String notWritten ("Local audio analysis engine failed: MIDI file was not written.");
const juce::String noFallback ("Local audio analysis engine failed. API fallback is disabled.");

juce::String textBetween (const juce::String& line, const char* from, const char* to)
{
    return line.fromFirstOccurrenceOf (from, false, false).upToFirstOccurrenceOf (to, false, false);
}

/** Waits until the name makeCaptureTempPath gives differs from this file's, so that the
    next run cannot reuse it. */
void waitForANewName (const juce::File& used)
{
    // The name depends only on the time, as the test at 225 shows when two runs within one second
    // share it; this polls every 20 ms until the name moves on, so a later run gets a path that
    // differs from the file passed in.
    while (Processor::makeCaptureTempPath (".mid") == used)
        juce::Thread::sleep (20);
}

class LocalGenerationJob : public OneShotJobFixture
{
protected:
    // The style is always rockpop and the controls are left as the struct's defaults; only the
    // observer links the job to the trail, so each call needs a fresh JobTrail.
    Processor::LocalGenerationArguments arguments (const juce::File& wav, const Context& context, int32_t mode,
                                                   bool regenerate, JobTrail& trail)
    {
        Processor::LocalGenerationArguments a;
        a.wav = wav;
        a.style = "rockpop";
        a.context = context;
        a.engineMode = mode;
        a.regenerate = regenerate;
        a.observer = trail.observer();
        return a;
    }

    /** Starts the job on its thread and waits for it. */
    void runOnThread (Processor& p, Processor::LocalGenerationArguments a)
    {
        // A failed ASSERT here returns only from this helper, not from the calling test, which
        // then goes on to check a job that may not have run.
        ASSERT_TRUE (p.startLocalGenerationJob (std::move (a)));
        ASSERT_TRUE (finishJob (p));
    }

    // The file is never created under root, so the analysis takes its fallback path at once; the
    // later tests rely on this to get a quick, predictable run.
    juce::File missingWav() const { return root.getChildFile ("no-such-capture.wav"); }
};
} // namespace

TEST_F (LocalGenerationJob, PublishesTheFileWithItsStatusesAndLogLines)
{
    struct Case
    {
        const char* name;
        Context context;
        int32_t mode;
        bool regenerate;
        // Mixing direct and threaded cases checks that both ways of running the job publish the
        // same statuses, file and log lines.
        bool direct; // runLocalGenerationJob on this thread, not the job thread
        const char* roundedTempo;
        const char* logTempo;
        const char* tempoEvent;
        // Only the 120 BPM cases fix a bar count; the other cases check only that the file ends on
        // a whole bar.
        int bars; // 0: not known in advance
    };

    const Case cases[]{
        {"no host timing, Preview", {}, 1, false, true, "128", "128.00", "0 tempo 468750", 0},
        {"127.5 BPM, mode 0 is Stable",
         {true, 127.5, true, 4, 4},
         0,
         false,
         false,
         "128",
         "127.50",
         "0 tempo 470588",
         0},
        {"120 BPM regenerating, mode 2 is Stable",
         {true, 120.0, true, 4, 4},
         2,
         true,
         false,
         "120",
         "120.00",
         "0 tempo 500000",
         32},
        {"regenerating in Preview, a tempo without metre",
         {true, 120.0, false, 0, 0},
         1,
         true,
         true,
         "120",
         "120.00",
         "0 tempo 500000",
         32},
        {"a zero tempo flagged as given",
         {true, 0.0, true, 4, 4},
         0,
         false,
         false,
         "128",
         "128.00",
         "0 tempo 468750",
         0},
    };

    // One processor serves every case, so each run replaces the previous case's file and adds to
    // the same log.
    Processor p;
    const auto wav = demoWav();
    // Counts the log messages seen so far, so each case checks only the two lines it added.
    size_t logged = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        JobTrail trail;
        auto job = arguments (wav, c.context, c.mode, c.regenerate, trail);

        if (c.direct)
        {
            // The job arguments are unpacked into the synchronous entry point, which returns
            // whether the run finished.
            EXPECT_TRUE (p.runLocalGenerationJob (job.wav, job.style, job.controls, job.context, job.engineMode,
                                                  job.regenerate, job.observer));
        }
        else
        {
            runOnThread (p, std::move (job));
        }

        const auto engine = c.mode == 1 ? juce::String ("Preview") : juce::String ("Stable");
        // The status shows the tempo rounded to a whole number; for example, 127.5 BPM becomes
        // "128".
        const auto ready = juce::String (c.regenerate ? "MIDI REGENERATED at " : "MIDI GENERATED at ") +
                           c.roundedTempo + " BPM. Hold and drag into your DAW.";
        // Status 5 is posted twice, first for the analysis and then for the MIDI generation, and
        // status 6 is posted last with the ready text.
        const std::vector<TrailStatus> expectedStatuses{
            {5, c.regenerate ? "REGENERATING FROM LAST CAPTURE" : "ANALYZING AUDIO"},
            {5, "GENERATING MIDI"},
            {6, ready},
        };
        EXPECT_EQ (trail.statuses(), expectedStatuses);
        EXPECT_EQ (p.getStatusCode(), 6);
        EXPECT_EQ (p.getStatusMessage(), ready);

        // The published file, and the only one-shot file left.
        const auto midi = ProcessorTestAccess::midiFile (p);
        EXPECT_EQ (p.getUiSnapshot().midiFile, midi);
        ASSERT_TRUE (midi.existsAsFile());
        // Only one file remains, so publishing a new file removed the file from the previous case.
        EXPECT_EQ (oneShotFiles(), juce::Array<juce::File>{midi});
        EXPECT_TRUE (ProcessorTestAccess::arrangementSummary (p).structure.isNotEmpty());

        const auto reading = tambrelo::test::summariseMidoDump (tambrelo::test::midoDumpOf (midi));
        EXPECT_EQ (reading.head, "type 1 tracks 1 division 960");
        // The tempo meta is in microseconds per quarter: 60,000,000 / 127.5 = 470588 and
        // 60,000,000 / 120 = 500000. The metre is always 4/4, even when the host gave none.
        EXPECT_EQ (reading.metas, (std::vector<std::string>{c.tempoEvent, "0 meter 4 4 1 96"}));
        EXPECT_GT (reading.notesOn, 0);
        EXPECT_TRUE (reading.allOnChannel10);
        EXPECT_TRUE (reading.everyNoteEnds);
        // The streamed message is evaluated only when the check fails, and then others is not
        // empty, so front() is valid.
        EXPECT_TRUE (reading.others.empty()) << reading.others.front();

        // The file ends with its last bar.
        const auto bars = reading.endTick / 3840;
        // At 960 ticks per quarter, a 4/4 bar is 3840 ticks; 32 bars end at tick 122880.
        EXPECT_EQ (reading.endTick % 3840, 0);
        if (c.bars != 0)
        {
            EXPECT_EQ (bars, c.bars);
        }

        const auto lines = trail.lines();
        ASSERT_EQ (lines.size(), 2u);
        EXPECT_TRUE (lines[0].startsWith (firstLinePrefix)) << lines[0];
        EXPECT_TRUE (lines[0].endsWith (", fallback=false, engine=" + engine)) << lines[0];

        // The segment count is not known in advance, so it is read from the log line itself and
        // checked separately below.
        const auto segments = textBetween (lines[1], "segments=", ",");
        // The log keeps two decimals of the tempo that was used, while the status rounds it; the
        // file name and byte size must match the published file.
        EXPECT_EQ (lines[1], "Local audio analysis engine succeeded: midi=" + midi.getFileName() +
                                 ", bytes=" + juce::String (midi.getSize()) + ", style=rockpop, bpm=" + c.logTempo +
                                 ", bars=" + juce::String (bars) + ", segments=" + segments + ", engine=" + engine);
        EXPECT_GT (segments.getIntValue(), 0);

        if (c.mode != 1)
        {
            // The Stable engine counts the analysis's own sections.
            auto host = c.context;
            // Rebuilds the timing the job used: the 128 BPM fallback when the log shows 128.00,
            // otherwise the host tempo, always with a 4/4 metre. Running the analysis again with
            // these values must give the same number of sections.
            host.tempo = c.logTempo == juce::String ("128.00") ? 128.0 : c.context.tempo;
            host.numerator = host.denominator = 4;
            EXPECT_EQ (segments.getIntValue(),
                       (int)quellmarks::live::analyzeLocalAudio (wav, host, {5.0f, 5.0f, 5.0f}).segments.size());
        }

        // The same lines reached the log.
        const auto messages = logMessages();
        ASSERT_EQ (messages.size(), logged + 2);
        // The last two messages of the log must be exactly the two lines the observer got, in the
        // same order.
        EXPECT_EQ (std::vector<juce::String> (messages.begin() + (long)logged, messages.end()), lines);
        logged = messages.size();
    }
}

TEST_F (LocalGenerationJob, CancelSetBeforeTheThreadBeginsDoesNothing)
{
    Processor p;
    // The cancel flag is set before the thread starts, so the job must do nothing at all: it posts
    // no status, writes no line and leaves no file.
    ProcessorTestAccess::requestJobCancel (p);

    JobTrail trail;
    runOnThread (p, arguments (demoWav(), {}, 1, false, trail));

    EXPECT_TRUE (trail.statuses().empty());
    EXPECT_TRUE (trail.lines().empty());
    EXPECT_TRUE (logMessages().empty());
    EXPECT_EQ (p.getStatusCode(), 0);
    EXPECT_EQ (p.getStatusMessage(), "");
    EXPECT_EQ (ProcessorTestAccess::midiFile (p), juce::File());
    EXPECT_TRUE (oneShotFiles().isEmpty());
}

TEST_F (LocalGenerationJob, TwoRunsWithinOneSecondKeepTheNewFile)
{
    Processor p;
    bool sameName = false;

    // A missing WAV takes the analysis's fallback at once, so both runs nearly always share
    // one second; a pair that straddles a second is tried again.
    for (int attempt = 0; attempt < 5 && !sameName; ++attempt)
    {
        JobTrail first, second;
        const auto a = arguments (missingWav(), {true, 120.0, true, 4, 4}, 0, false, first);
        ASSERT_TRUE (
            p.runLocalGenerationJob (a.wav, a.style, a.controls, a.context, a.engineMode, a.regenerate, a.observer));
        const auto firstFile = ProcessorTestAccess::midiFile (p);

        const auto b = arguments (missingWav(), {true, 90.0, true, 4, 4}, 0, false, second);
        ASSERT_TRUE (
            p.runLocalGenerationJob (b.wav, b.style, b.controls, b.context, b.engineMode, b.regenerate, b.observer));
        const auto secondFile = ProcessorTestAccess::midiFile (p);

        ASSERT_FALSE (second.lines().empty());
        // A missing WAV forces the fallback, which the first log line reports even in Stable mode.
        EXPECT_TRUE (second.lines()[0].endsWith (", fallback=true, engine=Stable")) << second.lines()[0];

        sameName = firstFile == secondFile;

        if (sameName)
        {
            ASSERT_TRUE (secondFile.existsAsFile());
            const auto reading = tambrelo::test::summariseMidoDump (tambrelo::test::midoDumpOf (secondFile));
            // 60,000,000 / 90 = 666667, the second run's tempo, so the shared path holds the newer
            // file and not the 120 BPM one.
            EXPECT_EQ (reading.metas.front(), "0 tempo 666667");
            EXPECT_EQ (oneShotFiles(), juce::Array<juce::File>{secondFile});
        }
    }

    EXPECT_TRUE (sameName);
}

TEST_F (LocalGenerationJob, AFailedWriteKeepsThePreviousFileAndPath)
{
    using Writer = std::function<bool (const quellmarks::live::oneshot::LocalPattern&, const juce::File&)>;

    struct Case
    {
        const char* name;
        Writer writer;
        bool regenerate;
        bool leavesAFile; // a written but unusable file stays where it is
    };

    // Each writer fails in a different way: it returns false, it returns true without making a
    // file, or it makes an empty file. The job must reject all three.
    const Case cases[]{
        {"the writer fails", [] (const auto&, const juce::File&) { return false; }, false, false},
        {"the writer claims a file it never made", [] (const auto&, const juce::File&) { return true; }, true, false},
        {"the writer leaves an empty file", [] (const auto&, const juce::File& f) { return f.create().wasOk(); }, false,
         true},
    };

    Processor p;
    JobTrail good;
    // The first run uses the real writer and publishes the file whose path, bytes and arrangement
    // must survive every failed run below.
    runOnThread (p, arguments (missingWav(), {}, 0, false, good));
    const auto published = ProcessorTestAccess::midiFile (p);
    ASSERT_TRUE (published.existsAsFile());
    juce::MemoryBlock content;
    ASSERT_TRUE (published.loadFileAsData (content));
    const auto summary = ProcessorTestAccess::arrangementSummary (p).structure;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Without a new name, the failing run would target the published path itself, and the
        // later byte comparison could not tell a kept file from an overwritten one.
        waitForANewName (published);
        ProcessorTestAccess::setLocalMidiWriter (p, c.writer);

        JobTrail trail;
        runOnThread (p, arguments (missingWav(), {}, 0, c.regenerate, trail));

        const std::vector<TrailStatus> expectedStatuses{
            {5, c.regenerate ? "REGENERATING FROM LAST CAPTURE" : "ANALYZING AUDIO"},
            {5, "GENERATING MIDI"},
            {7, c.regenerate ? "Could not regenerate MIDI. Please try again."
                             : "Could not generate MIDI. Please try again."},
        };
        EXPECT_EQ (trail.statuses(), expectedStatuses);
        EXPECT_EQ (p.getStatusCode(), 7);

        const auto lines = trail.lines();
        ASSERT_EQ (lines.size(), 3u);
        EXPECT_TRUE (lines[0].startsWith (firstLinePrefix));
        EXPECT_EQ (lines[1], notWritten);
        EXPECT_EQ (lines[2], noFallback);
        const auto messages = logMessages();
        ASSERT_GE (messages.size(), 3u);
        // Each failing run adds its three lines to the end of the shared log.
        EXPECT_EQ (std::vector<juce::String> (messages.end() - 3, messages.end()), lines);

        EXPECT_EQ (ProcessorTestAccess::midiFile (p), published);
        EXPECT_EQ (ProcessorTestAccess::arrangementSummary (p).structure, summary);
        juce::MemoryBlock now;
        ASSERT_TRUE (published.loadFileAsData (now));
        EXPECT_EQ (now, content);
        // Only the empty file survives the failure, as a second one-shot file next to the
        // published one.
        EXPECT_EQ (oneShotFiles().size(), c.leavesAFile ? 2 : 1);

        // Stray files are removed so that the next case's count starts from the published file
        // alone.
        for (const auto& f : oneShotFiles())
            if (f != published)
                f.deleteFile();
    }
}

TEST_F (LocalGenerationJob, AnExceptionInTheJobBecomesStatusSeven)
{
    struct Case
    {
        const char* name;
        std::function<void()> fail;
        const char* logged;
    };

    const Case cases[]{
        {"a standard exception", [] { throw std::runtime_error ("disk on fire"); },
         "Local audio analysis engine failed: disk on fire"},
        {"anything else", [] { throw 42; }, "Local audio analysis engine failed: unknown error"},
    };

    Processor p;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The lambda holds c by reference; this is valid because runOnThread waits until the job
        // has finished before the loop moves on.
        ProcessorTestAccess::setLocalMidiWriter (p,
                                                 [&c] (const auto&, const juce::File&) -> bool
                                                 {
                                                     c.fail();
                                                     return true;
                                                 });

        JobTrail trail;
        runOnThread (p, arguments (missingWav(), {}, 1, false, trail));

        ASSERT_EQ (trail.lines().size(), 3u);
        EXPECT_TRUE (trail.lines()[0].startsWith (firstLinePrefix));
        // A std::exception reports its what() text; any other thrown value is logged as an unknown
        // error.
        EXPECT_EQ (trail.lines()[1], c.logged);
        EXPECT_EQ (trail.lines()[2], noFallback);
        EXPECT_EQ (trail.statuses().back(), (TrailStatus{7, "Could not generate MIDI. Please try again."}));
        EXPECT_EQ (p.getStatusMessage(), "Could not generate MIDI. Please try again.");
        // After an exception the job slot is free again, which the next run below confirms.
        EXPECT_FALSE (p.isLocalGenerationJobRunning());
    }

    // The slot takes the next job.
    ProcessorTestAccess::setLocalMidiWriter (p, {});
    JobTrail trail;
    runOnThread (p, arguments (missingWav(), {}, 1, false, trail));
    EXPECT_EQ (p.getStatusCode(), 6);
}

TEST_F (LocalGenerationJob, OneJobAtATime)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool writing = false, released = false;

    Processor p;
    // The writer blocks inside the job until the test sets released, which keeps the first job
    // running while the second start is tried.
    ProcessorTestAccess::setLocalMidiWriter (p,
                                             [&] (const auto& pattern, const juce::File& target)
                                             {
                                                 std::unique_lock lock (mutex);
                                                 writing = true;
                                                 changed.notify_all();
                                                 changed.wait (lock, [&] { return released; });
                                                 return quellmarks::live::oneshot::writeLocalMidiFile (pattern, target);
                                             });

    JobTrail first, refused;
    ASSERT_TRUE (p.startLocalGenerationJob (arguments (missingWav(), {}, 0, false, first)));
    {
        std::unique_lock lock (mutex);
        // Waits until the job is really inside the writer, so that the refusal below cannot happen
        // before the first job has started.
        changed.wait (lock, [&] { return writing; });
    }

    EXPECT_TRUE (p.isLocalGenerationJobRunning());
    EXPECT_FALSE (p.startLocalGenerationJob (arguments (missingWav(), {}, 1, true, refused)));

    {
        // released is set under the mutex before the notify, so the writer's wait cannot miss the
        // change.
        const std::lock_guard lock (mutex);
        released = true;
        changed.notify_all();
    }
    ASSERT_TRUE (finishJob (p));
    EXPECT_EQ (first.statuses().back().code, 6);
    EXPECT_TRUE (refused.statuses().empty());

    // A finished thread is joined by the next start.
    JobTrail next;
    // A start after a finished job is accepted, and this time the Preview engine and regeneration
    // flag of the new arguments are used.
    ASSERT_TRUE (p.startLocalGenerationJob (arguments (missingWav(), {}, 1, true, next)));
    ASSERT_TRUE (finishJob (p));
    EXPECT_EQ (next.statuses().back().code, 6);
    EXPECT_TRUE (next.lines()[0].endsWith (", engine=Preview"));
}

TEST_F (LocalGenerationJob, TheProcessorOwnsOnlyTheOneShotFiles)
{
    auto p = std::make_unique<Processor>();

    // A kept live result with its own MIDI file.
    auto liveMidi = quellmarks::beta::TempFile::create (".mid");
    const auto liveFile = liveMidi->file;
    ASSERT_TRUE (liveFile.replaceWithText ("live MIDI"));
    quellmarks::beta::LiveBetaResult kept;
    kept.mid = std::move (liveMidi);
    // The kept live result owns its own MIDI file, which the one-shot runs must never delete.
    ProcessorTestAccess::keepResult (*p, std::move (kept), {}, 6);

    JobTrail trail;
    runOnThread (*p, arguments (missingWav(), {}, 0, false, trail));
    const auto oneShot = ProcessorTestAccess::midiFile (*p);
    ASSERT_NE (oneShot, liveFile);
    EXPECT_TRUE (oneShot.existsAsFile());
    EXPECT_TRUE (liveFile.existsAsFile());

    // A second one-shot file replaces the first; the live one stays with its result.
    waitForANewName (oneShot);
    runOnThread (*p, arguments (missingWav(), {}, 0, false, trail));
    const auto replacement = ProcessorTestAccess::midiFile (*p);
    EXPECT_NE (replacement, oneShot);
    // Publishing a new one-shot file deletes the one it replaces.
    EXPECT_FALSE (oneShot.existsAsFile());
    EXPECT_TRUE (liveFile.existsAsFile());

    // A reset drops both: the live file with its result, the one-shot file by the processor.
    p->resetLiveState();
    EXPECT_FALSE (replacement.existsAsFile());
    EXPECT_FALSE (liveFile.existsAsFile());

    // And destruction deletes the last one.
    runOnThread (*p, arguments (missingWav(), {}, 0, false, trail));
    const auto last = ProcessorTestAccess::midiFile (*p);
    EXPECT_TRUE (last.existsAsFile());
    // Destroying the processor deletes the last one-shot file, so no one-shot file remains.
    p.reset();
    EXPECT_FALSE (last.existsAsFile());
    EXPECT_TRUE (oneShotFiles().isEmpty());
}
