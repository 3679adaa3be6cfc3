// The stand-in's WAV input: read through the engine's checked chunk list, so that a file
// shorter than it says is refused and metadata never reaches the framework's parsers.

#include "SongFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
constexpr int frames = 1000;

/** A stereo WAV made by the framework's writer: channel c at frame t holds (t % 100 - 50 + c) / 64. */
juce::MemoryBlock writtenWav (int bits)
{
    // Values run from -50/64 to 50/64, inside ±1 so that no sample clips; channel 1 at frame 0,
    // for instance, holds -49/64.
    juce::AudioBuffer<float> audio (2, frames);
    for (int c = 0; c < 2; ++c)
        for (int t = 0; t < frames; ++t)
            audio.setSample (c, t, static_cast<float> (t % 100 - 50 + c) / 64.0f);

    juce::MemoryBlock bytes;
    {
        juce::WavAudioFormat wav;
        // The writer owns the memory stream and fills in the WAV header sizes when it is destroyed
        // at the end of this block, before the bytes are returned.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::MemoryOutputStream (bytes, false), 48000.0, 2, bits, {}, 0));
        EXPECT_NE (writer, nullptr);
        if (writer != nullptr)
        {
            EXPECT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, frames));
        }
    }
    return bytes;
}

/** Appends a chunk inside the RIFF extent. */
void appendChunk (juce::MemoryBlock& wav, const char* id, const std::string& body)
{
    {
        // Appends to the existing bytes rather than overwriting them.
        juce::MemoryOutputStream out (wav, true);
        out.write (id, 4);
        // JUCE writes this int little-endian, as RIFF requires; it holds the body length without
        // the pad byte.
        out.writeInt (static_cast<int> (body.size()));
        out.write (body.data(), body.size());
        // An odd-length body gets one pad byte, which keeps the next chunk at an even offset.
        if (body.size() % 2 == 1)
            out.writeByte (0);
    }
    // The RIFF size counts everything after its own 8-byte id and size field; writing it
    // little-endian into bytes 4 to 7 puts the new chunks inside the file's extent.
    const auto riffSize = static_cast<uint32_t> (wav.getSize() - 8);
    for (int i = 0; i < 4; ++i)
        static_cast<uint8_t*> (wav.getData())[4 + i] = static_cast<uint8_t> (riffSize >> (8 * i));
}

std::string deeplyNestedXml()
{
    std::string xml = "<?xml version=\"1.0\"?>";
    // 200,000 opening tags, none of them closed.
    for (int i = 0; i < 200'000; ++i)
        xml += "<BWFXML>";
    return xml;
}

// Writes the bytes to a temporary .wav file, which is removed when the object is destroyed.
struct FileOnDisk
{
    explicit FileOnDisk (const juce::MemoryBlock& bytes)
    {
        EXPECT_TRUE (temp.getFile().replaceWithData (bytes.getData(), bytes.getSize()));
    }
    juce::TemporaryFile temp{".wav"};
};
} // namespace

TEST (SongFile, ReadsTheSamplesAndIgnoresMetadata)
{
    struct Case
    {
        const char* name;
        int bits;
        bool hostileMetadata;
    };

    const Case cases[]{
        {"16-bit", 16, false},
        {"32-bit float", 32, false},
        // Nested unclosed elements: the framework's XML parser recurses once per level.
        {"16-bit with hostile iXML and axml chunks", 16, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto bytes = writtenWav (c.bits);
        if (c.hostileMetadata)
        {
            appendChunk (bytes, "iXML", deeplyNestedXml());
            appendChunk (bytes, "axml", deeplyNestedXml());
        }

        const FileOnDisk file (bytes);
        const auto song = tambrelo::host::readSongFile (file.temp.getFile());

        EXPECT_EQ (song.rate, 48000.0);
        EXPECT_EQ (song.name, file.temp.getFile().getFileName());
        ASSERT_EQ (song.audio.getNumChannels(), 2);
        ASSERT_EQ (song.audio.getNumSamples(), frames);
        // Every 37th frame on both channels is checked; 1/16384 is two 16-bit steps of 1/32768.
        for (int ch = 0; ch < 2; ++ch)
            for (int t = 0; t < frames; t += 37)
                EXPECT_NEAR (song.audio.getSample (ch, t), static_cast<float> (t % 100 - 50 + ch) / 64.0f,
                             1.0f / 16384);
    }
}

TEST (SongFile, RefusesAFileShorterThanItsChunksSay)
{
    const auto whole = writtenWav (16);

    // The 16-bit stereo data takes 4000 bytes, 4 per frame: cutting 1 or 2 bytes leaves a partial
    // last frame, and cutting 1000 bytes removes a quarter of the data.
    for (const size_t missing : {size_t{1}, size_t{2}, size_t{1000}})
    {
        SCOPED_TRACE (missing);
        const FileOnDisk file (juce::MemoryBlock (whole.getData(), whole.getSize() - missing));
        try
        {
            tambrelo::host::readSongFile (file.temp.getFile());
            // Reached only if readSongFile returned instead of throwing.
            ADD_FAILURE() << "a truncated file was read";
        }
        catch (const std::invalid_argument& e)
        {
            // Only std::invalid_argument is caught, so any other exception fails the test; the
            // message is compared whole, path included.
            EXPECT_EQ (std::string (e.what()),
                       "Cannot read audio file: " + file.temp.getFile().getFullPathName().toStdString() +
                           " (invalid/truncated WAV extent)");
        }
    }
}
