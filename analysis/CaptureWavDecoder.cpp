/*
 * Decodes an integer PCM WAV capture into a CapturePcm, reading the stream twice.
 * prescanCaptureWav walks the RIFF chunk list, checks that each chunk fits inside the declared
 * extent, records where the format and data chunks lie and their block alignment, and then
 * rewinds. createChunkFilteredWavReader wraps the stream in FormatAndDataStream, so JUCE's WAV
 * reader sees only a synthesized header and those two chunks. decodeOpenedStream cross-checks the
 * reader's format against the prescan, copies the samples block by block into interleaved order
 * while checking for cancellation, and fingerprints the result.
 */
#include "CaptureWavDecoder.h"

#include "Fingerprints.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#if defined(__linux__)
    #include <sys/mman.h>
#endif

namespace quellmarks::live
{

namespace
{
// Every decode failure surfaces as std::invalid_argument carrying this text.
[[noreturn]] void refuse (const char* text)
{
    throw std::invalid_argument (text);
}

bool readTag (juce::InputStream& stream, const char* expected)
{
    std::array<char, 4> tag {};
    return stream.read (tag.data(), 4) == 4 && std::memcmp (tag.data(), expected, 4) == 0;
}

// Unlike readTag, this ignores a short read. The zero-filled id then matches no chunk name.
std::array<char, 4> readChunkId (juce::InputStream& stream)
{
    std::array<char, 4> id {};
    stream.read (id.data(), 4);
    return id;
}

bool isChunk (const std::array<char, 4>& id, const char* name)
{
    return std::memcmp (id.data(), name, 4) == 0;
}

/** The file as the WAV reader sees it: a RIFF header and the format and data chunks,
    byte for byte and in file order, and nothing else. JUCE's reader parses metadata
    chunks (iXML, axml, LIST, bext, ...) with parsers that are not safe on hostile input,
    and the decoder needs none of them. */
class FormatAndDataStream final : public juce::InputStream
{
public:
    // Lays out a virtual file: the 12-byte header, then both chunks in their source order, each
    // copied with its 8-byte id and size header and its padded body.
    FormatAndDataStream (std::unique_ptr<juce::InputStream> sourceToUse, const WavPrescan& prescan)
        : source (std::move (sourceToUse))
    {
        struct Chunk
        {
            uint64_t offset, bodyBytes;
        };
        Chunk chunks[] = { { prescan.formatChunkOffset, prescan.formatChunkBytes },
                           { prescan.dataChunkOffset, prescan.dataBytes } };
        // Ordering by source offset keeps file order, so a data chunk stored before its format
        // chunk is presented that way too.
        if (chunks[1].offset < chunks[0].offset)
            std::swap (chunks[0], chunks[1]);

        uint64_t start = sizeof (header);
        for (size_t i = 0; i < 2; ++i)
        {
            // Worked example: a 16-byte fmt chunk becomes segment start 12, length 24. A 1001-byte
            // data chunk after it becomes start 36, length 1010, including one pad byte. That
            // gives totalLength 1046.
            const auto length = 8 + chunks[i].bodyBytes + (chunks[i].bodyBytes & 1);
            segments[i] = { start, length, chunks[i].offset };
            start += length;
        }
        totalLength = start;

        // Counts everything after the first 8 bytes, 1038 in that example. The value is never
        // larger than the source's own RIFF size, because both chunks were checked to lie inside
        // its extent.
        const auto riffSize = static_cast<uint32_t> (totalLength - 8);
        std::memcpy (header, "RIFF", 4);
        // Written least significant byte first, as RIFF stores it.
        for (int i = 0; i < 4; ++i)
            header[4 + i] = static_cast<char> (riffSize >> (8 * i));
        std::memcpy (header + 8, "WAVE", 4);
    }

    juce::int64 getTotalLength() override { return static_cast<juce::int64> (totalLength); }
    bool isExhausted() override { return position >= totalLength; }
    juce::int64 getPosition() override { return static_cast<juce::int64> (position); }

    // Out-of-range positions clamp to the ends instead of failing, so a seek past the end leaves
    // the stream exhausted.
    bool setPosition (juce::int64 newPosition) override
    {
        position = static_cast<uint64_t> (std::clamp<juce::int64> (newPosition, 0, getTotalLength()));
        return true;
    }

    // The header is served from memory, and every other byte by seeking the source to the matching
    // offset. A request spanning the header and a chunk, or both chunks, is filled over several
    // passes of the loop.
    int read (void* destBuffer, int maxBytesToRead) override
    {
        auto* dest = static_cast<char*> (destBuffer);
        int done = 0;

        while (done < maxBytesToRead && position < totalLength)
        {
            const auto wanted = static_cast<uint64_t> (maxBytesToRead - done);

            if (position < sizeof (header))
            {
                const auto n = std::min<uint64_t> (wanted, sizeof (header) - position);
                std::memcpy (dest + done, header + position, n);
                position += n;
                done += static_cast<int> (n);
                continue;
            }

            // Segments are contiguous from the header's end, so comparing with the second
            // segment's start picks the one that holds the position.
            const auto& segment = position < segments[1].start ? segments[0] : segments[1];
            const auto within = position - segment.start;
            // n never crosses the segment's end, so the next pass re-seeks for the other segment.
            const auto n = static_cast<int> (std::min<uint64_t> (wanted, segment.length - within));

            // A failed seek or an empty read returns a short count instead of throwing.
            if (! source->setPosition (static_cast<juce::int64> (segment.sourceOffset + within)))
                break;

            const auto got = source->read (dest + done, n);
            if (got <= 0)
                break;

            position += static_cast<uint64_t> (got);
            done += got;
        }

        return done;
    }

private:
    struct Segment
    {
        uint64_t start, length, sourceOffset;
    };

    std::unique_ptr<juce::InputStream> source;
    char header[12] {};
    std::array<Segment, 2> segments {};
    uint64_t totalLength = 0;
    uint64_t position = 0;
};

/** The decoded samples are the largest buffer of an analysis and are written once, front
    to back. On Linux they are asked for in 2 MiB pages where the system allows it, so that
    filling them takes a few hundred page faults instead of tens of thousands: each fault
    costs far more than its page's samples on some virtual machines. A hint only. */
void adviseLargePages ([[maybe_unused]] void* data, [[maybe_unused]] size_t bytes) noexcept
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Rounds the start up and the end down to 2 MiB boundaries, so only whole aligned pages inside
    // the buffer are advised. For example, 6 MiB starting at 0x1000 advises 0x200000..0x600000,
    // which is 4 MiB, and a smaller buffer may get no call at all.
    constexpr uintptr_t large = uintptr_t { 2 } << 20;
    const auto begin = reinterpret_cast<uintptr_t> (data);
    const auto first = (begin + large - 1) & ~(large - 1);
    const auto last = (begin + bytes) & ~(large - 1);

    if (first < last)
        madvise (reinterpret_cast<void*> (first), last - first, MADV_HUGEPAGE);
#endif
}

// The prescan runs first, on the raw stream, because the filtered reader is built from its offsets
// and needs the stream rewound. After the next line the reader owns the stream.
CapturePcm decodeOpenedStream (std::unique_ptr<juce::InputStream> stream, const CancellationPredicate& isCancelled)
{
    const auto prescan = prescanCaptureWav (*stream);
    const auto reader = createChunkFilteredWavReader (std::move (stream), prescan);

    if (reader == nullptr)
        refuse ("invalid capture WAV");

    const auto bits = reader->bitsPerSample;

    // Float data and other depths stop here, so sourceBits is only ever 16, 24 or 32.
    if (reader->usesFloatingPointData || (bits != 16 && bits != 24 && bits != 32))
        refuse ("prototype decoder requires integer PCM16/24/32 WAV");

    const auto rate = reader->sampleRate;

    // The rate must be a whole number that fits in 32 bits: 44100.0 passes, and 44100.5 is
    // refused.
    if (! (rate > 0.0 && rate <= 4294967295.0 && rate == std::floor (rate)))
        refuse ("capture sample rate must be a positive integer");

    if (reader->numChannels < 1 || reader->numChannels > 64 || reader->lengthInSamples < 1)
        refuse ("invalid capture dimensions");

    const auto channels = static_cast<uint16_t> (reader->numChannels);
    const auto frames = static_cast<uint64_t> (reader->lengthInSamples);

    // Ties the reader's view of the data to the chunk sizes the pre-scan checked, so the
    // data chunk holds exactly these frames.
    uint64_t layoutBytes = 0;

    // For example, 24-bit stereo needs a blockAlign of 6, so 1000 frames must be exactly 6000 data
    // bytes. An overflowing product is refused as well.
    if (prescan.blockAlign != (bits * channels) / 8 ||
        __builtin_mul_overflow (frames, uint64_t { prescan.blockAlign }, &layoutBytes) ||
        layoutBytes != prescan.dataBytes)
        refuse ("inconsistent PCM frame layout");

    CapturePcm pcm;
    pcm.sampleRate = static_cast<uint32_t> (rate);
    pcm.sourceBits = bits;
    pcm.channels = channels;
    pcm.frames = frames;

    uint64_t sampleCount = 0;

    if (__builtin_mul_overflow (uint64_t { channels }, frames, &sampleCount))
        refuse ("duration arithmetic overflow");

    if (sampleCount > 4611686018427387903ull)
        refuse ("capture sample count exceeds addressable storage");

    // Reserved once and filled block by block: no pass over the whole vector before the
    // samples arrive.
    pcm.samples.reserve (static_cast<size_t> (sampleCount));
    // Called on the reserved but still empty storage, before any resize touches it.
    adviseLargePages (pcm.samples.data(), pcm.samples.capacity() * sizeof (int32_t));

    // A block of 8192 frames, or the whole capture when it is shorter, so that nothing
    // is allocated beyond what the file holds.
    const auto blockFrames = static_cast<int> (std::min<uint64_t> (frames, detail::decodeBlockFrames));
    // One buffer per channel, reused for every block. The reader fills each channel separately,
    // and the loop below interleaves them.
    std::vector<std::vector<int>> block (channels, std::vector<int> (static_cast<size_t> (blockFrames), 0));
    std::vector<int*> destinations;

    for (auto& channel : block)
        destinations.push_back (channel.data());

    for (uint64_t start = 0; start < frames;)
    {
        // Checked once per block. A cancelled job throws WorkCancelled, and the partly filled pcm
        // is discarded.
        throwIfCancelled (isCancelled);

        const auto n = static_cast<int> (std::min<uint64_t> (frames - start, static_cast<uint64_t> (blockFrames)));

        if (! reader->read (destinations.data(), channels, static_cast<juce::int64> (start), n, false))
            refuse ("capture sample read failed");

        const auto filled = pcm.samples.size();
        // The blocks sum to exactly sampleCount, so growing stays within the reserved capacity and
        // nothing reallocates.
        pcm.samples.resize (filled + static_cast<size_t> (n) * channels);

        for (int i = 0; i < n; ++i)
        {
            // For example, in stereo, frame 3 of the block after 8192 earlier frames starts at
            // 16384 + 6 = 16390, and its right sample is at 16391.
            auto* frame = pcm.samples.data() + filled + static_cast<size_t> (i) * channels;

            for (uint16_t c = 0; c < channels; ++c)
                frame[c] = block[c][static_cast<size_t> (i)];
        }

        start += static_cast<uint64_t> (n);
    }

    // Computed only from the rate, the channel count and the interleaved samples, not from the
    // source bit depth.
    pcm.dataHash = fingerprintPcm (pcm.sampleRate, pcm.channels, pcm.samples);
    return pcm;
}
} // namespace

// Visits each chunk header from offset 12 to the declared RIFF extent, seeking past each padded
// body. Only fmt and data are recorded, other ids are skipped, and a chunk running past the extent
// refuses the file. The stream is left at 0 for the reader.
WavPrescan prescanCaptureWav (juce::InputStream& stream)
{
    const auto totalLength = stream.getTotalLength();

    if (totalLength < 12)
        refuse ("truncated capture header");

    if (! readTag (stream, "RIFF"))
        refuse ("prototype requires RIFF WAV (RF64 not supported)");

    const auto riffSize = static_cast<uint32_t> (stream.readInt());
    const auto isWave = readTag (stream, "WAVE");
    // The extent may end before the file does, and bytes beyond it are never visited. For example,
    // riffSize 36 gives an extent of 44.
    const auto extent = static_cast<uint64_t> (riffSize) + 8;

    if (! isWave || riffSize < 4 || extent > static_cast<uint64_t> (totalLength))
        refuse ("invalid/truncated WAV extent");

    uint64_t position = 12;

    // A RIFF size of exactly 4 holds no chunks and is refused here.
    if (position >= extent)
        refuse ("incomplete WAV sample frames");

    WavPrescan result;
    bool formatSeen = false;
    bool dataSeen = false;

    while (position < extent)
    {
        if (extent - position < 8)
            refuse ("truncated WAV chunk header");

        const auto id = readChunkId (stream);
        const auto size = static_cast<uint32_t> (stream.readInt());
        const auto bodyStart = position + 8;
        // An odd body is followed by one pad byte, so size 1001 moves 1010 bytes past the chunk
        // header.
        const auto paddedSize = static_cast<uint64_t> (size) + (size & 1u);

        if (paddedSize > extent - bodyStart)
            refuse ("truncated WAV chunk");

        if (isChunk (id, "fmt "))
        {
            if (formatSeen || size < 16)
                refuse ("invalid/duplicate WAV format chunk");

            // The stream sits at bodyStart here, so skipping 12 bytes lands on the block alignment
            // field.
            stream.skipNextBytes (12); // format tag, channels, sample rate, byte rate
            result.blockAlign = static_cast<uint16_t> (stream.readShort());
            result.formatChunkOffset = position;
            result.formatChunkBytes = size;
            formatSeen = true;
        }
        else if (isChunk (id, "data"))
        {
            if (dataSeen)
                refuse ("multiple WAV data chunks unsupported");

            result.dataBytes = size;
            result.dataChunkOffset = position;
            dataSeen = true;
        }

        position = bodyStart + paddedSize;

        // An explicit seek instead of reading on, so the partly read fmt body cannot shift the
        // next chunk header.
        if (! stream.setPosition (static_cast<juce::int64> (position)))
            refuse ("cannot seek capture WAV");
    }

    // The data must be whole frames: a blockAlign of 4 with 1002 data bytes is refused.
    if (! formatSeen || ! dataSeen || result.blockAlign == 0 || result.dataBytes == 0 ||
        result.dataBytes % result.blockAlign != 0)
        refuse ("incomplete WAV sample frames");

    if (! stream.setPosition (0))
        refuse ("cannot rewind capture WAV");

    return result;
}

std::unique_ptr<juce::AudioFormatReader> createChunkFilteredWavReader (std::unique_ptr<juce::InputStream> stream,
                                                                       const WavPrescan& prescan)
{
    // The reader owns the stream from here, and deletes it if it cannot read it.
    auto readerStream = std::make_unique<FormatAndDataStream> (std::move (stream), prescan);
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (readerStream.release(), true));
}

CapturePcm decodeCaptureWav (std::unique_ptr<juce::InputStream> stream, const CancellationPredicate& isCancelled)
{
    throwIfCancelled (isCancelled);
    return decodeOpenedStream (std::move (stream), isCancelled);
}

// Both entry points check cancellation before opening or scanning anything.
CapturePcm decodeCaptureWav (const juce::File& file, const CancellationPredicate& isCancelled)
{
    throwIfCancelled (isCancelled);

    auto stream = std::make_unique<juce::FileInputStream> (file);

    if (! stream->openedOk())
        refuse ("cannot open capture WAV");

    return decodeOpenedStream (std::move (stream), isCancelled);
}

} // namespace quellmarks::live
