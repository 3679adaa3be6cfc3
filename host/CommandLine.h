#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

namespace tambrelo::host
{

/** The tambrelo-host program without its process: runs the command the arguments name
    and returns the exit code (0 done, 1 failed, 2 not understood, with the usage on err).
    Results go to out, refusals to err. Run it on the thread of the JUCE message manager. */
int runCommandLine (const juce::StringArray& args, std::ostream& out, std::ostream& err);

} // namespace tambrelo::host
