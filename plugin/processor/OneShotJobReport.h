#pragma once

#include "PluginProcessor.h"

#include <optional>

/** Sets each status and writes each log line of one one-shot job, and tells the job's
    observer. The job's thread. */
struct OneShotJobReport
{
    QuellmarksVornaskAudioProcessor& processor;
    const QuellmarksVornaskAudioProcessor::LocalJobObserver& observer;

    void status (int32_t code, const juce::String& message) const
    {
        processor.setStatus (code, message);

        if (observer.status)
            observer.status (code, message);
    }

    void log (const juce::String& line) const
    {
        QuellmarksVornaskAudioProcessor::appendLogLine (line);

        if (observer.logLine)
            observer.logLine (line);
    }

    /** Runs the job's body: the text of the exception it threw, or nothing. */
    template <typename Body> static std::optional<juce::String> failureOf (Body&& body)
    {
        try
        {
            body();
            return std::nullopt;
        }
        catch (const std::exception& e)
        {
            return juce::String::fromUTF8 (e.what());
        }
        catch (...)
        {
            return juce::String ("unknown error");
        }
    }

    /** Writes a failed job's last lines and status. An exception that left the job's thread
        would end the host: one thrown here leaves status 7 without its text. */
    template <typename Lines> void settleFailure (Lines&& lines) const noexcept
    {
        try
        {
            lines();
        }
        catch (...)
        {
            processor.setStatus (QuellmarksVornaskAudioProcessor::statusError, {});
        }
    }
};
