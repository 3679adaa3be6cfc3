#pragma once

#include "HostStandIn.h"
#include "plugin/UiSnapshot.h"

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

} // namespace tambrelo::host
