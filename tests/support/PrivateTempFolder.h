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
