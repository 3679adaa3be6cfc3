// The display spectrum: frames to columns, the scrolling history, and where a pure tone
// lands among the 72 bands, checked against a direct DFT and a band table worked out by
// tests/tools/frequency_band_bins.py.

#include "plugin/FrequencyHistory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace
{
// Each column is analysed from a frame of 2048 samples, so a bin is rate / 2048 Hz wide and bins
// run up to 1023.
constexpr int frameSize = 2048;

// tests/tools/frequency_band_bins.py 32000 44100
constexpr int bins32000[72] { 1,   1,   2,   2,   2,   2,   2,   2,   3,   3,   3,   4,   4,   4,   5,   5,   6,   6,
                              7,   8,   8,   9,   10,  11,  12,  13,  15,  16,  18,  19,  21,  23,  26,  28,  31,  34,
                              37,  41,  45,  49,  54,  59,  65,  72,  79,  86,  95,  104, 114, 125, 138, 151, 166, 182,
                              200, 220, 242, 265, 291, 320, 351, 386, 423, 465, 511, 561, 616, 676, 742, 815, 895, 983 };
// At 44100 Hz a bin is about 21.5 Hz, so the lowest bands all read bin 1.
constexpr int bins44100[72] { 1,   1,   1,   1,   1,   1,   2,   2,   2,   2,   2,   3,   3,   3,   3,   4,   4,   5,
                              5,   6,   6,   7,   7,   8,   9,   10,  11,  12,  13,  14,  16,  17,  19,  21,  23,  25,
                              28,  30,  33,  37,  40,  44,  48,  53,  58,  64,  71,  78,  85,  94,  103, 113, 124, 136,
                              150, 165, 181, 199, 219, 240, 264, 290, 318, 350, 384, 422, 464, 510, 560, 616, 676, 743 };

/** One frame of a sine that completes exactly `bin` cycles. */
std::vector<float> tone (int bin, float amplitude)
{
    // Because the tone completes a whole number of cycles in the frame, its energy sits on one bin
    // instead of spreading across the spectrum.
    std::vector<float> frame (frameSize);

    for (int j = 0; j < frameSize; ++j)
        frame[static_cast<size_t> (j)] =
            amplitude * static_cast<float> (std::sin (2.0 * std::numbers::pi * bin * j / frameSize));

    return frame;
}

/** The band value from first principles: a Hann-windowed DFT at one bin, in double. */
double referenceValue (const std::vector<float>& frame, int bin)
{
    std::complex<double> sum;

    for (int j = 0; j < frameSize; ++j)
    {
        // This is a Hann window with N - 1 in the denominator, so both ends of the frame are
        // weighted zero.
        const auto window = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * j / (frameSize - 1));
        sum += window * frame[static_cast<size_t> (j)] * std::polar (1.0, -2.0 * std::numbers::pi * bin * j / frameSize);
    }

    // A windowed tone of amplitude A gives |sum| / N of about A / 4. At 0.05 that is 0.0125, times
    // 80 is 1, and log10(2) ≈ 0.30; at full scale log10(21) ≈ 1.32 clamps to 1.
    return std::clamp (std::log10 (std::abs (sum) / frameSize * 80.0 + 1.0), 0.0, 1.0);
}

/** left carries the frame twice over and right is silent, so the mono mix is the frame. */
juce::AudioBuffer<float> stereoOf (const std::vector<float>& frame)
{
    juce::AudioBuffer<float> block (2, static_cast<int> (frame.size()));
    block.clear();

    for (size_t i = 0; i < frame.size(); ++i)
        block.setSample (0, static_cast<int> (i), 2.0f * frame[i]);

    return block;
}

std::vector<float> column (const SpectrumSnapshot& snapshot, int index)
{
    // Values are stored column by column, each holding bands consecutive values.
    const auto begin = snapshot.values.begin() + index * snapshot.bands;
    return { begin, begin + snapshot.bands };
}
} // namespace

TEST (FrequencyHistory, BandMappingAtTheEdges)
{
    for (int band = 0; band < 72; ++band)
    {
        EXPECT_EQ (FrequencyHistory::bandBin (band, 32000.0), bins32000[band]) << band;
        EXPECT_EQ (FrequencyHistory::bandBin (band, 44100.0), bins44100[band]) << band;
    }

    // The top band: 0.48 x rate at 32000 Hz (15360 Hz), 16000 Hz from 44100 Hz up.
    EXPECT_EQ (FrequencyHistory::bandBin (71, 32000.0), 983);   // 15360 * 2048 / 32000 = 983.04
    EXPECT_EQ (FrequencyHistory::bandBin (71, 48000.0), 683);   // 16000 * 2048 / 48000 = 682.67
    EXPECT_EQ (FrequencyHistory::bandBin (71, 384000.0), 85);   // 16000 * 2048 / 384000 = 85.33
    // bandBin rounds to the nearest bin.
    EXPECT_EQ (FrequencyHistory::bandBin (0, 1000.0), 41);      // 20 * 2048 / 1000 = 40.96

    // Rates the processor never accepts still stay inside the transform.
    EXPECT_EQ (FrequencyHistory::bandBin (0, 0.0), 1023);
    // The results here show bins clamped to 1 to 1023: a zero rate gives the top and NaN gives the
    // bottom.
    EXPECT_EQ (FrequencyHistory::bandBin (71, std::nan ("")), 1);
}

TEST (FrequencyHistory, PureToneLandsInTheBandsThatReadItsBin)
{
    struct Case
    {
        double rate;
        const int* bins;
        int toneBin;
        float amplitude;
    };

    // The amplitudes 0.05, 1.0 and 0.0 cover a mid-level tone, a clamped full-scale tone and
    // digital silence.
    const Case cases[] {
        { 32000.0, bins32000, 3, 0.05f },   // read by bands 8 to 10
        { 32000.0, bins32000, 983, 0.05f }, // the top band only
        { 44100.0, bins44100, 743, 0.05f }, // the top band only
        { 44100.0, bins44100, 25, 1.0f },   // full scale: 1 wherever it is read
        { 44100.0, bins44100, 25, 0.0f },   // digital silence: zeros
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, bin " << c.toneBin << ", amplitude " << c.amplitude);
        FrequencyHistory spectrum;
        const auto frame = tone (c.toneBin, c.amplitude);
        spectrum.pushSpectrumSamples (stereoOf (frame), c.rate);

        const auto snapshot = spectrum.getSpectrumSnapshot();
        ASSERT_EQ (snapshot.columns, 1);
        ASSERT_EQ (snapshot.bands, 72);
        const auto values = column (snapshot, 0);

        for (int band = 0; band < 72; ++band)
        {
            const auto expected = referenceValue (frame, c.bins[band]);
            // Every band must match the direct DFT to 1e-4 at the bin the table assigns it.
            EXPECT_NEAR (values[static_cast<size_t> (band)], expected, 1e-4) << "band " << band;

            if (c.bins[band] == c.toneBin && c.amplitude > 0.0f)
            {
                // At amplitude 0.05 the expected value is about 0.30, so 0.25 confirms the tone
                // reached its own band.
                EXPECT_GT (values[static_cast<size_t> (band)], 0.25f) << "band " << band;
            }
            else if (std::abs (c.bins[band] - c.toneBin) > 2)
            {
                // Under the Hann window an integer-cycle tone leaks mainly into the bins next to
                // it, so bands reading bins more than two away stay near zero.
                EXPECT_LT (values[static_cast<size_t> (band)], 0.01f) << "band " << band;
            }
        }
    }
}

TEST (FrequencyHistory, FramesBecomeColumnsAtMostSixteenThousandAtATime)
{
    FrequencyHistory spectrum;
    juce::AudioBuffer<float> captured (2, 20'000);
    captured.clear();

    // feed returns the position it has consumed up to. 2047 frames are taken but make no complete
    // frame, so no column appears.
    EXPECT_EQ (spectrum.feed (captured, 2047, 0, 44100.0), 2047);
    EXPECT_EQ (spectrum.getHistoryColumns(), 0);
    // The 2048th sample completes the frame held from the previous call.
    EXPECT_EQ (spectrum.feed (captured, 2048, 2047, 44100.0), 2048);
    EXPECT_EQ (spectrum.getHistoryColumns(), 1);
    EXPECT_EQ (spectrum.feed (captured, 2048, 2048, 44100.0), 2048) << "nothing new";

    // A backlog is worked off over several feeds.
    EXPECT_EQ (spectrum.feed (captured, 20'000, 2048, 44100.0), 2048 + 16'384);
    EXPECT_EQ (spectrum.getHistoryColumns(), 9);
    // The remaining 1568 frames are consumed but do not fill a frame, so no column is added.
    EXPECT_EQ (spectrum.feed (captured, 20'000, 2048 + 16'384, 44100.0), 20'000);
    EXPECT_EQ (spectrum.getHistoryColumns(), 9) << "a partial frame is not analysed";

    spectrum.resetSpectrum();
    const auto empty = spectrum.getSpectrumSnapshot();
    EXPECT_EQ (empty.columns, 0);
    // An empty snapshot still reports 72 bands, with zero columns and no values.
    EXPECT_EQ (empty.bands, 72);
    EXPECT_TRUE (empty.values.empty());
}

TEST (FrequencyHistory, HistoryScrollsAfterTwoHundredFortyColumns)
{
    constexpr double rate = 32000.0;
    // The level rises with i, so the columns can be told apart by age.
    const auto frameWithLevel = [] (int i) { return tone (3, 0.001f * static_cast<float> (i + 1)); };
    const auto analysedAlone = [&] (int i)
    {
        FrequencyHistory single;
        single.pushSpectrumSamples (stereoOf (frameWithLevel (i)), rate);
        return column (single.getSpectrumSnapshot(), 0);
    };

    FrequencyHistory spectrum;

    for (int i = 0; i < 250; ++i)
        spectrum.pushSpectrumSamples (stereoOf (frameWithLevel (i)), rate);

    const auto snapshot = spectrum.getSpectrumSnapshot();
    ASSERT_EQ (snapshot.columns, 240);
    ASSERT_EQ (snapshot.values.size(), 240u * 72u);
    // 250 columns are pushed into a history of 240, so frames 0 to 9 scroll out and the oldest
    // column left comes from frame 10.
    EXPECT_EQ (column (snapshot, 0), analysedAlone (10)) << "the ten oldest columns are gone";
    EXPECT_EQ (column (snapshot, 239), analysedAlone (249));
    // Band 9 reads bin 3 at 32000 Hz, the tone's bin, so the newer, louder frame must read higher.
    EXPECT_LT (column (snapshot, 0)[9], column (snapshot, 239)[9]);

    // A reset also drops the half-filled frame: the next column starts afresh.
    spectrum.pushSpectrumSamples (stereoOf (std::vector<float> (1000, 0.9f)), rate);
    spectrum.resetSpectrum();
    spectrum.pushSpectrumSamples (stereoOf (frameWithLevel (5)), rate);
    const auto fresh = spectrum.getSpectrumSnapshot();
    ASSERT_EQ (fresh.columns, 1);
    EXPECT_EQ (column (fresh, 0), analysedAlone (5));
}
