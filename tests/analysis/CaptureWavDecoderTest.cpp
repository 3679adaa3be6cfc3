// The capture WAV decoder on WAV files built byte by byte in the tests.

#include "analysis/CaptureWavDecoder.h"
#include "analysis/Fingerprints.h"

#include "RiffBytes.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace quellmarks::live;
using namespace quellmarks::live::test;

namespace
{
// Builds a RIFF WAV with a format chunk and then a data chunk holding the samples packed at
// f.bits. With the default Format, the decode reports 48000 Hz, two channels, 16 bits and a block
// alignment of 4, as the tests below check.
Bytes simpleWav (const std::vector<int32_t>& samples, const Format& f = {})
{
    return wavBytes ({ { fmtChunk (f), dataChunk (pcmBody (samples, f.bits)) } });
}

// The MemoryInputStream is built with a copy of the bytes, so it does not depend on the caller's
// buffer. The decoder takes ownership of the stream through the unique_ptr.
CapturePcm decodeBytes (const Bytes& bytes, const quellmarks::CancellationPredicate& isCancelled = {})
{
    return decodeCaptureWav (std::make_unique<juce::MemoryInputStream> (bytes.data(), bytes.size(), true), isCancelled);
}

// Returns the invalid_argument message, or "accepted" when decoding succeeds. Any other exception
// type propagates and fails the calling test.
std::string refusalOf (const Bytes& bytes)
{
    try
    {
        decodeBytes (bytes);
    }
    catch (const std::invalid_argument& e)
    {
        return e.what();
    }
    return "accepted";
}

// Each product is formed in 64 bits before narrowing. The extremes used here stay in range: -32768
// * 65536 is exactly INT32_MIN, and 32767 * 65536 = 2147418112.
std::vector<int32_t> scaled (std::vector<int32_t> values, int32_t factor)
{
    for (auto& v : values)
        v = static_cast<int32_t> (static_cast<int64_t> (v) * factor);
    return values;
}
} // namespace

// Each case breaks a single thing in an otherwise good file. The expected text is the first check
// that fails, so the decoder's order of checks is part of what is tested. For example, fmt, data,
// data, fmt reports the second data chunk, because the walk meets it before the second format
// chunk.
TEST (CaptureWavDecoder, StructuralDefectsAreRefusedInOrder)
{
    const Bytes fourFrames = pcmBody ({ 1, 2, 3, 4, 5, 6, 7, 8 }, 16);
    // Returns a fresh Riff on every call, so one case can change it without affecting the others.
    const auto good = [&] { return Riff { { fmtChunk(), dataChunk (fourFrames) } }; };

    struct Case
    {
        const char* name;
        std::function<Bytes()> file;
        const char* text;
    };

    const Case cases[] = {
        { "11 bytes", [] { return Bytes { 'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V' }; },
          "truncated capture header" },
        { "RF64",
          [&]
          {
              auto r = good();
              r.head = "RF64";
              return wavBytes (r);
          },
          "prototype requires RIFF WAV (RF64 not supported)" },
        { "RIFF size 3",
          [&]
          {
              auto r = good();
              r.riffSize = 3;
              return wavBytes (r);
          },
          "invalid/truncated WAV extent" },
        { "form type other than WAVE",
          [&]
          {
              auto r = good();
              r.form = "AVI ";
              return wavBytes (r);
          },
          "invalid/truncated WAV extent" },
        { "RIFF size past the end",
          [&]
          {
              auto r = good();
              // The RIFF size counts everything after the id and size field, so size - 8 is exact
              // and adding 1 claims one byte that is not in the file.
              r.riffSize = static_cast<uint32_t> (wavBytes (r).size() - 8 + 1);
              return wavBytes (r);
          },
          "invalid/truncated WAV extent" },
        { "RIFF size 4: no chunk at all",
          [&]
          {
              auto r = good();
              // A size of 4 covers only the form type. The walk then finds no chunks, which is
              // reported as missing frames rather than as a structural fault.
              r.riffSize = 4;
              return wavBytes (r);
          },
          "incomplete WAV sample frames" },
        { "seven bytes left for a chunk header",
          [&]
          {
              auto r = good();
              r.chunks.push_back ({ "JUNK", {} });
              // The empty JUNK chunk adds an 8-byte header, and shrinking the extent by one leaves
              // only 7 bytes of it inside the RIFF.
              r.riffSize = static_cast<uint32_t> (wavBytes (r).size() - 8 - 1);
              return wavBytes (r);
          },
          "truncated WAV chunk header" },
        { "odd chunk without its pad byte at the end",
          [&]
          {
              auto r = good();
              // A 3-byte JUNK body at the end of the file with its pad byte left out. Because the
              // pad is counted, the file runs short.
              r.chunks.push_back ({ "JUNK", { 1, 2, 3 }, std::nullopt, false });
              return wavBytes (r);
          },
          "truncated WAV chunk" },
        { "data size past the extent",
          [&]
          {
              auto r = good();
              // The data chunk declares two bytes more than the 16 that fourFrames holds.
              r.chunks[1].declaredSize = static_cast<uint32_t> (fourFrames.size() + 2);
              return wavBytes (r);
          },
          "truncated WAV chunk" },
        { "format chunk of 14 bytes",
          [&]
          {
              Format f;
              // A 14-byte format chunk is shorter than the 16-byte PCM format body, so it is
              // refused with the same message as a duplicate.
              f.bodySize = 14;
              return wavBytes ({ { fmtChunk (f), dataChunk (fourFrames) } });
          },
          "invalid/duplicate WAV format chunk" },
        { "second format chunk",
          [&]
          {
              auto r = good();
              r.chunks.push_back (fmtChunk());
              return wavBytes (r);
          },
          "invalid/duplicate WAV format chunk" },
        { "second data chunk",
          [&]
          {
              auto r = good();
              r.chunks.push_back (dataChunk (fourFrames));
              return wavBytes (r);
          },
          "multiple WAV data chunks unsupported" },
        { "second format chunk after a second data chunk",
          [&]
          {
              auto r = good();
              r.chunks.push_back (dataChunk (fourFrames));
              r.chunks.push_back (fmtChunk());
              return wavBytes (r);
          },
          "multiple WAV data chunks unsupported" },
        { "empty data chunk",
          [&] {
              // An empty data chunk, a file with no format chunk and a file with no data chunk all
              // end at the same frame check.
              return wavBytes ({ { fmtChunk(), dataChunk ({}) } });
          },
          "incomplete WAV sample frames" },
        { "no format chunk", [&] { return wavBytes ({ { dataChunk (fourFrames) } }); },
          "incomplete WAV sample frames" },
        { "no data chunk",
          [&] {
              return wavBytes ({ { fmtChunk(), { "JUNK", { 0, 0 } } } });
          },
          "incomplete WAV sample frames" },
        { "data not whole frames",
          [&] {
              // Six bytes against the default block alignment of 4 are one and a half frames.
              return wavBytes ({ { fmtChunk(), dataChunk ({ 1, 2, 3, 4, 5, 6 }) } });
          },
          "incomplete WAV sample frames" },
        { "block alignment 0",
          [&]
          {
              Format f;
              f.blockAlign = 0;
              return wavBytes ({ { fmtChunk (f), dataChunk (fourFrames) } });
          },
          "incomplete WAV sample frames" },
        { "format the reader does not know",
          [&]
          {
              Format f;
              // An unrecognised format tag, like a sample rate of 0, is refused with the generic
              // message at the reader stage.
              f.tag = 2;
              return wavBytes ({ { fmtChunk (f), dataChunk (fourFrames) } });
          },
          "invalid capture WAV" },
        { "sample rate 0",
          [&]
          {
              Format f;
              f.rate = 0;
              return wavBytes ({ { fmtChunk (f), dataChunk (fourFrames) } });
          },
          "invalid capture WAV" },
        { "8-bit PCM",
          []
          {
              Format f;
              // The reader accepts 8-bit PCM and 32-bit float, and the depth check then refuses
              // both. Only integer PCM at 16, 24 or 32 bits passes.
              f.bits = 8;
              return simpleWav ({ 1, 2, 3, 4 }, f);
          },
          "prototype decoder requires integer PCM16/24/32 WAV" },
        { "32-bit float",
          []
          {
              Format f;
              f.tag = 3;
              f.bits = 32;
              return simpleWav ({ 0, 0x3f800000 }, f);
          },
          "prototype decoder requires integer PCM16/24/32 WAV" },
        { "65 channels",
          []
          {
              Format f;
              // Sixty-five channels of zeros make one frame and are refused as a dimension fault.
              f.channels = 65;
              return simpleWav (std::vector<int32_t> (65, 0), f);
          },
          "invalid capture dimensions" },
        { "data before format: the reader finds no frames",
          [&] {
              return wavBytes ({ { dataChunk (fourFrames), fmtChunk() } });
          },
          "invalid capture dimensions" },
        { "block alignment against channels x bits",
          [&]
          {
              Format f;
              // A block alignment of 2 does not match 2 channels times 16 bits, which need 4 bytes
              // per frame.
              f.blockAlign = 2;
              return wavBytes ({ { fmtChunk (f), dataChunk (fourFrames) } });
          },
          "inconsistent PCM frame layout" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (refusalOf (c.file()), c.text);
    }
}

TEST (CaptureWavDecoder, PrescanTakesChunksInAnyOrderAndRewinds)
{
    // The data chunk comes before the JUNK and format chunks, yet prescan still reports 12 data
    // bytes and the format's alignment of 4.
    const auto file = wavBytes ({ { dataChunk (Bytes (12, 0)), { "JUNK", { 9, 9, 9 } }, fmtChunk() } });
    juce::MemoryInputStream stream (file.data(), file.size(), false);

    const auto prescan = prescanCaptureWav (stream);
    EXPECT_EQ (prescan.dataBytes, 12u);
    EXPECT_EQ (prescan.blockAlign, 4u);
    // Prescan must leave the stream at position 0 so that the full decode can read it again from
    // the start.
    EXPECT_EQ (stream.getPosition(), 0);
}

TEST (CaptureWavDecoder, TolerantOfPaddedChunksAndTrailingBytes)
{
    // JUNK with 3 bytes and LIST with 1 byte both carry pad bytes. The trailing bytes after the
    // RIFF extent look like a data chunk header with a huge size, yet are ignored because they lie
    // outside the extent.
    Riff riff { { { "JUNK", { 1, 2, 3 } }, fmtChunk(), { "LIST", { 'x' } }, dataChunk (pcmBody ({ 10, -10 }, 16)) } };
    riff.trailing = { 'd', 'a', 't', 'a', 0xff, 0xff, 0xff, 0xff, 1 };

    const auto pcm = decodeBytes (wavBytes (riff));
    EXPECT_EQ (pcm.frames, 1u);
    // One stereo frame of 10 and -10, left-justified to 32 bits by multiplying by 65536.
    EXPECT_EQ (pcm.samples, (std::vector<int32_t> { 10 * 65536, -10 * 65536 }));
}

// Metadata chunks are skipped, never parsed: JUCE's parsers of these read past their
// buffers on bytes like these (found by the fuzz target).
TEST (CaptureWavDecoder, MetadataChunksAreNeverInterpreted)
{
    const Bytes hostileXml { 0x20, 0xbc, 0x20, 'e', 'u', 0xfb, 0xfb, 0xfb }; // ends inside a UTF-8 sequence

    struct Case
    {
        const char* name;
        std::vector<Chunk> metadata; // before the data chunk
    };

    const Case cases[] = {
        { "hostile XML", { { "iXML", hostileXml }, { "axml", hostileXml } } },
        { "empty chunks do not end the walk", { { "smpl", {} }, { "JUNK", {} } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The format chunk goes first, then the case's metadata chunks, then the data chunk. The
        // metadata must be walked past to reach the samples.
        Riff riff { { fmtChunk() } };
        riff.chunks.insert (riff.chunks.end(), c.metadata.begin(), c.metadata.end());
        riff.chunks.push_back (dataChunk (pcmBody ({ 3, -3 }, 16)));

        const auto pcm = decodeBytes (wavBytes (riff));
        EXPECT_EQ (pcm.samples, (std::vector<int32_t> { 3 * 65536, -3 * 65536 }));
    }
}

// Each depth is shifted up to fill 32 bits: 16-bit samples times 65536, 24-bit samples times 256,
// and 32-bit samples unchanged. Full scale keeps its sign, so -32768 becomes INT32_MIN. dataHash
// fingerprints the decoded samples, not the stored ones.
TEST (CaptureWavDecoder, SamplesAreLeftJustifiedWhateverTheDepth)
{
    struct Case
    {
        int bits;
        uint16_t channels;
        std::vector<int32_t> stored;
        std::vector<int32_t> decoded;
    };

    const Case cases[] = {
        { 16, 2, { -32768, 32767, 0, -1, 1, 256 }, scaled ({ -32768, 32767, 0, -1, 1, 256 }, 65536) },
        { 16, 1, { -32768, 32767, 7 }, scaled ({ -32768, 32767, 7 }, 65536) },
        { 24, 2, { 8388607, -8388608, 0, -1 }, scaled ({ 8388607, -8388608, 0, -1 }, 256) },
        { 24, 3, { 1, 2, 3, 4, 5, 6 }, scaled ({ 1, 2, 3, 4, 5, 6 }, 256) },
        { 32, 2, { -2147483647 - 1, 2147483647, 123456789, -5 }, { -2147483647 - 1, 2147483647, 123456789, -5 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.bits << " bits, " << c.channels << " channels");
        Format f;
        f.bits = static_cast<uint16_t> (c.bits);
        f.channels = c.channels;
        f.rate = 44100;

        const auto pcm = decodeBytes (simpleWav (c.stored, f));
        EXPECT_EQ (pcm.sampleRate, 44100u);
        EXPECT_EQ (pcm.sourceBits, static_cast<uint32_t> (c.bits));
        EXPECT_EQ (pcm.channels, c.channels);
        EXPECT_EQ (pcm.frames, c.stored.size() / c.channels);
        EXPECT_EQ (pcm.samples, c.decoded);
        EXPECT_EQ (pcm.dataHash, fingerprintPcm (44100, c.channels, c.decoded));
    }
}

TEST (CaptureWavDecoder, ReadsLongCapturesBlockByBlock)
{
    // 8193 stereo frames: a full block of 8192 and one more frame.
    std::vector<int32_t> stored;
    for (int frame = 0; frame < 8193; ++frame)
    {
        // The first channel steps through the 16-bit range in increments of 7, wrapping around,
        // and the second channel runs from 0 down to -999.
        stored.push_back ((frame * 7) % 65536 - 32768);
        stored.push_back (-(frame % 1000));
    }
    const auto file = simpleWav (stored);

    int polls = 0;
    // The comma expression counts the poll and then answers false, so decoding is never cancelled.
    const auto pcm = decodeBytes (file, [&] { return ++polls, false; });
    EXPECT_EQ (polls, 3); // before opening, before each of the two blocks
    EXPECT_EQ (pcm.frames, 8193u);
    EXPECT_EQ (pcm.samples, scaled (stored, 65536));

    // Decoding the same bytes again must give an equal result, including the hash.
    const auto again = decodeBytes (file);
    EXPECT_EQ (again, pcm);
    EXPECT_EQ (again.dataHash, fingerprintPcm (48000, 2, scaled (stored, 65536)));

    // 8192 frames are one block.
    polls = 0;
    // Exactly 8192 frames fill one block, so there is one poll before opening and one for the
    // block.
    stored.resize (2 * 8192);
    decodeBytes (simpleWav (stored), [&] { return ++polls, false; });
    EXPECT_EQ (polls, 2);
}

TEST (CaptureWavDecoder, CancellationAbandonsTheDecode)
{
    // The predicate answers true at its first poll, and WorkCancelled wins over the missing file.
    // The cancellation check therefore comes before any attempt to open.
    EXPECT_THROW (decodeCaptureWav (juce::File ("/nonexistent/capture.wav"), [] { return true; }),
                  quellmarks::WorkCancelled);

    const auto file = simpleWav (std::vector<int32_t> (2 * 8193, 3));
    int polls = 0;
    // Cancellation on the third poll comes before the second block, after the first block has been
    // read, and ends the decode with WorkCancelled.
    EXPECT_THROW (decodeBytes (file, [&] { return ++polls == 3; }), quellmarks::WorkCancelled);
    EXPECT_EQ (polls, 3);
}

TEST (CaptureWavDecoder, FileThatCannotBeOpened)
{
    try
    {
        // With an empty predicate, a missing file fails on opening with invalid_argument rather
        // than any other error.
        decodeCaptureWav (juce::File ("/nonexistent/capture.wav"), {});
        FAIL() << "accepted";
    }
    catch (const std::invalid_argument& e)
    {
        EXPECT_STREQ (e.what(), "cannot open capture WAV");
    }
}
