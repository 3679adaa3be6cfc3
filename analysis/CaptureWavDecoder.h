#pragma once

#include "Cancellation.h"
#include "CapturePcm.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

namespace juce
{
class AudioFormatReader;
}

/** Decodes the private snapshot of a capture WAV into CapturePcm. Strict: only a plain
    RIFF/WAVE file with one format chunk and one data chunk of integer PCM 16/24/32,
    1..64 channels and an integral rate is accepted; every structural defect throws
    std::invalid_argument with a fixed text. The chunk list is checked before JUCE's WAV
    reader sees the file, so no size that the file declares is trusted beyond what it
    really holds, and the reader is shown only the format and data chunks: it never
    interprets metadata that outside code could have written. Capture worker thread; polls the cancel
   predicate before opening and before every block, throwing quellmarks::WorkCancelled. */
namespace quellmarks::live
{

struct WavPrescan
{
    uint32_t dataBytes = 0;         // declared size of the data chunk
    uint16_t blockAlign = 0;        // declared at offset 12 of the format chunk's body
    uint64_t formatChunkOffset = 0; // file offsets of the two chunk headers
    uint64_t dataChunkOffset = 0;
    uint32_t formatChunkBytes = 0;
};

CapturePcm decodeCaptureWav (const juce::File& file, const CancellationPredicate& isCancelled);

/** The same on an already opened source (the file's stream, or bytes in memory). */
CapturePcm decodeCaptureWav (std::unique_ptr<juce::InputStream> stream, const CancellationPredicate& isCancelled);

/** The structural pre-scan. The stream is at position 0 and is left there on success. */
WavPrescan prescanCaptureWav (juce::InputStream& stream);

/** JUCE's WAV reader on a view of the stream that holds only a RIFF header and the format
    and data chunks the pre-scan found, so that no metadata chunk reaches JUCE's parsers.
    Every reader of a capture WAV goes through this. Takes the stream; nullptr when JUCE
    refuses the file. */
std::unique_ptr<juce::AudioFormatReader> createChunkFilteredWavReader (std::unique_ptr<juce::InputStream> stream,
                                                                       const WavPrescan& prescan);

namespace detail
{
inline constexpr int decodeBlockFrames = 8192;
}

} // namespace quellmarks::live
