// What the window reads (one snapshot per refresh) and the setters it changes us through.

#include "PluginProcessor.h"

#include <cmath>

namespace
{
using DspControls = QuellmarksVornaskAudioProcessor::DspControls;

DspControls clampedControls (const DspControls& c) noexcept
{
    auto values = c.toArray();

    for (auto& v : values)
        v = juce::jlimit (0.0f, 10.0f, v);

    return DspControls::fromArray (values);
}

juce::String styleOrEdm (const juce::String& style)
{
    // Only the empty string is replaced; unknown words and whitespace pass through unchanged.
    return style.isEmpty() ? juce::String ("edm") : style;
}

bool isNonEmptyFile (const juce::File& file)
{
    return file.existsAsFile() && file.getSize() >= 1;
}

// Builds the host line. For example, tempo 127.6 in 7/8 gives "128 BPM - 7/8", while tempo 0 with
// no metre gives "-- BPM - --/--".
juce::String hostTextOf (double tempo, int32_t numerator, int32_t denominator)
{
    juce::String text ("-- BPM");

    if (tempo > 0.0)
    {
        // Half away from zero; past the 64-bit range the rounded double prints itself.
        const auto rounded = std::round (tempo);
        text = (rounded < 9.0e18 ? juce::String (static_cast<juce::int64> (rounded)) : juce::String (rounded, 0))
               + " BPM";
    }

    text << " - ";

    if (numerator >= 1 && denominator >= 1)
        text << juce::String (numerator) << "/" << juce::String (denominator);
    else
        text << "--/--";

    return text;
}
} // namespace

UiSnapshot QuellmarksVornaskAudioProcessor::getUiSnapshot() const
{
    UiSnapshot snapshot;
    snapshot.statusCode = getStatusCode();
    snapshot.statusText = statusMessageFor (snapshot.statusCode);

    // The recorder's and the host's atomics, without the lock.
    snapshot.captureSeconds = static_cast<double> (captureBuffer.capturedFrames()) / hostSampleRate.load();
    const auto armed = captureBuffer.armedCaptureId.load();
    // The level is copied only when the armed capture is also the started one; otherwise the
    // snapshot keeps its default level.
    if (armed != 0 && armed == captureBuffer.startedCaptureId.load())
        snapshot.level = captureBuffer.level.load();

    snapshot.captureLimitSeconds = LiveCaptureBuffer::captureLimitSeconds;
    snapshot.hostText = hostTextOf (hostTempo.load(), hostNumerator.load(), hostDenominator.load());

    {
        // Everything of one result, so that a snapshot never mixes two.
        const juce::ScopedLock lock (stateLock);
        snapshot.style = selectedStyle;
        snapshot.engineMode = engineMode;
        snapshot.capturedWavFile = capturedWavFile;
        snapshot.midiFile = midiFile;

        // Ready means status 6 with both the MIDI file and the captured WAV present and non-empty.
        snapshot.midiReady = snapshot.statusCode == statusReady && isNonEmptyFile (midiFile)
                             && isNonEmptyFile (capturedWavFile);
        snapshot.midiAvailable = snapshot.midiReady;

        // The summary and generation details are attached only when the kept result's id matches
        // the worker's current generation. A null worker skips this step.
        if (snapshot.midiReady && lastResult && worker != nullptr && lastResult->id == worker->currentGeneration())
        {
            snapshot.summary = arrangementSummary;
            snapshot.lastGeneration = quellmarks::beta::lastGenerationOf (*lastResult);
        }

        // A stored status message replaces the stock text for the code.
        if (statusMessage.isNotEmpty())
            snapshot.statusText = statusMessage;
    }

    // The spectrum lock alone, never inside the state lock here.
    snapshot.hasSpectrum = frequencyHistory.getHistoryColumns() > 0;
    return snapshot;
}

//==============================================================================
void QuellmarksVornaskAudioProcessor::setSelectedStyle (const juce::String& style)
{
    const juce::ScopedLock lock (stateLock);
    // Any word is kept; arming and regeneration refuse the ones they do not know.
    selectedStyle = styleOrEdm (style);
}

void QuellmarksVornaskAudioProcessor::setDspControls (const DspControls& newControls)
{
    const juce::ScopedLock lock (stateLock);
    controls = clampedControls (newControls);
}

void QuellmarksVornaskAudioProcessor::storeControlPreset (int slot, const juce::String& style,
                                                          const DspControls& presetControls)
{
    const juce::ScopedLock lock (stateLock);
    // Out-of-range slots are clamped, so -1 writes slot 0 and 5 writes slot 2.
    const auto index = juce::jlimit (0, 2, slot);
    auto& preset = controlPresets[index];

    preset.hasValue = true;
    preset.style = styleOrEdm (style);
    preset.controls = clampedControls (presetControls);

    // Storing also makes the preset's style and controls current.
    selectedStyle = preset.style;
    controls = preset.controls;
    activeControlPresetSlot = index;
}

bool QuellmarksVornaskAudioProcessor::recallControlPreset (int slot, juce::String& style, DspControls& presetControls)
{
    const juce::ScopedLock lock (stateLock);
    const auto index = juce::jlimit (0, 2, slot);
    // The slot becomes active even when it is empty. False is then returned and neither output
    // argument is written.
    activeControlPresetSlot = index;

    const auto& preset = controlPresets[index];

    if (! preset.hasValue)
        return false;

    selectedStyle = styleOrEdm (preset.style);
    controls = preset.controls;
    style = selectedStyle;
    presetControls = controls;
    return true;
}

void QuellmarksVornaskAudioProcessor::setEnginePreview()
{
    const juce::ScopedLock lock (stateLock);
    // This setter only ever selects mode 1, which the one-shot job treats as "Preview".
    engineMode = 1;
}

void QuellmarksVornaskAudioProcessor::activateLiveFillUse()
{
    const juce::ScopedLock lock (stateLock);
    liveFillUseVersion = 1;
}

bool QuellmarksVornaskAudioProcessor::isLiveFillUseActive() const
{
    const juce::ScopedLock lock (stateLock);
    return liveFillUseVersion == 1;
}

void QuellmarksVornaskAudioProcessor::activateLiveControlVersion (int bit)
{
    const juce::ScopedLock lock (stateLock);

    // Only the single bits 1 or 2 are accepted, so 3 is ignored. Bits are ORed in and never
    // cleared here.
    if (bit == 1 || bit == 2)
        liveControlMask = static_cast<uint8_t> (liveControlMask | bit);
}

bool QuellmarksVornaskAudioProcessor::isLiveControlVersionActive (int bits) const
{
    const juce::ScopedLock lock (stateLock);
    const auto wanted = static_cast<uint8_t> (bits);
    // True only when every asked-for bit is set. For example, mask 1 with bits 3 gives false, and
    // bits 0 always gives true.
    return static_cast<uint8_t> (liveControlMask & wanted) == wanted;
}

void QuellmarksVornaskAudioProcessor::activateLiveResponseVersion (int bit)
{
    const juce::ScopedLock lock (stateLock);

    // The same rule applies with three single bits: 1, 2 or 4 are accepted, while combined values
    // such as 6 are ignored.
    if (bit == 1 || bit == 2 || bit == 4)
        liveResponseMask = static_cast<uint8_t> (liveResponseMask | bit);
}

bool QuellmarksVornaskAudioProcessor::isLiveResponseVersionActive (int bits) const
{
    const juce::ScopedLock lock (stateLock);
    const auto wanted = static_cast<uint8_t> (bits);
    return static_cast<uint8_t> (liveResponseMask & wanted) == wanted;
}
