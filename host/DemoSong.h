#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tambrelo::host
{

/** A short generated song in 4/4 for demos and tests: 28 bars of intro, verse, build, drop
    and outro with kick, snare, hi-hats, bass and pad. Deterministic; stereo; peak 0.8. */
juce::AudioBuffer<float> makeDemoSong (double sampleRate, double bpm);

} // namespace tambrelo::host
