#include "HostStandIn.h"

// Declared here so createPlugin can call the factory of the JUCE plug-in; the caller takes
// ownership of the raw pointer it returns.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace tambrelo::host
{

juce::Optional<juce::AudioPlayHead::PositionInfo> ControlledPlayHead::getPosition() const
{
    // An empty optional is how a JUCE play head says it knows no position at all.
    if (! transport.hasPosition)
        return {};

    PositionInfo info;
    info.setIsPlaying (transport.playing);
    info.setTimeInSamples (timeInSamples);

    // Each field is set only when the transport carries it, so a scan can leave tempo, meter or
    // positions unreported.
    if (transport.bpm)
        info.setBpm (*transport.bpm);

    if (transport.timeSignature)
        info.setTimeSignature (*transport.timeSignature);

    if (transport.reportPpqPosition)
        info.setPpqPosition (transport.ppqPosition);

    if (transport.reportLastBarStart)
    {
        // Bar length in quarter notes: 4/4 gives 4, and 6/8 gives 6 * 4 / 8 = 3; with no meter a
        // 4-beat bar is assumed.
        const auto beatsPerBar = transport.timeSignature
                                     ? transport.timeSignature->numerator * 4.0 / transport.timeSignature->denominator
                                     : 4.0;
        // Rounds down to the bar start: at ppq 7.5 in 6/8 this gives floor (7.5 / 3) * 3 = 6.
        info.setPpqPositionOfLastBarStart (std::floor (transport.ppqPosition / beatsPerBar) * beatsPerBar);
    }

    return info;
}

//==============================================================================
HostStandIn::HostStandIn (std::unique_ptr<juce::AudioProcessor> processorToHost)
    : plugin (std::move (processorToHost))
{
    jassert (plugin != nullptr);
    plugin->setPlayHead (&playHead);
}

HostStandIn::~HostStandIn()
{
    // Only undoes what prepare did, so a processor that was never prepared gets no
    // releaseResources call.
    if (prepared)
        release();

    // Members are destroyed in reverse order, the play head before the plug-in, so the pointer is
    // cleared here first.
    plugin->setPlayHead (nullptr);
}

std::unique_ptr<juce::AudioProcessor> HostStandIn::createPlugin()
{
    return std::unique_ptr<juce::AudioProcessor> (createPluginFilter());
}

bool HostStandIn::setSidechainEnabled (bool enabled)
{
    auto layout = plugin->getBusesLayout();

    // With no second input bus there is no side chain: disabling it counts as done, and enabling
    // it fails.
    if (layout.inputBuses.size() < 2)
        return ! enabled;

    layout.inputBuses.getReference (1) = enabled ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled();
    return plugin->setBusesLayout (layout);
}

void HostStandIn::prepare (double sampleRate, int maximumBlockSize)
{
    currentRate = sampleRate;
    maxBlock = maximumBlockSize;
    plugin->setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);
    plugin->prepareToPlay (sampleRate, maximumBlockSize);
    // Inputs and outputs share this buffer, so it takes whichever channel count is larger.
    scratch.setSize (juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()),
                     maximumBlockSize);
    prepared = true;
}

void HostStandIn::release()
{
    plugin->releaseResources();
    prepared = false;
}

void HostStandIn::setOffline (bool offline)
{
    plugin->setNonRealtime (offline);
}

void HostStandIn::process (juce::AudioBuffer<float>& mainIo, const juce::AudioBuffer<float>* sidechain)
{
    const auto frames = mainIo.getNumSamples();
    jassert (frames <= maxBlock);

    // The host's buffer holds every input bus's channels in order; the outputs overlay it.
    const auto mainChannels = plugin->getMainBusNumInputChannels();
    const auto totalIn = plugin->getTotalNumInputChannels();
    // Resizes to this block's length inside the allocation from prepare; clearing leaves every
    // channel the caller does not fill silent.
    scratch.setSize (scratch.getNumChannels(), frames, false, false, true);
    scratch.clear();

    for (int ch = 0; ch < mainChannels && ch < mainIo.getNumChannels(); ++ch)
        scratch.copyFrom (ch, 0, mainIo, ch, 0, frames);

    // Side-chain channels follow the main ones, in the order of the host's buffer.
    if (sidechain != nullptr)
        for (int ch = mainChannels; ch < totalIn; ++ch)
            if (ch - mainChannels < sidechain->getNumChannels())
                scratch.copyFrom (ch, 0, *sidechain, ch - mainChannels, 0, frames);

    {
        // Taken as a host's audio callback would take it, so code holding the same lock elsewhere
        // cannot run mid-block.
        const juce::ScopedLock lock (plugin->getCallbackLock());
        plugin->processBlock (scratch, midi);
    }

    for (int ch = 0; ch < mainIo.getNumChannels() && ch < plugin->getMainBusNumOutputChannels(); ++ch)
        mainIo.copyFrom (ch, 0, scratch, ch, 0, frames);

    // MIDI written during this block is dropped, so each block starts with an empty buffer.
    midi.clear();
    playHead.timeInSamples += frames;

    // Quarter notes advance by seconds times beats per second: 512 frames at 44.1 kHz and 120 BPM
    // add 512 / 44100 * 2, about 0.023.
    if (playHead.transport.playing && playHead.transport.bpm)
        playHead.transport.ppqPosition += frames / currentRate * (*playHead.transport.bpm / 60.0);
}

void HostStandIn::pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

juce::MemoryBlock HostStandIn::saveState()
{
    juce::MemoryBlock block;
    plugin->getStateInformation (block);
    return block;
}

void HostStandIn::restoreState (const juce::MemoryBlock& state)
{
    plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
}

//==============================================================================
juce::AudioBuffer<float> makeTestSignal (int channels, int frames, double sampleRate, uint32_t seed)
{
    juce::AudioBuffer<float> signal (channels, frames);
    // A xorshift state of zero stays zero, so seed 0 is replaced by a fixed nonzero start; the
    // state runs on across channels, so each channel's noise differs.
    auto state = seed == 0 ? 0x9e3779b9u : seed;

    for (int ch = 0; ch < channels; ++ch)
    {
        auto* out = signal.getWritePointer (ch);
        // Partials rise with the channel index: channel 0 has 110 Hz and 1375 Hz, channel 1 has
        // 220 Hz and 1625 Hz.
        const auto f1 = 110.0 * (ch + 1);
        const auto f2 = 1375.0 + 250.0 * ch;

        for (int i = 0; i < frames; ++i)
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // The top 24 bits over 2^24 give [0, 1), which is then mapped to [-1, 1).
            const auto noise = (static_cast<float> (state >> 8) / 16777216.0f) * 2.0f - 1.0f;
            const auto t = i / sampleRate;
            out[i] = 0.4f * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * f1 * t))
                   + 0.2f * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * f2 * t))
                   + 0.1f * noise;
        }
    }

    return signal;
}

PassThroughReport runPassThrough (HostStandIn& host, const juce::AudioBuffer<float>& signal,
                                  const std::vector<int>& blockSizes)
{
    PassThroughReport report;
    const auto total = signal.getNumSamples();
    const auto channels = signal.getNumChannels();
    size_t nextSize = 0;

    for (int start = 0; start < total;)
    {
        // Sizes are used in turn and wrap around, and the last block is cut to what remains: 1000
        // frames with sizes {512, 300} give 512, 300, 188.
        const auto n = juce::jmin (blockSizes[nextSize++ % blockSizes.size()], total - start);
        juce::AudioBuffer<float> block (channels, n);

        for (int ch = 0; ch < channels; ++ch)
            block.copyFrom (ch, 0, signal, ch, start, n);

        host.process (block);

        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* in = signal.getReadPointer (ch, start);
            const auto* out = block.getReadPointer (ch);

            for (int i = 0; i < n; ++i)
                if (std::memcmp (in + i, out + i, sizeof (float)) != 0)
                    ++report.mismatches;
        }

        start += n;
        report.frames += n;
        ++report.blocks;
    }

    return report;
}

} // namespace tambrelo::host
