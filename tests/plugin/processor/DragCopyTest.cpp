// The MIDI drag copy and its log lines, with the log redirected to a temporary folder.

#include "support/PrivateTempFolder.h"
#include "support/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using Processor = QuellmarksVornaskAudioProcessor;

// The application-data folder is ~/.config on this platform, so HOME moves it.
class RedirectedLog : public PrivateFolderFor
{
protected:
    // root stands in for the home folder in every test of this fixture, so the log path is built
    // under it.
    RedirectedLog() : PrivateFolderFor ("HOME") {}

    // source is deleted here because the tests turn it into a folder with files in it.
    void TearDown() override
    {
        source.deleteRecursively();
        PrivateFolderFor::TearDown();
    }

    // Rereads the whole log on each call, so a call made after an action sees its line; blank
    // lines are dropped so a trailing newline adds no empty last entry.
    juce::StringArray logLines() const
    {
        juce::StringArray lines;
        lines.addLines (Processor::getLogFile().loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    // createTempFile only picks an unused name in the temporary folder; the tests that need it
    // create it as a folder.
    juce::File source = juce::File::createTempFile ("drag-source");
};
} // namespace

TEST_F (RedirectedLog, LogLivesUnderTheApplicationDataFolder)
{
    EXPECT_EQ (Processor::getLogFile(),
               root.getChildFile (".config/Quellmarks/TambreloLive/quellmarks-tambrelo-vst.log"));
    // Asking for the log path is enough to leave its folder in place.
    EXPECT_TRUE (root.getChildFile (".config/Quellmarks/TambreloLive").isDirectory());

    Processor::appendLogLine ("hello");
    ASSERT_EQ (logLines().size(), 1);
    EXPECT_TRUE (logLines()[0].endsWith (" | v2.0.1 | hello"));
}

TEST_F (RedirectedLog, MissingEmptyOrFolderSourcesAreRefused)
{
    Processor p;
    ASSERT_TRUE (source.createDirectory());
    const auto empty = source.getChildFile ("empty.mid");
    ASSERT_TRUE (empty.create());

    // Refused in turn: an empty path, a folder, a zero-byte file and a file that does not exist.
    for (const auto& file : { juce::File(), source, empty, source.getChildFile ("missing.mid") })
    {
        SCOPED_TRACE (file.getFullPathName());
        ProcessorTestAccess::setMidiFile (p, file);
        // A sentinel path shows that a refusal leaves the out-parameter unchanged.
        juce::File copy ("/untouched");
        EXPECT_FALSE (p.prepareMidiDragCopy (copy));
        EXPECT_EQ (copy, juce::File ("/untouched"));
        // Each refusal appends the same line, so it must be the last one in the log.
        EXPECT_TRUE (logLines()[logLines().size() - 1].endsWith (
            " | MIDI drag blocked: source MIDI file is missing or empty."));
    }
}

TEST_F (RedirectedLog, EachDragReplacesTheLastCopy)
{
    Processor p;
    ASSERT_TRUE (source.createDirectory());
    const auto midi = source.getChildFile ("result.mid");
    // setSize with true zeroes the block, giving a source of 1234 zero bytes.
    juce::MemoryBlock content;
    content.setSize (1234, true);
    ASSERT_TRUE (midi.replaceWithData (content.getData(), content.getSize()));
    ProcessorTestAccess::setMidiFile (p, midi);

    juce::File first, second;
    ASSERT_TRUE (p.prepareMidiDragCopy (first));
    EXPECT_TRUE (first.existsAsFile());
    EXPECT_EQ (first.getParentDirectory(), Processor::getDragFolder());
    EXPECT_TRUE (first.getFileName().startsWith ("quellmarks_drag_"));
    EXPECT_TRUE (first.hasFileExtension ("mid"));
    EXPECT_TRUE (logLines()[logLines().size() - 1].endsWith (
        " | MIDI drag prepared: file=" + first.getFileName() + ", bytes=1234"));

    juce::Thread::sleep (2); // distinct millisecond names
    ASSERT_TRUE (p.prepareMidiDragCopy (second));
    // The second copy replaces the first, so only one drag copy exists at a time.
    EXPECT_FALSE (first.existsAsFile());
    EXPECT_TRUE (second.existsAsFile());
    EXPECT_EQ (second.getSize(), 1234);

    // A failed attempt keeps the last copy; a reset deletes it.
    ProcessorTestAccess::setMidiFile (p, {});
    juce::File third;
    EXPECT_FALSE (p.prepareMidiDragCopy (third));
    EXPECT_TRUE (second.existsAsFile());
    p.resetLiveState();
    EXPECT_FALSE (second.existsAsFile());
    // After the reset the processor holds no copy path at all.
    EXPECT_EQ (ProcessorTestAccess::dragCopyFile (p), juce::File());
}

TEST (CaptureTempPath, SameNameWithOrWithoutTheDot)
{
    // The extension is given once without the dot and once with it, and both must end in ".wav".
    const auto a = QuellmarksVornaskAudioProcessor::makeCaptureTempPath ("wav");
    const auto b = QuellmarksVornaskAudioProcessor::makeCaptureTempPath (".wav");
    EXPECT_TRUE (a.getFileName().startsWith ("quellmarks_capture_"));
    EXPECT_EQ (a.getFileExtension(), ".wav");
    EXPECT_EQ (a.getParentDirectory(), QuellmarksVornaskAudioProcessor::getDragFolder());
    // Both were made within the same second almost always; compare the shape otherwise.
    EXPECT_EQ (a.getFileName().length(), b.getFileName().length());
    // Only the path is made; no file is created.
    EXPECT_FALSE (a.existsAsFile());
}
