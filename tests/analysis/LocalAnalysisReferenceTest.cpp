// The local analysis bit for bit against an independent reference written from the
// measurement, energy, labelling and feature rules (golden/make_local_analysis_goldens.py),
// and the two transcendental functions it depends on against correctly rounded values.

#include "analysis/CaptureWavDecoder.h"
#include "analysis/EvidenceFrames.h"
#include "analysis/Fnv1a.h"
#include "analysis/LocalAnalysis.h"
#include "analysis/PortableMath.h"

#include "LocalReference.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <vector>

using namespace quellmarks::live;
using test::bitsOf;

namespace
{
std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
{
    auto stream = std::make_unique<juce::FileInputStream> (file);
    const auto prescan = prescanCaptureWav (*stream);
    return createChunkFilteredWavReader (std::move (stream), prescan);
}
} // namespace

TEST (LocalAnalysisReference, GeneratedSongsMatchToTheBit)
{
    for (const auto& e : localgoldens::songs)
    {
        const auto& s = e.song;
        SCOPED_TRACE (s.name);
        const auto wav = test::referenceWav (s);

        // The file holds the reference's samples.
        EXPECT_EQ (decodeCaptureWav (wav.file(), {}).dataHash, e.dataHash);

        const HostMusicalContext host{true, s.bpm, true, 4, 4};
        const auto barFrames = detail::gridBarFrames (barDurationSeconds (host), s.rate, s.frames);
        ASSERT_EQ (barFrames, e.barFrames);

        // The measurement series, and the energy the labelling consumes: the rank share
        // is taken before its weight of 0.3.
        const auto reader = openReader (wav.file());
        ASSERT_NE (reader, nullptr);
        const auto run = detail::measureBars (*reader, e.totalBars, barFrames, {});
        const auto& m = run.series;
        ASSERT_EQ (m.barRms.size(), e.bars.size());
        EXPECT_FALSE (run.readFailed);

        auto sorted = m.barRms;
        std::sort (sorted.begin(), sorted.end());
        const auto energy = detail::barEnergies (m.barRms, sorted, sortedPercentile (sorted, 0.1f),
                                                 std::bit_cast<float> (e.robustRange));

        for (size_t i = 0; i < e.bars.size(); ++i)
        {
            SCOPED_TRACE (testing::Message() << "bar " << i);
            const auto& want = e.bars[i];
            EXPECT_EQ (bitsOf (m.barRms[i]), want.barRms);
            EXPECT_EQ (bitsOf (m.lowRms[i]), want.lowRms);
            EXPECT_EQ (bitsOf (m.absFlux[i]), want.absFlux);
            EXPECT_EQ (bitsOf (m.envelopeFlux[i]), want.envelopeFlux);
            EXPECT_EQ (bitsOf (m.brightness[i]), want.brightness);
            EXPECT_EQ (m.frameCount[i], want.frameCount);
            EXPECT_EQ (bitsOf (energy[i]), want.energy);
        }

        const auto r =
            analyzeLocalAudio (wav.file(), host, {s.sensitivities[0], s.sensitivities[1], s.sensitivities[2]});
        test::expectMatchesReference (r, e);
    }
}

TEST (LocalAnalysisReference, RelativeLevelIsCorrectlyRoundedEverywhere)
{
    // 120,000 inputs spread evenly over the bit patterns from 1e-7 to 1.5, at both
    // references the features use, hashed; a few rows where the C library's float log10
    // would give another level are compared one by one.
    const auto step = static_cast<uint64_t> (localgoldens::levelTo - localgoldens::levelFrom);
    uint64_t hash = fnvOffsetBasis();

    for (const float reference : {0.18f, 0.08f})
        for (int i = 0; i < localgoldens::levelSamples; ++i)
        {
            const auto bits = localgoldens::levelFrom + static_cast<uint32_t> (static_cast<uint64_t> (i) * step /
                                                                               (localgoldens::levelSamples - 1));
            const auto level = bitsOf (relativeLevel (std::bit_cast<float> (bits), reference));
            for (int b = 0; b < 4; ++b)
                hash = fnvAppendByte (hash, static_cast<uint8_t> (level >> (8 * b)));
        }

    EXPECT_EQ (hash, localgoldens::levelHash);

    for (const auto& row : localgoldens::levelRows)
    {
        SCOPED_TRACE (testing::Message() << std::hex << "x 0x" << row.x << " reference " << row.reference);
        EXPECT_EQ (bitsOf (relativeLevel (std::bit_cast<float> (row.x), row.reference)), row.level);
    }
}

TEST (LocalAnalysisReference, ExponentialIsCorrectlyRounded)
{
    // The arguments of every low-pass coefficient at many rates (some of them where the C
    // library's exp is one ulp off) and a spread of others.
    for (const auto& row : localgoldens::expRows)
    {
        const auto x = std::bit_cast<double> (row.x);
        SCOPED_TRACE (testing::Message() << "e^" << x);
        EXPECT_EQ (std::bit_cast<uint64_t> (exactExp (x)), row.e);
    }

    EXPECT_TRUE (std::isnan (exactExp (std::nan (""))));
    EXPECT_EQ (exactExp (800.0), HUGE_VAL);
    EXPECT_EQ (exactExp (-800.0), 0.0);

    // The foundation evidence's coefficients go through it: at 2056 Hz the 40 Hz one differs
    // in its last bit with the C library's exp.
    for (const uint32_t rate : {2056u, 48000u})
        for (const double corner : {40.0, 180.0, 500.0, 800.0})
        {
            const double x = -2.0 * std::numbers::pi * corner / static_cast<double> (rate);
            const auto row = std::find_if (localgoldens::expRows.begin(), localgoldens::expRows.end(),
                                           [x] (const auto& r) { return r.x == std::bit_cast<uint64_t> (x); });
            ASSERT_NE (row, localgoldens::expRows.end()) << rate << " " << corner;
            EXPECT_EQ (detail::onePoleCoefficient (corner, rate), 1.0 - std::bit_cast<double> (row->e))
                << rate << " " << corner;
        }
}
