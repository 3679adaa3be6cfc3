#pragma once

// Points the temporary folder (TMPDIR) at a folder of the test's own, so that the files
// the code under test leaves behind can be counted. Set before any worker thread starts.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

class PrivateTempFolder : public testing::Test
{
protected:
    void SetUp() override
    {
        if (const char* old = std::getenv ("TMPDIR"))
            previous = old;

        // A unique name: ctest runs other test processes against the same /tmp at once.
        root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("tambrelo-test-" + juce::Uuid().toString());
        ASSERT_TRUE (root.createDirectory());
        setenv ("TMPDIR", root.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        if (previous)
            setenv ("TMPDIR", previous->c_str(), 1);
        else
            unsetenv ("TMPDIR");

        root.deleteRecursively();
    }

    juce::File root;
    std::optional<std::string> previous;
};
