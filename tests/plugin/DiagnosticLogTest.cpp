// The diagnostic log: line format, carriage returns, the 1 MiB rule and concurrent appends.

#include "plugin/DiagnosticLog.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

using namespace quellmarks::beta;

namespace
{
const juce::String prefixPattern = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} \\| v2\\.0\\.1 \\| ";

// 19 characters of date and time, two 3-character " | " separators and the 6-character version add
// up to 31.
constexpr int prefixLength = 31; // "YYYY-MM-DD hh:mm:ss | v2.0.1 | "

bool hasEntryPrefix (const juce::String& line)
{
    // Only the first 31 characters are tested, and regex_match must match all of them.
    return std::regex_match (line.substring (0, prefixLength).toStdString(), std::regex (prefixPattern.toStdString()));
}

struct TempLog
{
    // juce::TemporaryFile deletes its file when destroyed, so each TempLog cleans up after itself.
    juce::TemporaryFile temp { ".log" };
    juce::File file = temp.getFile();
};
} // namespace

TEST (DiagnosticLog, EntryFormat)
{
    const auto entry = formatDiagnosticEntry (juce::Time (2026, 11, 15, 9, 5, 7), "MIDI drag prepared");
    // juce::Time takes a zero-based month, so 11 prints as 12.
    EXPECT_EQ (entry, "2026-12-15 09:05:07 | v2.0.1 | MIDI drag prepared\n");
}

TEST (DiagnosticLog, CarriageReturnsAreDroppedAndLineFeedsKept)
{
    const std::pair<juce::String, juce::String> cases[] {
        { "first\r\nsecond", "first\nsecond\n" },
        { "\r", "\n" },
        { "", "\n" },
        { "a\rb", "ab\n" },
    };

    for (const auto& [message, tail] : cases)
    {
        SCOPED_TRACE (message.toStdString());
        TempLog log;
        appendDiagnosticLine (log.file, message);
        const auto text = log.file.loadFileAsString();
        // The text is the prefix plus the cleaned message and one line feed; for example, "a\rb"
        // gives 31 + 3 characters.
        ASSERT_EQ (text.length(), prefixLength + tail.length());
        EXPECT_TRUE (hasEntryPrefix (text));
        EXPECT_EQ (text.substring (prefixLength), tail);
        EXPECT_FALSE (text.containsChar ('\r'));
    }
}

TEST (DiagnosticLog, EmptiedOnlyOnceLargerThanOneMebibyte)
{
    TempLog log;
    const std::string filler (1'048'576, 'x');
    ASSERT_TRUE (log.file.replaceWithData (filler.data(), filler.size()));
    ASSERT_EQ (log.file.getSize(), 1'048'576);

    appendDiagnosticLine (log.file, "second");
    // A file of exactly 1 MiB is not emptied. "second" plus its line feed adds 7 bytes after the
    // 31-byte prefix.
    EXPECT_EQ (log.file.getSize(), 1'048'576 + prefixLength + 7);

    appendDiagnosticLine (log.file, "third");
    const auto text = log.file.loadFileAsString();
    // The file is now over 1 MiB, so it is emptied before "third" is written, leaving 31 + 6
    // characters.
    EXPECT_EQ (text.length(), prefixLength + 6);
    EXPECT_TRUE (text.endsWith (" | third\n"));
}

TEST (DiagnosticLog, FolderInPlaceOfTheFileReceivesNothing)
{
    const auto folder = juce::File::createTempFile ("log-folder");
    ASSERT_TRUE (folder.createDirectory());
    appendDiagnosticLine (folder, "lost");
    EXPECT_TRUE (folder.isDirectory());
    // Appending to a directory must neither replace it nor create anything inside it.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    folder.deleteRecursively();
}

TEST (DiagnosticLog, TwoThreadsAppendWholeLines)
{
    TempLog log;
    constexpr int perThread = 200;

    auto writer = [&log] (const char* who) {
        for (int i = 0; i < perThread; ++i)
            appendDiagnosticLine (log.file, juce::String (who) + " line " + juce::String (i));
    };

    std::thread a (writer, "alpha");
    std::thread b (writer, "beta");
    a.join();
    b.join();

    juce::StringArray lines;
    lines.addLines (log.file.loadFileAsString());
    lines.removeEmptyStrings();
    // Exactly 400 non-empty lines, each with a valid prefix, show no append split or merged with
    // another thread's.
    ASSERT_EQ (lines.size(), 2 * perThread);

    int alpha = 0, beta = 0;
    for (const auto& line : lines)
    {
        ASSERT_TRUE (hasEntryPrefix (line)) << line;
        alpha += line.substring (prefixLength).startsWith ("alpha line ") ? 1 : 0;
        beta += line.substring (prefixLength).startsWith ("beta line ") ? 1 : 0;
    }
    EXPECT_EQ (alpha, perThread);
    EXPECT_EQ (beta, perThread);
}
