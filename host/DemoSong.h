#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tambrelo::host
{

/** A short generated song in 4/4 for demos and tests: 32 bars of a quiet intro (4), a
    louder verse (8), a break with the pad alone (4), a build (4), a loud drop (8) and an
    outro (4), with kick, snare, hi-hats, bass and pad. Deterministic; stereo; peak 0.8. */
juce::AudioBuffer<float> makeDemoSong (double sampleRate, double bpm);

} // namespace tambrelo::host
