#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace tambrelo::host
{

/** A WAV file to play through the plug-in. */
struct SongFile
{
    juce::AudioBuffer<float> audio; // two channels; a mono file is in both
    double rate = 0.0;
    juce::String name;
};

/** Reads a WAV file of up to 10 minutes through the engine's checked chunk list, so that
    a file that is shorter than its chunks say is refused rather than played as silence,
    and the framework never parses its metadata. Throws std::invalid_argument. */
SongFile readSongFile (const juce::File& file);

} // namespace tambrelo::host
