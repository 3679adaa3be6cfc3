#pragma once

// WAV files built in code for the analysis tests: integer samples written through JUCE's
// WAV writer into a temporary file, so that what the reader returns is known exactly
// (a 16-bit value k reads back as k / 32768).

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace quellmarks::live::test
{

/** The integer value of channel c at frame t, in the file's bit depth. */
using SampleFunction = std::function<int (int64_t t, int c)>;

/** A temporary ".wav" file; it goes when the fixture does. */
class WavFixture
{
public:
    WavFixture (double sampleRate, int channels, int64_t frames, const SampleFunction& sample, int bits = 16)
    {
        const auto& f = file();
        f.deleteFile();

        auto stream = std::make_unique<juce::FileOutputStream> (f);
        if (! stream->openedOk())
            throw std::runtime_error ("fixture: cannot open the WAV file");

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, bits, {}, 0));
        if (writer == nullptr)
            throw std::runtime_error ("fixture: no WAV writer");
        stream.release(); // the writer owns it now

        // The writer takes 32-bit samples and keeps their top bits.
        constexpr int64_t block = 4096;
        std::vector<std::vector<int>> data ((size_t) channels, std::vector<int> (block));
        std::vector<const int*> pointers;
        for (auto& d : data)
            pointers.push_back (d.data());
        pointers.push_back (nullptr);

        for (int64_t start = 0; start < frames; start += block)
        {
            const auto count = std::min (block, frames - start);
            for (int c = 0; c < channels; ++c)
                for (int64_t i = 0; i < count; ++i)
                    data[(size_t) c][(size_t) i] = sample (start + i, c) * (1 << (32 - bits));
            if (! writer->write (pointers.data(), (int) count))
                throw std::runtime_error ("fixture: WAV write failed");
        }
    }

    const juce::File& file() const { return temp.getFile(); }

private:
    juce::TemporaryFile temp { ".wav" };
};

/** A square wave of 200 Hz at 8000 Hz: +level and -level in turn every 20 frames. */
inline int square (int64_t t, int level)
{
    return (t / 20) % 2 == 0 ? level : -level;
}

} // namespace quellmarks::live::test
