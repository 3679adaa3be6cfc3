#pragma once

// The generated songs of the local-analysis reference (golden/make_local_analysis_goldens.py)
// as WAV files, and the comparison of an analysis result with the reference, float by
// float as bit patterns.

#include "analysis/AnalysisResult.h"

#include "FloatBits.h"
#include "WavFixture.h"
#include "golden/LocalAnalysisGoldens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>

namespace quellmarks::live::test
{

/** The reference's integer noise, -32768..32767, from a hash of frame, channel and seed. */
inline int64_t referenceNoise (int64_t t, int c, uint32_t seed)
{
    uint32_t x = static_cast<uint32_t> (t) * 2654435761u + static_cast<uint32_t> (c) * 0x9E3779B9u + seed * 0x85EBCA6Bu;
    x ^= x >> 16;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    x *= 0xC2B2AE35u;
    x ^= x >> 16;
    return static_cast<int64_t> (x >> 16) - 32768;
}

/** The sample of a reference song in the file's own depth: per signal bar a square of the
    bar's level mixed with noise, the second half of each beat gated to a quarter, channel 1
    at 7/8, clipped to the depth. */
inline int referenceSample (const localgoldens::Song& s, int64_t t, int c)
{
    const auto bar = static_cast<size_t> (std::min<int64_t> (t / s.signalBar, (int64_t)s.levels.size() - 1));
    const int64_t level = s.levels[bar];
    const int64_t share = s.noise[bar];
    const int64_t low = (t / s.halfPeriod) % 2 == 0 ? level : -level;
    const int64_t n = (level * referenceNoise (t, c, s.seed)) >> 15;
    int64_t v = ((8 - share) * low + share * n) >> 3;

    if (s.gate[bar] != 0 && t % s.beat >= s.beat / 2)
        v >>= 2;
    if (c == 1)
        v -= v >> 3;

    const int64_t full = int64_t{1} << (s.bits - 1);
    return static_cast<int> (std::clamp (v, -full, full - 1));
}

inline WavFixture referenceWav (const localgoldens::Song& s)
{
    return WavFixture (
        s.rate, s.channels, s.frames, [&s] (int64_t t, int c) { return referenceSample (s, t, c); }, s.bits);
}

/** Every field of a measured (non-fallback) result against the reference. */
inline void expectMatchesReference (const AnalysisResult& r, const localgoldens::Expected& e)
{
    EXPECT_EQ (std::bit_cast<uint64_t> (r.durationSeconds), e.durationSeconds);
    EXPECT_EQ (r.totalBars, e.totalBars);
    EXPECT_FALSE (r.usedFallbackStructure);
    EXPECT_EQ (r.fallbackReason, FallbackReason::none);
    EXPECT_EQ (r.lowConfidence, e.lowConfidence);
    EXPECT_EQ (r.warning.toStdString(), e.warning);
    EXPECT_EQ (r.summary.toStdString(), e.summary);
    EXPECT_EQ (r.quiet, e.quiet);
    EXPECT_EQ (r.nearFullScalePeak, e.nearFullScalePeak);
    EXPECT_EQ (r.lowDynamicRange, e.lowDynamicRange);
    EXPECT_EQ (r.readIncomplete, e.readIncomplete);
    EXPECT_EQ (bitsOf (r.peakMono), e.peakMono);
    EXPECT_EQ (bitsOf (r.medianRms), e.medianRms);
    EXPECT_EQ (bitsOf (r.robustRange), e.robustRange);

    ASSERT_EQ (r.segments.size(), e.sections.size());
    for (size_t i = 0; i < e.sections.size(); ++i)
    {
        SCOPED_TRACE (testing::Message() << "section " << i);
        const auto& got = r.segments[i];
        const auto& want = e.sections[i];
        EXPECT_EQ (got.type.toStdString(), want.type);
        EXPECT_EQ (got.start, want.start);
        EXPECT_EQ (got.end, want.end);
        EXPECT_EQ (bitsOf (got.intensity), want.intensity);
        EXPECT_EQ (got.cluster, want.cluster);
    }

    ASSERT_EQ (r.barFeatures.size(), e.bars.size());
    for (size_t i = 0; i < e.bars.size(); ++i)
    {
        SCOPED_TRACE (testing::Message() << "bar " << i);
        const auto& got = r.barFeatures[i];
        const auto& want = e.bars[i];
        EXPECT_EQ (bitsOf (got.fullness), want.fullness);
        EXPECT_EQ (bitsOf (got.activity), want.activity);
        EXPECT_EQ (bitsOf (got.lowPulse), want.lowPulse);
        EXPECT_EQ (bitsOf (got.density), want.density);
        EXPECT_EQ (bitsOf (got.texture), want.texture);
        EXPECT_EQ (bitsOf (got.confidence), want.confidence);
        EXPECT_EQ (got.hasAudio, want.hasAudio);
    }
}

} // namespace quellmarks::live::test
