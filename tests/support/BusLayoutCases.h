/*
 * Each case pairs a main input, an optional side-chain input and a main output with the verdict
 * the plug-in must give. toLayout turns a case into any layout type that has inputBuses and
 * outputBuses, and busLayoutCases supplies the shared table.
 */
#pragma once

// Bus layouts the plug-in must accept or refuse, shared by the processor and bundle tests.

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace tambrelo::test
{

struct BusLayoutCase
{
    const char* name;
    juce::AudioChannelSet in, side, out;
    bool withSide, supported;

    // The side chain becomes a second input bus only when withSide is set, so a case with withSide
    // false yields one input and one output whatever side holds.
    template <typename Layout>
    Layout toLayout() const
    {
        Layout layout;
        layout.inputBuses.add (in);
        if (withSide)
            layout.inputBuses.add (side);
        layout.outputBuses.add (out);
        return layout;
    }
};

inline std::vector<BusLayoutCase> busLayoutCases()
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto off = juce::AudioChannelSet::disabled();
    const auto surround = juce::AudioChannelSet::create5point1();

    return {
        { "stereo, side chain off", stereo, off, stereo, true, true },
        { "stereo, mono side chain", stereo, mono, stereo, true, true },
        { "stereo, stereo side chain", stereo, stereo, stereo, true, true },
        { "stereo without side-chain bus", stereo, off, stereo, false, true },
        { "mono in and out", mono, off, mono, true, true },
        { "mono in, stereo out", mono, off, stereo, true, false },
        { "main input off", off, off, stereo, true, false },
        { "main output off", stereo, off, off, true, false },
        { "5.1 main", surround, off, surround, true, false },
        { "5.1 side chain", stereo, surround, stereo, true, false },
    };
}

} // namespace tambrelo::test
