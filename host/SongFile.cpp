/*
 * Reads a whole WAV file into a two-channel float buffer with its sample rate and file name, or
 * throws std::invalid_argument. The file's chunks are checked by the engine's prescan first, and
 * the reader it builds reads only the chunks that passed. Every failure, including one inside the
 * prescan, carries the file's full path.
 */
#include "SongFile.h"

#include "analysis/CaptureWavDecoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <stdexcept>

namespace tambrelo::host
{

SongFile readSongFile (const juce::File& file)
{
    const auto cannotRead = "Cannot read audio file: " + file.getFullPathName().toStdString();
    auto stream = std::make_unique<juce::FileInputStream> (file);

    if (!stream->openedOk())
        throw std::invalid_argument (cannotRead);

    // The framework's metadata parsers have no bound on their cost for a hostile file.
    std::unique_ptr<juce::AudioFormatReader> reader;
    try
    {
        const auto prescan = quellmarks::live::prescanCaptureWav (*stream);
        reader = quellmarks::live::createChunkFilteredWavReader (std::move (stream), prescan);
    }
    catch (const std::invalid_argument& e)
    {
        // Adds the prescan's own reason after the path so the caller sees why the chunks were
        // refused.
        throw std::invalid_argument (cannotRead + " (" + e.what() + ")");
    }

    if (reader == nullptr)
        throw std::invalid_argument (cannotRead);

    // The limit is rate times 600 seconds: at 48000 Hz, 28,800,000 frames, which the int cast
    // below holds.
    if (reader->lengthInSamples > static_cast<juce::int64> (reader->sampleRate * 600.0))
        throw std::invalid_argument ("Audio file is longer than 10 minutes");

    const auto frames = static_cast<int> (reader->lengthInSamples);
    SongFile song;
    song.rate = reader->sampleRate;
    song.audio.setSize (2, frames);

    if (!reader->read (&song.audio, 0, frames, 0, true, true))
        throw std::invalid_argument (cannotRead);

    song.name = file.getFileName();
    return song;
}

} // namespace tambrelo::host
