// tambrelo-host's oneshot command on the demo song: what it prints, its exit code, and the
// file it copies out, read back by mido.

#include "CommandLine.h"
#include "support/MidoDump.h"
#include "support/OneShotJobFixture.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace oneshot_test;

namespace
{
// Builds on OneShotJobFixture, which supplies the root folder, the demo WAV, the log messages, the
// one-shot files and the processor's drag folder used below.
class HostOneShot : public OneShotJobFixture
{
protected:
    struct Printed
    {
        int exitCode;
        juce::StringArray out;
        std::string err;
    };

    // Keeps standard output as its non-empty lines, so the counts and indices below skip blank
    // lines; the error stream stays whole.
    static Printed run (const juce::StringArray& args)
    {
        std::ostringstream out, err;
        const auto code = tambrelo::host::runCommandLine (args, out, err);
        juce::StringArray lines;
        lines.addLines (out.str());
        lines.removeEmptyStrings();
        return {code, lines, err.str()};
    }
};
} // namespace

TEST_F (HostOneShot, RunsTheJobOnTheDemoSong)
{
    // lastLog is text that the final log line must contain; tempoEvent is the first meta event
    // mido must report, and it is unused when the drag folder is blocked.
    struct Case
    {
        const char* name;
        juce::StringArray options;
        bool blockTheDragFolder; // the job's MIDI file cannot be written
        int exitCode;
        juce::StringArray statuses;
        const char* lastLog;
        const char* tempoEvent;
    };

    // Tempo events give microseconds per quarter note: 60,000,000 / 120 = 500000, and for the
    // preview at 128 BPM, 60,000,000 / 128 = 468750.
    const Case cases[]{
        {"Stable at 120 BPM in soulfunk",
         {"--bpm", "120", "--engine", "stable", "--style", "soulfunk"},
         false,
         0,
         {"status 5: ANALYZING AUDIO", "status 5: GENERATING MIDI",
          "status 6: MIDI GENERATED at 120 BPM. Hold and drag into your DAW."},
         ", style=soulfunk, bpm=120.00, bars=32, segments=",
         "0 tempo 500000"},
        {"Preview without host timing",
         {"--no-timing"},
         false,
         0,
         {"status 5: ANALYZING AUDIO", "status 5: GENERATING MIDI",
          "status 6: MIDI GENERATED at 128 BPM. Hold and drag into your DAW."},
         ", style=rockpop, bpm=128.00, bars=",
         "0 tempo 468750"},
        {"nowhere to write the file",
         {"--engine", "preview"},
         true,
         1,
         {"status 5: ANALYZING AUDIO", "status 5: GENERATING MIDI",
          "status 7: Could not generate MIDI. Please try again."},
         "log: Local audio analysis engine failed. API fallback is disabled.",
         nullptr},
    };

    const auto wav = demoWav (120.0, 16000.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto out = root.getChildFile ("out");
        // Cleared for each case, so a copy left by an earlier case cannot pass the checks of this
        // one.
        out.deleteRecursively();

        if (c.blockTheDragFolder)
        {
            // A plain file where the drag folder should be makes writing the job's MIDI file fail;
            // the file is deleted again below, before the next case.
            ASSERT_TRUE (Processor::getDragFolder().replaceWithText ("not a folder"));
        }

        juce::StringArray args{"oneshot", wav.getFullPathName()};
        args.addArray (c.options);
        args.addArray ({"--out", out.getFullPathName()});
        const auto printed = run (args);

        EXPECT_EQ (printed.exitCode, c.exitCode) << printed.err;
        EXPECT_EQ (printed.err, "");

        juce::StringArray statuses, logs;
        for (const auto& line : printed.out)
        {
            if (line.startsWith ("status "))
                statuses.add (line);
            else if (line.startsWith ("log: "))
                logs.add (line);
        }

        EXPECT_EQ (statuses, c.statuses);
        // The blocked case logs one line more, and its last line is the failure named in lastLog.
        ASSERT_EQ (logs.size(), c.blockTheDragFolder ? 3 : 2);
        EXPECT_TRUE (logs[0].startsWith ("log: Local audio analysis engine: "));
        EXPECT_TRUE (logs[logs.size() - 1].contains (c.lastLog)) << logs[logs.size() - 1];

        // What the command printed is what the log holds.
        const auto messages = logMessages();
        // Checked first, because the index below subtracts logs.size() from an unsigned size.
        ASSERT_GE (messages.size(), (size_t)logs.size());
        for (int i = 0; i < logs.size(); ++i)
            EXPECT_EQ (logs[i], "log: " + messages[messages.size() - (size_t)logs.size() + (size_t)i]);

        const auto copy = out.getChildFile ("tambrelo-oneshot.mid");

        // On failure nothing but status and log lines is printed and no copy exists; deleting the
        // blocking file frees the drag folder path for later cases, and continue skips reading a
        // file that is not there.
        if (c.blockTheDragFolder)
        {
            EXPECT_FALSE (copy.exists());
            EXPECT_EQ (printed.out.size(), statuses.size() + logs.size());
            Processor::getDragFolder().deleteFile();
            continue;
        }

        // printed.out holds only non-empty lines, so its last entry is the "Wrote" line that names
        // the copy.
        EXPECT_EQ (printed.out[printed.out.size() - 1], "Wrote " + copy.getFullPathName());
        ASSERT_TRUE (copy.existsAsFile());

        const auto reading = tambrelo::test::summariseMidoDump (tambrelo::test::midoDumpOf (copy));
        EXPECT_EQ (reading.head, "type 1 tracks 1 division 960");
        // A tempo and a 4/4 time signature, both at tick 0, and no other meta events.
        EXPECT_EQ (reading.metas, (std::vector<std::string>{c.tempoEvent, "0 meter 4 4 1 96"}));
        EXPECT_GT (reading.notesOn, 32);
        EXPECT_TRUE (reading.allOnChannel10);
        EXPECT_TRUE (reading.everyNoteEnds);
        // 3840 ticks make one 4/4 bar at 960 per quarter note, so the file ends on a bar line.
        EXPECT_EQ (reading.endTick % 3840, 0);
        EXPECT_TRUE (reading.others.empty());

        // The processor took its own file with it.
        EXPECT_TRUE (oneShotFiles().isEmpty());
    }
}

// Argument errors exit 2, while values that parse but are refused, and a missing --out, exit 1; no
// case prints anything to standard output.
TEST_F (HostOneShot, RefusesWhatItCannotRun)
{
    const auto wav = root.getChildFile ("song.wav").getFullPathName();
    const auto out = root.getChildFile ("out").getFullPathName();

    struct Case
    {
        juce::StringArray args;
        int exitCode;
        const char* why;
    };

    const Case cases[]{
        {{"oneshot", "--out", out}, 2, "missing argument"},
        {{"oneshot", wav, "--meter", "3/4", "--out", out}, 2, "unknown argument --meter"},
        {{"oneshot", wav, "--engine", "fast", "--out", out}, 1, "--engine must be preview or stable"},
        {{"oneshot", wav, "--bpm", "120", "--no-timing", "--out", out}, 1, "--bpm and --no-timing exclude each other"},
        {{"oneshot", wav, "--bpm", "0", "--out", out}, 1, "--bpm must be above 0 and at most 1000"},
        {{"oneshot", wav}, 1, "--out DIR is needed"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        const auto printed = run (c.args);
        EXPECT_EQ (printed.exitCode, c.exitCode);
        EXPECT_TRUE (printed.out.isEmpty());
        EXPECT_NE (printed.err.find (std::string ("tambrelo-host: ") + c.why), std::string::npos) << printed.err;
    }

    // The log is shared through the fixture, so any job that a refused case had started would
    // leave a line here.
    EXPECT_TRUE (logMessages().empty()) << "no job ran";
}
