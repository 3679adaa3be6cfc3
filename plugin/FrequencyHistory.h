#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <vector>

/** The editor's copy of the spectrogram history. */
struct SpectrumSnapshot
{
    std::vector<float> values; // columns x bands, column after column, band 0 the lowest
    int32_t columns = 0;
    int32_t bands = 72;
};

/** The scrolling spectrogram of the captured audio, shown while a scan records.

    Threads: computed on the message thread from frames the recorder has already
    published, never in the audio callback. Feeding, analysis and reset run under the
    processor's state lock, which also guards the frame and work buffers; spectrumLock
    guards only the history, so the editor's snapshot never waits for a pump tick.
    Lock order: the state lock, then spectrumLock.
*/
class FrequencyHistory
{
public:
    static constexpr int fftOrder = 11;
    static constexpr int frameSize = 1 << fftOrder;
    static constexpr int bandCount = 72;
    static constexpr int historyCapacity = 240;
    static constexpr int maxFramesPerFeed = 16384;

    FrequencyHistory();

    /** Feeds the captured frames from readFrame on, at most maxFramesPerFeed of them,
        and returns the new read position. captured holds at least capturedFrames
        frames in two channels. */
    int32_t feed (const juce::AudioBuffer<float>& captured, int64_t capturedFrames, int32_t readFrame,
                  double hostSampleRate);

    /** Mixes a two-channel block to mono into the frame, analysing each full frame. */
    void pushSpectrumSamples (const juce::AudioBuffer<float>& block, double hostSampleRate);

    /** Turns the full frame into one column of the history. */
    void analyseSpectrumFrame (double hostSampleRate);

    /** Clears the history and the frame being filled. */
    void resetSpectrum();

    /** Any thread; takes spectrumLock only. */
    SpectrumSnapshot getSpectrumSnapshot() const;
    int32_t getHistoryColumns() const;

    /** The transform bin that a band reads at this rate, 1 to 1023. */
    static int bandBin (int band, double hostSampleRate) noexcept;

private:
    juce::CriticalSection spectrumLock;
    std::array<float, historyCapacity * bandCount> spectrumHistory {};
    int32_t historyColumns = 0;

    juce::dsp::FFT spectrumFft { fftOrder };
    std::array<float, frameSize> spectrumFrame {};
    std::array<float, 2 * frameSize> spectrumWork {};
    int32_t spectrumFrameFill = 0;

    JUCE_DECLARE_NON_COPYABLE (FrequencyHistory)
};
