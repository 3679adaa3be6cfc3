#pragma once

// Points an environment variable that decides a platform folder (TMPDIR for the temporary
// folder, HOME for the application-data folder) at a folder of the test's own, so that
// the files the code under test leaves behind can be counted. Set before any worker
// thread starts.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

class PrivateFolderFor : public testing::Test
{
protected:
    explicit PrivateFolderFor (const char* variableToMove) : variable (variableToMove) {}

    void SetUp() override
    {
        if (const char* old = std::getenv (variable))
            previous = old;

        // A unique name: ctest runs other test processes against the same /tmp at once.
        root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("tambrelo-test-" + juce::Uuid().toString());
        ASSERT_TRUE (root.createDirectory());
        setenv (variable, root.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        if (previous)
            setenv (variable, previous->c_str(), 1);
        else
            unsetenv (variable);

        root.deleteRecursively();
    }

    const char* const variable;
    juce::File root;
    std::optional<std::string> previous;
};

class PrivateTempFolder : public PrivateFolderFor
{
protected:
    PrivateTempFolder() : PrivateFolderFor ("TMPDIR") {}
};

/** The temporary folder and the application-data folder (~/.config here) both private:
    for scans that publish, which leave files in the one and log lines in the other. */
class PrivateTempAndHomeFolder : public PrivateTempFolder
{
protected:
    void SetUp() override
    {
        PrivateTempFolder::SetUp();

        if (const char* old = std::getenv ("HOME"))
            previousHome = old;

        const auto home = root.getChildFile ("home");
        ASSERT_TRUE (home.createDirectory());
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        if (previousHome)
            setenv ("HOME", previousHome->c_str(), 1);
        else
            unsetenv ("HOME");

        PrivateTempFolder::TearDown();
    }

    /** The messages of a log's lines, without their time and version. */
    static std::vector<juce::String> logMessages (const juce::File& log)
    {
        juce::StringArray lines;
        lines.addLines (log.loadFileAsString());
        lines.removeEmptyStrings();

        std::vector<juce::String> messages;
        for (const auto& line : lines)
            messages.push_back (line.fromFirstOccurrenceOf (" | v2.0.1 | ", false, false));
        return messages;
    }

    std::optional<std::string> previousHome;
};
