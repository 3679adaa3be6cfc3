#pragma once

#include "HostStandIn.h"
#include "plugin/UiSnapshot.h"
#include "plugin/processor/PluginProcessor.h"

#include <functional>
#include <vector>

namespace tambrelo::host
{

/** How the stand-in plays a song for a scan. */
struct ScanSettings
{
    double bpm = 120.0;
    juce::AudioPlayHead::TimeSignature meter { 4, 4 }; // as the play head reports it
    bool hasPosition = true; // false: the play head reports nothing, STOP CAPTURE ends the scan
    bool sidechain = false;  // the song goes into the side chain; the main input carries another signal
    juce::String style { "rockpop" };
    QuellmarksVornaskAudioProcessor::DspControls controls; // the knobs, as the user left them
    int blockSize = 512;
    double speed = 8.0; // playback runs this many times faster than real time
    int workTimeoutMs = 600000;
};

struct StatusChange
{
    int32_t code = 0;
    juce::String text;
};

struct ScanReport
{
    std::vector<StatusChange> changes;
    int64_t framesPlayed = 0;
    int64_t mismatches = 0; // output samples that differ from the main input
    bool timedOut = false;
    UiSnapshot final;
};

/** One whole scan as a user and a host make it: SCAN AUDIO, playback with a moving play
    head, the host's stop (or STOP CAPTURE without position information), then the message
    loop until the status leaves 5. The status pump runs only from the processor's own
    timers, so playback is paced for them to see it. Prepares the host at this rate.
    Message thread. Throws std::invalid_argument when the host does not hold the plug-in
    or refuses the side chain. */
ScanReport runScan (HostStandIn& host, const juce::AudioBuffer<float>& song, double sampleRate,
                    const ScanSettings& settings, const std::function<void (const StatusChange&)>& onChange = {});

/** REGENERATE MIDI after a scan, as the window's button does it: the settings' style and
    controls stored, the Preview engine, a new variant of the kept capture; then the message
    loop until the status leaves 5. A refused regeneration reports the status it left. */
ScanReport runRegeneration (HostStandIn& host, const ScanSettings& settings,
                            const std::function<void (const StatusChange&)>& onChange = {});

/** What a published result holds, with its files copied out of the worker's folder. */
struct CollectedResult
{
    juce::Array<juce::File> files; // the MIDI file first, then its reports as they exist
    juce::String structure;        // the arrangement summary's sections, " > " between them
    juce::String fills;            // the number of planned fills
    int notes = 0;                 // note-ons in the MIDI file
};

/** Copies the MIDI file of a published result and its five reports into the folder as
    NAME.mid, NAME.plan.json, ... (the worker deletes its own with the result), and reads
    the summary and the MIDI file's note count. Throws std::runtime_error "Cannot write
    PATH" when a copy fails and "Cannot read MIDI file PATH" for a file that does not parse. */
CollectedResult collectResult (const UiSnapshot& published, const juce::File& dir, const juce::String& name);

/** The result's summary, one line each: sections, fills, notes, then "Wrote PATH" per file. */
juce::StringArray describeResult (const CollectedResult& result);

} // namespace tambrelo::host
