/*
 * Holds the plug-in instance's lifecycle, host audio callbacks, bus layout rules, status storage
 * and the locked getters the editor reads. processBlock only stores tempo and metre into atomics
 * and pushes the chosen input bus into the capture buffer. Other threads read those atomics or
 * take stateLock. The constructor builds the worker, resets live state and starts the pump timer.
 * The destructor stops the timer and pending updates, cancels and joins any one-shot job, then
 * resets state again.
 */
#include "PluginProcessor.h"

#include "../../editor/PluginEditor.h"

#include <cmath>

namespace
{
// The status pump ticks every 50 ms, about twenty times a second.
constexpr int pumpIntervalMs = 50;
} // namespace

//==============================================================================
quellmarks::beta::ControlValues QuellmarksVornaskAudioProcessor::DspControls::toArray() const noexcept
{
    // The order is fixed as SPACE, RISE, IMPACT, FILL STYLE, TIMING, FILLS. fromArray reads the
    // same indices, so the two convert exactly into each other.
    return { breakSensitivity, buildSensitivity, dropSensitivity, creativity, stability, fillFrequency };
}

QuellmarksVornaskAudioProcessor::DspControls
    QuellmarksVornaskAudioProcessor::DspControls::fromArray (const quellmarks::beta::ControlValues& v) noexcept
{
    return { v[0], v[1], v[2], v[3], v[4], v[5] };
}

//==============================================================================
QuellmarksVornaskAudioProcessor::QuellmarksVornaskAudioProcessor()
    : QuellmarksVornaskAudioProcessor (quellmarks::beta::GenerationStages::linked(), {})
{
}

QuellmarksVornaskAudioProcessor::QuellmarksVornaskAudioProcessor (
    quellmarks::beta::GenerationStages stages, quellmarks::beta::LiveBetaWorker::ProgressCallback progress)
    : QuellmarksVornaskAudioProcessor (std::move (stages), std::move (progress), {})
{
}

// Main input and output are stereo; the sidechain input is stereo and off by default.
QuellmarksVornaskAudioProcessor::QuellmarksVornaskAudioProcessor (
    quellmarks::beta::GenerationStages stages, quellmarks::beta::LiveBetaWorker::ProgressCallback progress,
    const quellmarks::beta::LiveBetaWorker::ThreadStarter& startWorkerThread)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    // The framework's VST3 component dereferences whatever the factory returns and lets an
    // exception through to the host, so a worker that cannot start is reported, not thrown.
    try
    {
        worker = std::make_unique<quellmarks::beta::LiveBetaWorker> (std::move (progress), std::move (stages),
                                                                     startWorkerThread);
    }
    catch (const std::exception& e)
    {
        workerFailure = "Capture worker unavailable: " + juce::String::fromUTF8 (e.what());
    }

    ensureZeroLatency();
    resetLiveState();

    // Without a worker the instance still loads, and it shows status 7 with the reason.
    if (worker == nullptr)
        setStatus (statusError, workerFailure);

    // The pump runs from construction on, before any prepareToPlay.
    startTimer (pumpIntervalMs);
}

QuellmarksVornaskAudioProcessor::~QuellmarksVornaskAudioProcessor()
{
    // The timer and any pending async update are stopped first, so no pump tick runs during the
    // teardown below.
    stopTimer();
    cancelPendingUpdate();

    // A job that has not begun yet does nothing; a running one is waited for, its transfer
    // aborted first.
    cancelOneShotJob();
    joinJobThread();

    resetLiveState();
    // Members go in reverse order: the worker joins its thread before the buffers go.
}

const juce::String QuellmarksVornaskAudioProcessor::getName() const
{
    return "Tambrelo Live";
}

void QuellmarksVornaskAudioProcessor::ensureZeroLatency()
{
    // Zero latency is reported; setLatencySamples is called only when the value differs.
    if (getLatencySamples() != 0)
        setLatencySamples (0);
}

void QuellmarksVornaskAudioProcessor::prepareToPlay (double sampleRate, int)
{
    ensureZeroLatency();

    const juce::ScopedLock lock (stateLock);
    // captureReady is false for the whole re-prepare. It becomes true again only when
    // captureBuffer.prepare accepts the rate, so a refused rate leaves it false with status 7.
    captureReady.store (false);

    resetLiveState();

    try
    {
        captureBuffer.prepare (sampleRate);
        // Stored only once accepted, so nothing downstream ever divides by a refused rate.
        hostSampleRate.store (sampleRate);
        captureReady.store (true);
    }
    catch (const std::exception& e)
    {
        setStatus (statusError, "Live capture unavailable: " + juce::String (e.what()));
    }
}

void QuellmarksVornaskAudioProcessor::releaseResources()
{
    captureBuffer.requestStop();
}

void QuellmarksVornaskAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Audio thread: no lock, no allocation. The output stays exactly the input.
    juce::ScopedNoDenormals noDenormals;

    // Offline renders are skipped entirely, with no tempo update and no capture.
    if (isNonRealtime())
        return;

    auto observation = PlayHeadObservation::read (getPlayHead());

    // A missing or non-finite tempo is stored as 0, which getHostMusicalContext and hostTextOf
    // read as no tempo.
    hostTempo.store (observation.hasBpm && std::isfinite (observation.bpm) ? observation.bpm : 0.0,
                     std::memory_order_relaxed);
    hostNumerator.store (observation.hasTimeSignature ? observation.numerator : 0, std::memory_order_relaxed);
    hostDenominator.store (observation.hasTimeSignature ? observation.denominator : 0, std::memory_order_relaxed);

    // When a second input bus exists and has channels, only that bus is captured and the main
    // input is not.
    const auto sideChain = getBusCount (true) >= 2 && getChannelCountOfBus (true, 1) > 0;
    observation.sideChainUsed = sideChain ? 1 : 0;

    captureBuffer.push (inputBusView (buffer, sideChain ? 1 : 0), observation);
}

juce::AudioBuffer<float> QuellmarksVornaskAudioProcessor::inputBusView (juce::AudioBuffer<float>& block,
                                                                        int bus) const noexcept
{
    // offset is where the bus's channels start in the host's block, and channels is capped by what
    // the block holds. For example, a stereo sidechain at offset 2 in a three-channel block yields
    // one channel.
    const auto offset = getChannelIndexInProcessBlockBuffer (true, bus, 0);
    const auto channels = juce::jmin (getChannelCountOfBus (true, bus), block.getNumChannels() - offset);

    if (channels <= 0)
        return {};

    // Read pointers, so that the host's buffer keeps its clear flag.
    auto* const* data = const_cast<float* const*> (block.getArrayOfReadPointers());
    // This constructor refers to the host's channel pointers without copying, so the view is valid
    // only for this block.
    return juce::AudioBuffer<float> (data + offset, channels, block.getNumSamples());
}

juce::AudioProcessorEditor* QuellmarksVornaskAudioProcessor::createEditor()
{
    return new QuellmarksVornaskAudioProcessorEditor (*this);
}

bool QuellmarksVornaskAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mainIn = layouts.getMainInputChannelSet();
    const auto mainOut = layouts.getMainOutputChannelSet();

    // Main input and output must both be enabled and be the same set, mono or stereo. Mono in with
    // stereo out is refused.
    if (mainIn.isDisabled() || mainOut.isDisabled() || mainIn != mainOut)
        return false;

    if (mainIn != juce::AudioChannelSet::mono() && mainIn != juce::AudioChannelSet::stereo())
        return false;

    if (layouts.inputBuses.size() > 1)
    {
        const auto side = layouts.getChannelSet (true, 1);

        // A disabled sidechain is accepted; an enabled one must be mono or stereo.
        if (! side.isDisabled() && side != juce::AudioChannelSet::mono() && side != juce::AudioChannelSet::stereo())
            return false;
    }

    return true;
}

//==============================================================================
void QuellmarksVornaskAudioProcessor::setStatus (int32_t code, const juce::String& message)
{
    {
        const juce::ScopedLock lock (stateLock);
        // The message is stored under the lock before the code is published. A thread that sees
        // the new code and then takes stateLock reads this message or a later one.
        statusMessage = message;
    }

    statusCode.store (code);
}

int32_t QuellmarksVornaskAudioProcessor::getStatusCode() const noexcept
{
    return statusCodeOrZero (statusCode.load());
}

int32_t QuellmarksVornaskAudioProcessor::statusCodeOrZero (int32_t code) noexcept
{
    // Codes outside 1..7, such as -1 or 8, read as 0 (idle).
    return code >= 1 && code <= 7 ? code : 0;
}

juce::String QuellmarksVornaskAudioProcessor::statusMessageFor (int32_t code)
{
    switch (code)
    {
        case statusIdle:       return "Scan audio -> Generate MIDI.";
        case statusArmed:      return "Armed. Press Play in your DAW.";
        case statusCapturing:  return "Listening...";
        case statusAnalysing:  return "Analyzing your track...";
        case statusGenerating: return "Generating drums...";
        // Working shows the same text as generating.
        case statusWorking:    return "Generating drums...";
        case statusReady:      return "MIDI ready. Hold and drag into your DAW.";
        case statusError:      return "Something went wrong. Press Scan Audio to try again.";
        // Codes outside 0..7 give an empty string.
        default:               return {};
    }
}

QuellmarksVornaskAudioProcessor::HostMusicalContext QuellmarksVornaskAudioProcessor::getHostMusicalContext() const noexcept
{
    HostMusicalContext context;
    context.tempo = hostTempo.load();
    // processBlock stores 0 for a missing tempo, so 0 clears hasTempo. A 0 in either metre part
    // likewise clears hasTimeSignature.
    context.hasTempo = context.tempo > 0.0;
    context.numerator = hostNumerator.load();
    context.denominator = hostDenominator.load();
    context.hasTimeSignature = context.numerator > 0 && context.denominator > 0;
    return context;
}

SpectrumSnapshot QuellmarksVornaskAudioProcessor::getSpectrumSnapshot() const
{
    return frequencyHistory.getSpectrumSnapshot();
}

//==============================================================================
juce::String QuellmarksVornaskAudioProcessor::getSelectedStyle() const
{
    const juce::ScopedLock lock (stateLock);
    return selectedStyle;
}

QuellmarksVornaskAudioProcessor::DspControls QuellmarksVornaskAudioProcessor::getDspControls() const
{
    const juce::ScopedLock lock (stateLock);
    return controls;
}

int32_t QuellmarksVornaskAudioProcessor::getEngineMode() const
{
    const juce::ScopedLock lock (stateLock);
    return engineMode;
}

int32_t QuellmarksVornaskAudioProcessor::getActiveControlPresetSlot() const
{
    const juce::ScopedLock lock (stateLock);
    return activeControlPresetSlot;
}

QuellmarksVornaskAudioProcessor::ControlPresetSlot QuellmarksVornaskAudioProcessor::getControlPreset (int slot) const
{
    const juce::ScopedLock lock (stateLock);
    // The slot is clamped like in the setters, so any int reads one of the three slots.
    return controlPresets[juce::jlimit (0, 2, slot)];
}

juce::String QuellmarksVornaskAudioProcessor::getStatusMessage() const
{
    const juce::ScopedLock lock (stateLock);
    return statusMessage;
}

uint8_t QuellmarksVornaskAudioProcessor::getLiveControlMappingVersion() const
{
    const juce::ScopedLock lock (stateLock);
    return liveControlMappingVersion;
}

uint8_t QuellmarksVornaskAudioProcessor::getLiveFillUseVersion() const
{
    const juce::ScopedLock lock (stateLock);
    return liveFillUseVersion;
}

uint8_t QuellmarksVornaskAudioProcessor::getLiveResponseMask() const
{
    const juce::ScopedLock lock (stateLock);
    return liveResponseMask;
}

uint8_t QuellmarksVornaskAudioProcessor::getLiveControlMask() const
{
    const juce::ScopedLock lock (stateLock);
    return liveControlMask;
}

//==============================================================================
// The framework's factory entry point.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuellmarksVornaskAudioProcessor();
}
