// Temporary files: random names in their own folder, deleted with their last owner.

#include "plugin/TempFile.h"

#include <gtest/gtest.h>

namespace
{
using quellmarks::beta::TempFile;

// Checks TempFile. create hands out a shared handle to a file with a 32-character lowercase-hex
// name and the given extension, in a folder under the system temp directory, without creating the
// file. Releasing the last handle deletes the file, and a ".mid" file also takes the five reports
// that share its stem. isLowerHex checks the characters only; the name's length is checked on its
// own.
bool isLowerHex (const juce::String& text)
{
    return text.containsOnly ("0123456789abcdef");
}
} // namespace

TEST (TempFile, RandomNamesInTheBetaFolder)
{
    const auto a = TempFile::create (".wav");
    const auto b = TempFile::create (".wav");

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("TambreloLiveBeta");
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (a->file.getParentDirectory(), folder);
    EXPECT_EQ (a->file.getFileExtension(), ".wav");
    EXPECT_EQ (a->file.getFileNameWithoutExtension().length(), 32);
    EXPECT_TRUE (isLowerHex (a->file.getFileNameWithoutExtension()));
    EXPECT_NE (a->file, b->file);
    EXPECT_FALSE (a->file.exists()) << "the writer creates the file";
}

TEST (TempFile, MidiTakesItsReportsWithIt)
{
    const char* reports[] = {".plan.json", ".performance.csv", ".diagnostics.csv", ".expected.csv", ".analysis.json"};

    auto midi = TempFile::create (".mid");
    const auto path = midi->file;
    // Dropping the four characters of ".mid" leaves the stem that the reports are named from.
    const auto stem = path.getFullPathName().dropLastCharacters (4);
    // This file shares the stem but is not a report, so it must survive.
    const juce::File unrelated (stem + ".notes.txt");

    ASSERT_TRUE (path.replaceWithText ("MThd"));
    for (const auto* suffix : reports)
        ASSERT_TRUE (juce::File (stem + suffix).replaceWithText ("{}"));
    ASSERT_TRUE (unrelated.replaceWithText ("keep"));

    // A second shared owner; the file must stay until this owner is released too.
    auto secondOwner = midi;
    midi.reset();
    EXPECT_TRUE (path.exists()) << "another owner still holds it";

    secondOwner.reset();
    EXPECT_FALSE (path.exists());
    for (const auto* suffix : reports)
        EXPECT_FALSE (juce::File (stem + suffix).exists()) << suffix;
    EXPECT_TRUE (unrelated.exists());
    unrelated.deleteFile();
}

TEST (TempFile, OtherExtensionsKeepTheirNeighbours)
{
    auto wav = TempFile::create (".wav");
    const auto path = wav->file;
    // Replacing ".wav" gives the same name a MIDI file's plan report would have, and deleting a
    // WAV leaves that file alone.
    const juce::File neighbour (path.withFileExtension (".plan.json"));
    ASSERT_TRUE (path.replaceWithText ("RIFF"));
    ASSERT_TRUE (neighbour.replaceWithText ("{}"));

    wav.reset();
    EXPECT_FALSE (path.exists());
    EXPECT_TRUE (neighbour.exists());
    neighbour.deleteFile();

    // A file that was never written goes without complaint.
    EXPECT_NO_THROW (TempFile::create (".mid").reset());
}
