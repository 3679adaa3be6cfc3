#include "DiagnosticLog.h"

#include "ProductInfo.h"

#include <mutex>

namespace quellmarks::beta
{

namespace
{
constexpr juce::int64 logSizeLimit = 1'048'576;

// The status pump and the one-shot jobs may log at once; a size check and its append
// must not interleave with another's within this process.
std::mutex& logMutex()
{
    static std::mutex mutex;
    return mutex;
}
} // namespace

juce::File diagnosticLogFile()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                            .getChildFile ("Quellmarks")
                            .getChildFile ("TambreloLive");
    folder.createDirectory();
    return folder.getChildFile ("quellmarks-tambrelo-vst.log");
}

juce::String formatDiagnosticEntry (const juce::Time& time, const juce::String& message)
{
    return time.formatted ("%Y-%m-%d %H:%M:%S") + " | v" + productVersion + " | " + message + "\n";
}

void appendDiagnosticLine (const juce::File& logFile, const juce::String& message)
{
    try
    {
        const std::lock_guard lock (logMutex());

        if (logFile.existsAsFile() && logFile.getSize() > logSizeLimit)
            logFile.replaceWithText ({});

        // With "\n" as the line feed every carriage return is left out.
        logFile.appendText (formatDiagnosticEntry (juce::Time::getCurrentTime(), message), false, false, "\n");
    }
    catch (...)
    {
        // The log never affects its caller.
    }
}

} // namespace quellmarks::beta
