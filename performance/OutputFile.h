#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>
#include <fstream>
#include <ostream>

/** The one way the MIDI file and the reports reach the disk. The worker's thread. */
namespace quellmarks::live
{

/** A file opened for output in binary mode: created, or truncated when it exists, with no
    newline translation. Judged only after flush and close, so that an error while the
    last buffered bytes are written is seen rather than counted as written. */
class OutputFile
{
public:
    explicit OutputFile (const std::filesystem::path& path);

    bool opened() const { return out.is_open(); }

    std::ostream& stream() { return out; }

    /** Flushes and closes; true only when the open and every write succeeded. */
    bool finish();

private:
    std::ofstream out;
};

/** The file's full path as the streams need it: from its UTF-8 text, so that a folder
    name outside ASCII neither fails nor names another file. */
std::filesystem::path toStreamPath (const juce::File& file);

/** Writes the bytes beside the target and renames that file over the target once every byte
    is written and the stream closed cleanly, so that a failure leaves a previous file there
    as it was and no partial file behind. True when the target now holds the bytes. */
bool writeFileReplacing (const void* data, size_t size, const juce::File& target);

} // namespace quellmarks::live
