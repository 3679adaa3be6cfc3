/*
 * Copies one block's play-head position into a plain record, setting each presence flag only when
 * the host supplied that value, so a missing play head or position leaves every flag false.
 */
#include "PlayHeadObservation.h"

#include <juce_audio_basics/juce_audio_basics.h>

PlayHeadObservation PlayHeadObservation::read (juce::AudioPlayHead* playHead) noexcept
{
    PlayHeadObservation observation;

    if (playHead == nullptr)
        return observation;

    // The play head is asked once, and every field below is read from that single answer.
    const auto position = playHead->getPosition();

    if (! position.hasValue())
        return observation;

    observation.hasPosition = true;
    // isPlaying has no flag of its own and counts only while hasPosition is true.
    observation.isPlaying = position->getIsPlaying();

    if (const auto bpm = position->getBpm())
    {
        observation.bpm = *bpm;
        observation.hasBpm = true;
    }

    if (const auto ppq = position->getPpqPosition())
    {
        observation.ppqPosition = *ppq;
        observation.hasPpqPosition = true;
    }

    if (const auto barStart = position->getPpqPositionOfLastBarStart())
    {
        observation.ppqPositionOfLastBarStart = *barStart;
        observation.hasPpqPositionOfLastBarStart = true;
    }

    if (const auto signature = position->getTimeSignature())
    {
        observation.numerator = signature->numerator;
        observation.denominator = signature->denominator;
        observation.hasTimeSignature = true;
    }

    return observation;
}
