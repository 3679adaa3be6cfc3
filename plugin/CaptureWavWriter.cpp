#include "plugin/CaptureWavWriter.h"

#include "plugin/CapturedAudio.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace quellmarks::beta
{

void writeCaptureWav (const CapturedAudio& capture, const juce::File& file, const CancellationPredicate& isCancelled)
{
    std::unique_ptr<juce::FileOutputStream> stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer;

    // JUCE opens an existing file for appending: start it afresh.
    if (stream != nullptr && stream->getPosition() > 0 && !(stream->setPosition (0) && stream->truncate().wasOk()))
        stream.reset();

    if (stream != nullptr && capture.buffer.getNumChannels() > 0)
    {
        // The writer owns the stream once it exists; without one the stream is still ours.
        writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), capture.sampleRate, 2, 24, {}, 0));
        if (writer != nullptr)
            stream.release();
    }

    if (writer == nullptr)
        throw std::runtime_error ("Could not create Live capture WAV");

    const auto frames = capture.buffer.getNumSamples();

    for (int start = 0; start < frames; start += captureWavBlockFrames)
    {
        throwIfCancelled (isCancelled);

        const auto count = std::min (captureWavBlockFrames, frames - start);
        if (!writer->writeFromAudioSampleBuffer (capture.buffer, start, count))
            throw std::runtime_error ("Could not write Live capture WAV");
    }

    // Destroying the writer completes the RIFF header.
    writer.reset();
}

} // namespace quellmarks::beta
