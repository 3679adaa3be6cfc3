#pragma once

#include <memory>

namespace quellmarks::live
{
class OfflineAnalysis;
} // namespace quellmarks::live

namespace quellmarks::beta
{
struct TempFile;

/** What a regeneration starts from: the capture WAV and its analysis. Held as a shared
    pointer to const; it keeps the WAV alive while anyone holds it. */
class CapturedBasis
{
public:
    CapturedBasis (std::shared_ptr<TempFile> wavFile, std::shared_ptr<live::OfflineAnalysis> keptAnalysis)
        : wav (std::move (wavFile)), analysis (std::move (keptAnalysis))
    {
    }

    const std::shared_ptr<TempFile> wav;
    const std::shared_ptr<live::OfflineAnalysis> analysis;
};

} // namespace quellmarks::beta
