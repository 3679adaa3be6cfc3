#pragma once

#include <cstdint>

namespace juce
{
class AudioPlayHead;
}

/** What the host's play head said for one audio block. A value whose presence flag is
    false is meaningless and is never compared. */
struct PlayHeadObservation
{
    bool hasPosition = false;
    bool isPlaying = false;
    int32_t sideChainUsed = 0;
    double bpm = 0.0;
    bool hasBpm = false;
    double ppqPosition = 0.0;
    bool hasPpqPosition = false;
    double ppqPositionOfLastBarStart = 0.0;
    bool hasPpqPositionOfLastBarStart = false;
    int32_t numerator = 0;
    int32_t denominator = 0;
    bool hasTimeSignature = false;

    /** Audio thread. Every flag is false without a play head or when it returns nothing;
        sideChainUsed is left for the caller. */
    static PlayHeadObservation read (juce::AudioPlayHead* playHead) noexcept;
};
