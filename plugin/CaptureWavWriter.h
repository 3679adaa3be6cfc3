#pragma once

#include "analysis/Cancellation.h"

#include <juce_core/juce_core.h>

namespace quellmarks::beta
{
struct CapturedAudio;

/** Frames per block of the capture WAV: a cancel takes effect within one block. */
inline constexpr int captureWavBlockFrames = 65'536;

/** Writes the capture as a 24-bit stereo WAV at its own sample rate, checking the
    predicate before every block. Throws std::runtime_error when the file cannot be
    created or written, quellmarks::WorkCancelled when cancelled. Worker thread. */
void writeCaptureWav (const CapturedAudio& capture, const juce::File& file, const CancellationPredicate& isCancelled);

} // namespace quellmarks::beta
