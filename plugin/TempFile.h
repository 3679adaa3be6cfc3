#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace quellmarks::beta
{

/** A file in the temporary folder "TambreloLiveBeta", shared by every record that refers
    to it and deleted with its last owner. A ".mid" takes its report files with it. */
struct TempFile
{
    /** A fresh random name with this extension (".wav" or ".mid"); the file itself is
        left for its writer to create. */
    static std::shared_ptr<TempFile> create (const juce::String& extension);

    explicit TempFile (juce::File f) : file (std::move (f)) {}
    ~TempFile();

    /** The report files written beside a ".mid", in the order they are deleted. */
    static juce::Array<juce::File> reportFilesOf (const juce::File& midiFile);

    static juce::File folder();

    const juce::File file;

    TempFile (const TempFile&) = delete;
    TempFile& operator= (const TempFile&) = delete;
};

} // namespace quellmarks::beta
