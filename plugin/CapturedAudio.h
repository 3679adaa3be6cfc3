#pragma once

#include "PlayHeadObservation.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace quellmarks::beta
{

/** One finished capture with its host observations. Made by the recorder's snapshot on
    the message thread and shared read-only from then on. */
struct CapturedAudio
{
    juce::AudioBuffer<float> buffer; // 2 channels x the captured frames
    double sampleRate = 44100.0;
    PlayHeadObservation startObservation;
    bool tempoChanged = false;
    bool meterChanged = false;
    bool timelineDiscontinuity = false;
    bool positionMissing = false;
    uint64_t captureId = 0;
    uint8_t captureEndPolicy = 1;
};

} // namespace quellmarks::beta
