#include "OutputFile.h"

#include <string>

namespace quellmarks::live
{

OutputFile::OutputFile (const std::filesystem::path& path)
    : out (path, std::ios::out | std::ios::binary | std::ios::trunc)
{
}

bool OutputFile::finish()
{
    if (!out.is_open())
        return false;

    out.flush();
    out.close();
    return !out.fail();
}

std::filesystem::path toStreamPath (const juce::File& file)
{
    const auto utf8 = file.getFullPathName().toStdString();
    return std::filesystem::path (std::u8string (utf8.begin(), utf8.end()));
}

} // namespace quellmarks::live
