/*
 * Creates uniquely named files in a shared temporary folder and deletes each one, together with a
 * MIDI file's report files, when its owning TempFile is destroyed.
 */
#include "plugin/TempFile.h"

namespace quellmarks::beta
{

juce::File TempFile::folder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("TambreloLiveBeta");
}

std::shared_ptr<TempFile> TempFile::create (const juce::String& extension)
{
    auto dir = folder();
    dir.createDirectory();

    const juce::Uuid uuid;
    // The 16 raw bytes of a fresh Uuid become a hex name, and getNonexistentChildFile still avoids
    // clashing with an existing file.
    const auto name = juce::String::toHexString (uuid.getRawData(), 16, 0);
    return std::make_shared<TempFile> (dir.getNonexistentChildFile (name, extension, false));
}

juce::Array<juce::File> TempFile::reportFilesOf (const juce::File& midiFile)
{
    // Drops the extension with its dot, so "x.mid" gives the stem "x" and the report
    // "x.plan.json".
    const auto stem = midiFile.getFullPathName().dropLastCharacters (midiFile.getFileExtension().length());

    juce::Array<juce::File> files;
    for (const auto* suffix : {".plan.json", ".performance.csv", ".diagnostics.csv", ".expected.csv", ".analysis.json"})
        files.add (juce::File (stem + suffix));
    return files;
}

TempFile::~TempFile()
{
    // Only a ".mid" has report files; any other file deletes just itself.
    if (file.hasFileExtension ("mid"))
        for (const auto& report : reportFilesOf (file))
            report.deleteFile();

    file.deleteFile();
}

} // namespace quellmarks::beta
