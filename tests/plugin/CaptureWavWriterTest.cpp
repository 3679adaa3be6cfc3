// The capture WAV, read back with JUCE's own WAV reader and by its header bytes.

#include "plugin/CaptureWavWriter.h"
#include "plugin/CapturedAudio.h"

#include "analysis/CaptureWavDecoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using quellmarks::beta::CapturedAudio;
using quellmarks::beta::writeCaptureWav;

// 8388608 is 2^23, so a signed 24-bit sample scaled to [-1, 1) moves in steps of this size.
constexpr double step = 1.0 / 8388608.0; // one 24-bit step

// A deterministic two-channel signal: mostly exact multiples of a 24-bit step below half
// scale, with loud and clipping values in the first frames.
CapturedAudio testCapture (int frames, double rate)
{
    CapturedAudio capture;
    capture.sampleRate = rate;
    capture.buffer.setSize (2, frames);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
        {
            // The modulo gives 0 to 8'388'606, and subtracting 4'194'303 centres it on zero, so k
            // stays within ±4'194'303 and k × step stays under half scale. For example, i = 0, ch
            // = 0 gives k = -4'194'303. The int64_t cast keeps i × 7919 exact for large frame
            // counts.
            const auto k = (int64_t (i) * 7919 + ch * 104729) % 8'388'607 - 4'194'303;
            // |k| is below 2^22, so k × 2^-23 fits a float's 24-bit significand exactly and the
            // writer receives whole-step values.
            capture.buffer.setSample (ch, i, float (double (k) * step));
        }

    // Frames 0 to 2 overwrite the pattern: 0.25 and -0.25 are exact, 0.75 is loud, -1.0 is full
    // scale, and ±1.5 lie outside [-1, 1], so the writer must clip them.
    const float firstFrames[][2] = {{0.25f, -0.25f}, {0.75f, -1.0f}, {1.5f, -1.5f}};
    // The bound check keeps short captures, including zero frames, from writing past the buffer.
    for (int i = 0; i < 3 && i < frames; ++i)
        for (int ch = 0; ch < 2; ++ch)
            capture.buffer.setSample (ch, i, firstFrames[i][ch]);

    return capture;
}

// Counts how often the writer asks whether to cancel, and can answer yes on one chosen call.
struct CountingPredicate
{
    int calls = 0;
    // With the default -1, the count never matches, so the predicate never cancels.
    int cancelAtCall = -1;

    quellmarks::CancellationPredicate predicate()
    {
        // The lambda captures this, so the CountingPredicate must outlive the write that calls it.
        return [this] { return ++calls == cancelAtCall; };
    }
};

uint32_t le32 (const juce::MemoryBlock& data, size_t at)
{
    const auto* b = static_cast<const uint8_t*> (data.getData()) + at;
    // Assembles the four bytes least significant first, as RIFF stores every integer field.
    return uint32_t (b[0]) | uint32_t (b[1]) << 8 | uint32_t (b[2]) << 16 | uint32_t (b[3]) << 24;
}

uint16_t le16 (const juce::MemoryBlock& data, size_t at)
{
    const auto* b = static_cast<const uint8_t*> (data.getData()) + at;
    return uint16_t (b[0] | b[1] << 8);
}

// Offset of a chunk's body in a RIFF file, 0 when it is missing.
size_t findChunk (const juce::MemoryBlock& data, const char* id)
{
    // Chunks start after the 12-byte "RIFF", size, "WAVE" header. Each chunk is an 8-byte id and
    // size followed by a body padded to even length, so a size of 17 advances 8 + 18 bytes. A 0
    // result cannot be mistaken for a real body, which always starts at 20 or later.
    for (size_t at = 12; at + 8 <= data.getSize(); at += 8 + ((le32 (data, at + 4) + 1) & ~1u))
        if (std::memcmp (static_cast<const char*> (data.getData()) + at, id, 4) == 0)
            return at + 8;
    return 0;
}

class CaptureWavWriterTest : public testing::Test
{
protected:
    // Removes the written WAV after each test so no test sees another's file.
    void TearDown() override { file.deleteFile(); }

    juce::File file = juce::File::createTempFile (".wav");
};
} // namespace

TEST_F (CaptureWavWriterTest, DecodesBackWithJucesReader)
{
    const auto capture = testCapture (70'001, 48000.0);
    writeCaptureWav (capture, file, {});

    juce::WavAudioFormat format;
    // The reader takes the released stream. The second argument has the stream deleted if the
    // reader cannot be created.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_FALSE (reader->usesFloatingPointData);
    // 70'001 frames is more than one 65'536-frame block, as counted in
    // ChecksCancellationBeforeEveryBlock, so the check crosses a block boundary.
    ASSERT_EQ (reader->lengthInSamples, 70'001);

    juce::AudioBuffer<float> decoded (2, 70'001);
    ASSERT_TRUE (reader->read (&decoded, 0, 70'001, 0, true, true));

    int exact = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 70'001; ++i)
        {
            // The writer clips, so ±1.5 is expected back as ±1.0 before the comparison.
            const double in = std::clamp ((double)capture.buffer.getSample (ch, i), -1.0, 1.0);
            const double out = decoded.getSample (ch, i);
            // JUCE's float-to-integer path may land one step low on loud positive samples.
            ASSERT_NEAR (out, in, step) << "channel " << ch << " frame " << i;
            exact += out == in ? 1 : 0;
        }

    // Below half scale every sample is a whole number of steps and comes back exactly.
    EXPECT_GE (exact, 2 * 70'001 - 6);
}

// Our decoder reads the worker's file back: every in-range sample to the exact 24-bit step,
// left-justified in 32 bits.
TEST_F (CaptureWavWriterTest, DecodesBackWithOurDecoder)
{
    const auto capture = testCapture (70'001, 44100.0);
    writeCaptureWav (capture, file, {});

    const auto pcm = quellmarks::live::decodeCaptureWav (file, {});
    EXPECT_EQ (pcm.sampleRate, 44100u);
    EXPECT_EQ (pcm.sourceBits, 24u);
    EXPECT_EQ (pcm.channels, 2u);
    ASSERT_EQ (pcm.frames, 70'001u);

    // Frames 0 to 2 hold the hand-set and clipped values, checked separately below. Samples are
    // interleaved, so frame i, channel ch sits at 2 × i + ch.
    for (int i = 3; i < 70'001; ++i)
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto sample = pcm.samples[static_cast<size_t> (2 * i + ch)];
            // Left-justified 24-bit data shifted up by 8 bits always leaves the low byte zero.
            ASSERT_EQ (sample % 256, 0);
            // Scaling by 2^31 maps a whole-step input to its left-justified integer: -4'194'303 ×
            // 2^-23 × 2^31 = -4'194'303 × 256.
            ASSERT_EQ (std::ldexp (double (capture.buffer.getSample (ch, i)), 31), double (sample))
                << "channel " << ch << " frame " << i;
        }

    EXPECT_EQ (pcm.samples[0], 1 << 29);     // 0.25
    EXPECT_EQ (pcm.samples[1], -(1 << 29));  // -0.25
    // Index 3 is frame 1, right channel, the -1.0 input; 2^31 of it is exactly INT32_MIN.
    EXPECT_EQ (pcm.samples[3], INT32_MIN);   // -1.0, full scale
}

TEST_F (CaptureWavWriterTest, HeaderFieldsAndRawSamples)
{
    writeCaptureWav (testCapture (10, 44100.0), file, {});

    juce::MemoryBlock data;
    ASSERT_TRUE (file.loadFileAsData (data));
    ASSERT_GE (data.getSize(), 44u);
    EXPECT_EQ (juce::String::createStringFromData (data.getData(), 4), "RIFF");
    // The RIFF size field counts everything after the first 8 bytes.
    EXPECT_EQ (le32 (data, 4), data.getSize() - 8);
    EXPECT_EQ (juce::String::createStringFromData (static_cast<const char*> (data.getData()) + 8, 4), "WAVE");

    const auto fmt = findChunk (data, "fmt ");
    ASSERT_NE (fmt, 0u);
    const auto formatTag = le16 (data, fmt);
    EXPECT_TRUE (formatTag == 1 || formatTag == 0xfffe) << formatTag; // PCM, plain or extensible
    EXPECT_EQ (le16 (data, fmt + 2), 2);                              // channels
    EXPECT_EQ (le32 (data, fmt + 4), 44100u);                         // sample rate
    // The byte rate is the sample rate times the 6-byte block align, which is 2 channels × 3
    // bytes.
    EXPECT_EQ (le32 (data, fmt + 8), 44100u * 6);                     // byte rate
    EXPECT_EQ (le16 (data, fmt + 12), 6);                             // block align
    EXPECT_EQ (le16 (data, fmt + 14), 24);                            // bits per sample

    const auto body = findChunk (data, "data");
    ASSERT_NE (body, 0u);
    // The data chunk's size field sits in the 4 bytes before its body: 10 frames × 6 bytes = 60.
    EXPECT_EQ (le32 (data, body - 4), 10u * 6);

    // Frame 0 is (0.25, -0.25): 0x200000 and 0xe00000, little-endian, interleaved.
    const auto* frame = static_cast<const uint8_t*> (data.getData()) + body;
    const uint8_t expected[] = {0x00, 0x00, 0x20, 0x00, 0x00, 0xe0};
    EXPECT_TRUE (std::equal (std::begin (expected), std::end (expected), frame));
}

TEST_F (CaptureWavWriterTest, ChecksCancellationBeforeEveryBlock)
{
    struct Case
    {
        int frames;
        int checks;
    };

    // The check counts show one cancellation check per started block of up to 65'536 frames:
    // 65'537 frames needs 2 and 131'073 needs 3, while an empty capture asks none.
    for (const auto& c : {Case{0, 0}, Case{65'536, 1}, Case{65'537, 2}, Case{131'073, 3}})
    {
        SCOPED_TRACE (c.frames);
        // Each case starts with no file, so a failed earlier case cannot leave data behind.
        file.deleteFile();
        CountingPredicate counter;
        writeCaptureWav (testCapture (c.frames, 8000.0), file, counter.predicate());
        EXPECT_EQ (counter.calls, c.checks);
    }

    CountingPredicate cancelSecond;
    // The first check passes and the second answers yes, so the write stops with WorkCancelled
    // before its second block.
    cancelSecond.cancelAtCall = 2;
    EXPECT_THROW (writeCaptureWav (testCapture (65'537, 8000.0), file, cancelSecond.predicate()),
                  quellmarks::WorkCancelled);
}

TEST_F (CaptureWavWriterTest, ReplacesAnExistingFile)
{
    ASSERT_TRUE (file.replaceWithText (juce::String::repeatedString ("x", 5000)));
    writeCaptureWav (testCapture (10, 44100.0), file, {});
    EXPECT_TRUE (file.loadFileAsString().startsWith ("RIFF"));
    // 10 frames make 60 data bytes plus the header, so a size under 1000 shows the 5000-byte text
    // was replaced, not overwritten with its tail left over.
    EXPECT_LT (file.getSize(), 1000);
}

TEST (CaptureWavWriter, FileFailures)
{
    const auto capture = testCapture (100'000, 44100.0);

    // Returns the runtime_error message, or an empty string when the write succeeds.
    const auto messageOf = [&] (const juce::File& target)
    {
        try
        {
            writeCaptureWav (capture, target, {});
        }
        catch (const std::runtime_error& e)
        {
            return std::string (e.what());
        }
        return std::string();
    };

    // getNonexistentChildFile picks a folder name that does not exist, so the file inside it
    // cannot be created.
    const auto missingFolder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                   .getNonexistentChildFile ("no-such-folder", "")
                                   .getChildFile ("capture.wav");
    EXPECT_EQ (messageOf (missingFolder), "Could not create Live capture WAV");

    // A device that is always full accepts the open and refuses every write.
    if (juce::File ("/dev/full").exists())
    {
        EXPECT_EQ (messageOf (juce::File ("/dev/full")), "Could not write Live capture WAV");
    }
}
