#include "GuardedStep.h"

#include "../plugin/processor/PluginProcessor.h"

void logWindowFailure (const char* what, const char* reason) noexcept
{
    try
    {
        QuellmarksVornaskAudioProcessor::appendLogLine (
            juce::String ("Window ") + what +
            " failed: " + (reason != nullptr ? juce::String::fromUTF8 (reason) : juce::String ("unknown error")));
    }
    catch (...)
    {
        // Out of memory even for the line: nothing more to do.
    }
}
