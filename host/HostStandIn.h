#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

namespace tambrelo::host
{

/** What the stand-in's play head reports for the next block. */
struct Transport
{
    bool hasPosition = true; // false: the play head returns nothing at all
    bool playing = false;
    std::optional<double> bpm { 120.0 };
    std::optional<juce::AudioPlayHead::TimeSignature> timeSignature { juce::AudioPlayHead::TimeSignature { 4, 4 } };
    bool reportPpqPosition = true;
    bool reportLastBarStart = true;
    double ppqPosition = 0.0;
};

/** A play head whose answers the stand-in sets before each block. */
class ControlledPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override;

    Transport transport;
    int64_t timeInSamples = 0;
};

/** Drives an AudioProcessor in-process the way a VST3 host does: prepare, a play head,
    blocks of audio, release, state save and restore, and the message thread's timers.
    Run it on the thread that owns the JUCE message manager. */
class HostStandIn
{
public:
    explicit HostStandIn (std::unique_ptr<juce::AudioProcessor> processorToHost);
    ~HostStandIn();

    /** The plug-in exactly as the framework's factory creates it. */
    static std::unique_ptr<juce::AudioProcessor> createPlugin();

    /** Enables or disables the stereo side chain; false when the layout is refused. */
    bool setSidechainEnabled (bool enabled);

    void prepare (double sampleRate, int maximumBlockSize);
    void release();
    void setOffline (bool offline);

    /** One block. mainIo holds the main input and receives the output; sidechain, when
        given and enabled, supplies the second input bus. The play head's position moves
        on by the block's length while the transport plays. */
    void process (juce::AudioBuffer<float>& mainIo, const juce::AudioBuffer<float>* sidechain = nullptr);

    /** Runs the message loop (timers included) for this long; 0 dispatches at most one
        message. */
    static void pumpMessages (int milliseconds);

    juce::MemoryBlock saveState();
    void restoreState (const juce::MemoryBlock& state);

    Transport& transport() noexcept { return playHead.transport; }
    juce::AudioProcessor& processor() noexcept { return *plugin; }
    double sampleRate() const noexcept { return currentRate; }

private:
    std::unique_ptr<juce::AudioProcessor> plugin;
    ControlledPlayHead playHead;
    juce::AudioBuffer<float> scratch;
    juce::MidiBuffer midi;
    double currentRate = 44100.0;
    int maxBlock = 0;
    bool prepared = false;
};

/** A deterministic test signal: a few partials and pseudo-random noise, no clock. */
juce::AudioBuffer<float> makeTestSignal (int channels, int frames, double sampleRate, uint32_t seed);

/** Plays a signal through the processor in blocks of varying size and reports whether
    the output equals the input sample for sample. */
struct PassThroughReport
{
    int64_t frames = 0;
    int64_t blocks = 0;
    int64_t mismatches = 0;
};

PassThroughReport runPassThrough (HostStandIn& host, const juce::AudioBuffer<float>& signal,
                                  const std::vector<int>& blockSizes);

} // namespace tambrelo::host
