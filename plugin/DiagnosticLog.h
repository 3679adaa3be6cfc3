#pragma once

#include <juce_core/juce_core.h>

namespace quellmarks::beta
{

/** The log shared by every instance: <application data>/Quellmarks/TambreloLive/
    quellmarks-tambrelo-vst.log. Creates the folder. */
juce::File diagnosticLogFile();

/** One entry: local time, " | v", the version, " | ", the message, a line feed. */
juce::String formatDiagnosticEntry (const juce::Time& time, const juce::String& message);

/** Appends one entry, first emptying a file larger than 1 MiB. Never throws and reports
    nothing: a file problem loses the entry. Safe to call from several threads. */
void appendDiagnosticLine (const juce::File& logFile, const juce::String& message);

} // namespace quellmarks::beta
