#pragma once

#include "PlayHeadObservation.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>

namespace quellmarks::beta
{

class LentFrames;

/** One finished capture with its host observations. Made by the recorder on the message
    thread and shared read-only from then on, except that the worker first takes the
    frames of a capture that was handed over with them still lent (LentFrames.h). */
struct CapturedAudio
{
    juce::AudioBuffer<float> buffer; // 2 channels x the captured frames
    std::shared_ptr<LentFrames> lentFrames; // until the worker has copied them into buffer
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
