// tambrelo-host: a headless stand-in for a VST3 host that runs the plug-in in-process.

#include "CommandLine.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    return tambrelo::host::runCommandLine (args, std::cout, std::cerr);
}
