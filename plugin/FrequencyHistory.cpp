/*
 * Turns captured stereo frames into a scrolling log-frequency spectrogram. feed copies at most
 * maxFramesPerFeed newly published frames and hands them to pushSpectrumSamples. That function
 * averages left and right into a 2048-sample frame. Each full frame is windowed, transformed and
 * reduced to one 72-band column, which is appended to a 240-column history. The history and its
 * column count sit behind spectrumLock, so snapshots can be read from any thread. The frame, its
 * fill count and the work buffer rely on the caller's state lock. resetSpectrum clears both.
 */
#include "FrequencyHistory.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float twoPi = 6.2831855f;

/** 0..1, with a non-finite value (from non-finite input audio) drawn as 0. */
float clampToUnit (float value) noexcept
{
    // Written as a negation so that NaN, for which every comparison is false, lands here with zero
    // and negatives; positive infinity goes on to become 1.
    if (! (value > 0.0f))
        return 0.0f;

    return value > 1.0f ? 1.0f : value;
}
} // namespace

FrequencyHistory::FrequencyHistory() = default;

int32_t FrequencyHistory::feed (const juce::AudioBuffer<float>& captured, int64_t capturedFrames, int32_t readFrame,
                               double hostSampleRate)
{
    // Nothing new has been published, so the read position stays where it is.
    if (readFrame >= capturedFrames)
        return readFrame;

    // The backlog of a window opened late is worked off over several ticks.
    const auto n = static_cast<int> (std::min (capturedFrames - readFrame, static_cast<int64_t> (maxFramesPerFeed)));

    // A block of exactly n frames: with 20000 frames pending, 16384 are fed now and the remaining
    // 3616 on the next tick.
    juce::AudioBuffer<float> block (2, n);

    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::copy (block.getWritePointer (ch), captured.getReadPointer (ch, readFrame), n);

    pushSpectrumSamples (block, hostSampleRate);
    return readFrame + n;
}

void FrequencyHistory::pushSpectrumSamples (const juce::AudioBuffer<float>& block, double hostSampleRate)
{
    if (block.getNumChannels() < 1)
        return;

    const auto* left = block.getReadPointer (0);
    // A one-channel block reads channel 0 twice, so its mono mix equals that channel.
    const auto* right = block.getReadPointer (std::min (1, block.getNumChannels() - 1));

    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        // spectrumFrameFill is reset the moment it reaches frameSize, so between calls it stays
        // below it and the index is in range.
        spectrumFrame[static_cast<size_t> (spectrumFrameFill++)] = (left[i] + right[i]) / 2.0f;

        if (spectrumFrameFill == frameSize)
        {
            analyseSpectrumFrame (hostSampleRate);
            spectrumFrameFill = 0;
        }
    }
}

int FrequencyHistory::bandBin (int band, double hostSampleRate) noexcept
{
    // Bands are spaced evenly on a log scale from 20 Hz up to the lower of 0.48 times the rate and
    // 16 kHz; at 48000 Hz band 71 is 16000 Hz, giving round(16000 × 2048 / 48000) = 683, while
    // band 0 at 20 Hz gives round(0.85) = 1.
    const auto r = static_cast<float> (std::max (hostSampleRate, 1.0));
    const auto low = std::log (20.0f);
    const auto high = std::log (std::min (0.48f * r, 16000.0f));
    const auto f = std::exp (low + (static_cast<float> (band) / static_cast<float> (bandCount - 1)) * (high - low));
    const auto k = std::round (f * static_cast<float> (frameSize) / r);

    // Clamped before the conversion, so that no rate can make it overflow.
    if (! (k >= 1.0f))
        return 1;

    return k > 1023.0f ? 1023 : static_cast<int> (k);
}

void FrequencyHistory::analyseSpectrumFrame (double hostSampleRate)
{
    spectrumWork.fill (0.0f);

    // A Hann window that is 0 at both ends.
    for (int j = 0; j < frameSize; ++j)
        spectrumWork[static_cast<size_t> (j)] =
            (0.5f - 0.5f * std::cos (static_cast<float> (j) / static_cast<float> (frameSize - 1) * twoPi))
            * spectrumFrame[static_cast<size_t> (j)];

    // The JUCE frequency-only transform needs 2 × frameSize floats, hence the doubled work buffer;
    // afterwards its low bins hold magnitudes.
    spectrumFft.performFrequencyOnlyForwardTransform (spectrumWork.data());

    std::array<float, bandCount> column {};

    for (int b = 0; b < bandCount; ++b)
    {
        const auto magnitude = spectrumWork[static_cast<size_t> (bandBin (b, hostSampleRate))];
        // The magnitude is scaled by 80 / 2048 before log10(x + 1), so silence maps to 0 and a
        // magnitude of 230.4 (scaled to 9) reaches 1; anything louder clamps to 1.
        column[static_cast<size_t> (b)] =
            clampToUnit (std::log10 (magnitude * (1.0f / static_cast<float> (frameSize)) * 80.0f + 1.0f));
    }

    // Only the history update takes the lock; the transform above runs without it, so a snapshot
    // never waits for it.
    const juce::ScopedLock lock (spectrumLock);

    if (historyColumns < historyCapacity)
    {
        std::copy (column.begin(), column.end(), spectrumHistory.begin() + historyColumns * bandCount);
        ++historyColumns;
    }
    else
    {
        // The history scrolls: the oldest column goes.
        std::copy (spectrumHistory.begin() + bandCount, spectrumHistory.end(), spectrumHistory.begin());
        // After the shift the last bandCount slots take the new column, and historyColumns stays
        // at historyCapacity.
        std::copy (column.begin(), column.end(), spectrumHistory.end() - bandCount);
    }
}

void FrequencyHistory::resetSpectrum()
{
    {
        // The history is cleared under spectrumLock; the frame buffers below rely on the caller's
        // state lock.
        const juce::ScopedLock lock (spectrumLock);
        spectrumHistory.fill (0.0f);
        historyColumns = 0;
    }

    spectrumFrame.fill (0.0f);
    spectrumWork.fill (0.0f);
    spectrumFrameFill = 0;
}

SpectrumSnapshot FrequencyHistory::getSpectrumSnapshot() const
{
    const juce::ScopedLock lock (spectrumLock);
    SpectrumSnapshot snapshot;
    snapshot.columns = historyColumns;
    snapshot.bands = bandCount;
    // Only filled columns are copied, so values holds columns × bands entries and is empty before
    // the first frame completes.
    snapshot.values.assign (spectrumHistory.begin(), spectrumHistory.begin() + historyColumns * bandCount);
    return snapshot;
}

int32_t FrequencyHistory::getHistoryColumns() const
{
    const juce::ScopedLock lock (spectrumLock);
    return historyColumns;
}
