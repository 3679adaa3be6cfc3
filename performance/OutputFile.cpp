/*
 * Writes bytes to a sibling .partial file and renames it over the target, so the target changes
 * only once the whole content is written. OutputFile reports success only after flush and close.
 */
#include "OutputFile.h"

#include <string>
#include <system_error>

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

bool writeFileReplacing (const void* data, size_t size, const juce::File& target)
{
    // A default juce::File names no path, so nothing is written.
    if (target == juce::File())
        return false;

    const auto partial = toStreamPath (target.getSiblingFile (target.getFileName() + ".partial"));
    std::error_code ignored;

    {
        // The stream closes at the end of this block, before the rename.
        OutputFile out (partial);

        if (!out.opened())
            return false;

        out.stream().write (static_cast<const char*> (data), static_cast<std::streamsize> (size));

        if (!out.finish())
        {
            std::filesystem::remove (partial, ignored);
            return false;
        }
    }

    std::error_code renamed;
    // The error_code overload reports a failed rename instead of throwing, so the partial file can
    // still be removed.
    std::filesystem::rename (partial, toStreamPath (target), renamed);

    if (renamed)
    {
        std::filesystem::remove (partial, ignored);
        return false;
    }

    return true;
}

} // namespace quellmarks::live
