// Restores arbitrary bytes as the host's saved state: no crash, no sanitizer report,
// and whatever a restore accepts must save and restore to the same bytes.

#include "plugin/processor/PluginProcessor.h"

#include <cstddef>
#include <cstdint>

namespace
{
QuellmarksVornaskAudioProcessor* processor = nullptr;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Never destroyed: libFuzzer exits from inside its driver, and JUCE's shutdown must
    // not race the static destructors.
    static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juce);
    processor = new QuellmarksVornaskAudioProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;

    processor->setStateInformation (data, static_cast<int> (size));

    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    processor->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    juce::MemoryBlock again;
    processor->getStateInformation (again);

    if (saved != again)
        __builtin_trap();

    return 0;
}
