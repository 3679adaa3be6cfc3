// tambrelo-host as a new user meets it: arguments it does not take are refused with its
// usage, a time signature other than 4/4 reaches the plug-in, a truncated WAV is refused,
// and the scan report has LF line ends.

#include "CommandLine.h"
#include "HostStandIn.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <sstream>

namespace
{
// The exit code and everything written to each stream by one call, kept so that a case can check
// all three after the call has returned.
struct Run
{
    int exitCode;
    std::string out, err;
};

// Runs the command line in this process, with string streams in place of standard output and
// error, so no executable is started.
Run run (const juce::StringArray& args)
{
    std::ostringstream out, err;
    const auto code = tambrelo::host::runCommandLine (args, out, err);
    return {code, out.str(), err.str()};
}

// Each test gets its own folder under the temporary directory, named with a fresh UUID so that
// concurrent runs share no files; SetUp stops the test if the folder cannot be made, and TearDown
// removes it with its contents.
class HostCommandLine : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    /** A 16-bit stereo WAV of a generated signal at 44.1 kHz, optionally cut short. */
    juce::File song (double seconds, size_t bytesCut = 0)
    {
        // The cast truncates toward zero: 0.5 s gives 22050 frames and 1.0 s gives 44100.
        const auto frames = static_cast<int> (44100 * seconds);
        const auto signal = tambrelo::host::makeTestSignal (2, frames, 44100.0, 11);
        juce::MemoryBlock bytes;
        {
            // The writer owns the memory stream and is destroyed at the end of this block, and
            // that is when the WAV header gets its final sizes; the bytes are copied to disk only
            // after that.
            std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
                new juce::MemoryOutputStream (bytes, false), 44100.0, 2, 16, {}, 0));
            // EXPECT rather than ASSERT, because a fatal gtest assertion cannot be used in a
            // function that returns a value.
            EXPECT_NE (writer, nullptr);
            if (writer != nullptr)
            {
                EXPECT_TRUE (writer->writeFromAudioSampleBuffer (signal, 0, frames));
            }
        }
        const auto file = folder.getChildFile ("song.wav");
        // Dropping bytesCut bytes from the end leaves the headers claiming more data than the file
        // holds; bytesCut must not exceed the WAV's size.
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize() - bytesCut));
        return file;
    }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("tambrelo-host-test-" + juce::Uuid().toString());
};
} // namespace

TEST_F (HostCommandLine, ArgumentsACommandDoesNotTakeAreRefusedWithTheUsage)
{
    const auto wav = song (0.5).getFullPathName();
    const auto out = folder.getChildFile ("out").getFullPathName();

    struct Case
    {
        const char* name;
        juce::StringArray args;
        const char* why;
    };

    // Each why is searched for after the "tambrelo-host: " prefix; the second-WAV case stops at
    // the space, so whatever follows it, the repeated path, goes unchecked.
    const Case cases[]{
        {"no command", {}, "no command"},
        {"an unknown command", {"play"}, "unknown command play"},
        {"an unknown option", {"scan", wav, "--bpm", "120", "--sig", "3/4", "--out", out}, "unknown argument --sig"},
        {"an option of another command", {"state", "--bpm", "120"}, "unknown argument --bpm"},
        {"a second WAV", {"scan", wav, wav, "--bpm", "120", "--out", out}, "unknown argument "},
        {"no WAV to scan", {"scan", "--bpm", "120", "--out", out}, "missing argument"},
        {"an option without its value", {"demo", "--out"}, "--out needs a value"},
        {"an option given twice", {"demo", "--bpm", "120", "--bpm", "90", "--out", out}, "--bpm is given twice"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = run (c.args);
        EXPECT_EQ (result.exitCode, 2);
        EXPECT_EQ (result.out, "");
        // Searched for rather than compared, because the same stream also carries the usage text
        // checked below.
        EXPECT_NE (result.err.find (std::string ("tambrelo-host: ") + c.why), std::string::npos) << result.err;
        EXPECT_NE (result.err.find ("usage: tambrelo-host passthrough"), std::string::npos);
        EXPECT_NE (result.err.find ("[--meter N/D]"), std::string::npos);
    }

    EXPECT_FALSE (folder.getChildFile ("out").exists()) << "nothing ran";
}

TEST_F (HostCommandLine, AMeterOtherThanFourFourReachesThePlugIn)
{
    const auto wav = song (1.0).getFullPathName();
    const auto out = folder.getChildFile ("out");

    // Exit 1, not the 2 of a refused argument: the arguments parse, and the scan itself ends in
    // status 7.
    const auto result = run ({"scan", wav, "--bpm", "120", "--meter", "3/4", "--out", out.getFullPathName()});

    EXPECT_EQ (result.exitCode, 1);
    // The echoed settings carry 3/4, so the meter reached the plug-in; the six controls, which are
    // not given here, print as 5.0.
    EXPECT_NE (result.out.find ("(1.0 s at 44100 Hz, 120 BPM, 3/4, rockpop, controls 5.0,5.0,5.0,5.0,5.0,5.0)"),
               std::string::npos)
        << result.out;
    EXPECT_NE (result.out.find ("status 7: Tambrelo Live supports straight 4/4. Scan a 4/4 section."),
               std::string::npos)
        << result.out;

    // The report holds the same lines, each ended by a line feed alone.
    const auto report = out.getChildFile ("scan-report.txt").loadFileAsString();
    EXPECT_TRUE (report.contains ("status 7: Tambrelo Live supports straight 4/4."));
    EXPECT_FALSE (report.containsChar ('\r'));
    EXPECT_TRUE (report.endsWithChar ('\n'));

    // A bare number, a missing denominator, a zero numerator, a denominator of 3, a letter and a
    // numerator of 65 are each refused with exit 1.
    for (const auto* meter : {"3", "3/", "0/4", "4/3", "x/4", "65/4"})
    {
        SCOPED_TRACE (meter);
        const auto refused = run ({"scan", wav, "--bpm", "120", "--meter", meter, "--out", out.getFullPathName()});
        EXPECT_EQ (refused.exitCode, 1);
        EXPECT_NE (refused.err.find ("--meter needs N/D"), std::string::npos) << refused.err;
    }
}

TEST_F (HostCommandLine, AWavShorterThanItsDataChunkIsRefused)
{
    const auto wav = song (0.5, 100);
    const auto result =
        run ({"scan", wav.getFullPathName(), "--bpm", "120", "--out", folder.getChildFile ("out").getFullPathName()});

    EXPECT_EQ (result.exitCode, 1);
    EXPECT_EQ (result.out, "");
    // Compared whole: the read error is the only text on the error stream, with no usage, and it
    // ends with one line feed.
    EXPECT_EQ (result.err, "tambrelo-host: Cannot read audio file: " + wav.getFullPathName().toStdString() +
                               " (invalid/truncated WAV extent)\n");
}
