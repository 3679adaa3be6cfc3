#pragma once

// A folder of the test's own for the files the output writers make, and the targets no
// writer can open, root included: root ignores file permissions, so a read-only file is
// one of them only when the tests do not run as root.

#include <juce_core/juce_core.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quellmarks::live::test
{

inline std::string contentOf (const std::filesystem::path& path)
{
    std::ifstream in (path, std::ios::binary);
    return {std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>()};
}

inline void putFile (const std::filesystem::path& path, const std::string& content)
{
    std::ofstream (path, std::ios::binary) << content;
}

/** Removed with everything in it when the test ends. */
class ScratchFolder
{
public:
    ScratchFolder()
        : root (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getChildFile ("tambrelo-test-" + juce::Uuid().toString()))
    {
        root.createDirectory();
    }

    ~ScratchFolder() { root.deleteRecursively(); }

    ScratchFolder (const ScratchFolder&) = delete;
    ScratchFolder& operator= (const ScratchFolder&) = delete;

    std::filesystem::path path (const std::string& name) const
    {
        return std::filesystem::path (root.getFullPathName().toStdString()) / name;
    }

    const juce::File root;
};

/** A path that cannot be opened for writing, and a file beside it whose content must
    survive the attempt. */
struct UnopenableTarget
{
    std::string name;
    std::filesystem::path path;
    std::filesystem::path witness;
};

inline constexpr const char* witnessContent = "old bytes";

inline std::vector<UnopenableTarget> unopenableTargets (const ScratchFolder& scratch)
{
    std::vector<UnopenableTarget> targets;

    const auto folder = scratch.path ("folder-at-target.mid");
    std::filesystem::create_directory (folder);
    putFile (folder / "kept", witnessContent);
    targets.push_back ({"a folder at the target", folder, folder / "kept"});

    const auto notAFolder = scratch.path ("regular-file");
    putFile (notAFolder, witnessContent);
    targets.push_back ({"a parent that is a regular file", notAFolder / "x.mid", notAFolder});

    if (geteuid() != 0)
    {
        const auto readOnly = scratch.path ("read-only.mid");
        putFile (readOnly, witnessContent);
        std::filesystem::permissions (readOnly, std::filesystem::perms::owner_read |
                                                    std::filesystem::perms::group_read |
                                                    std::filesystem::perms::others_read);
        targets.push_back ({"a read-only file", readOnly, readOnly});
    }

    return targets;
}

/** Every write to it fails for want of space, the open succeeds. */
inline const std::filesystem::path fullDisk{"/dev/full"};

} // namespace quellmarks::live::test
