#include "HostScan.h"

#include "plugin/processor/PluginProcessor.h"

#include "plugin/TempFile.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace tambrelo::host
{
namespace
{
// About this much audio goes through between two turns of the message loop.
constexpr double secondsPerTurn = 0.1;
using Clock = std::chrono::steady_clock;

class StatusWatch
{
public:
    StatusWatch (QuellmarksVornaskAudioProcessor& p, ScanReport& r,
                 const std::function<void (const StatusChange&)>& callback)
        : processor (p), report (r), onChange (callback)
    {
        // Starts from the current status so that only later changes are recorded, not the state
        // before the scan.
        const auto snapshot = processor.getUiSnapshot();
        last = { snapshot.statusCode, snapshot.statusText };
    }

    /** Runs the message loop one message at a time until the deadline, looking after each,
        so that no two ticks of the pump pass unseen. */
    int32_t lookUntil (Clock::time_point deadline)
    {
        // do-while: even a deadline already past gives one pump and one look.
        do
        {
            HostStandIn::pumpMessages (0);
            look();
        } while (Clock::now() < deadline);

        return last.code;
    }

    int32_t look()
    {
        const auto snapshot = processor.getUiSnapshot();

        // A new text under the same code also counts as a change.
        if (snapshot.statusCode != last.code || snapshot.statusText != last.text)
        {
            last = { snapshot.statusCode, snapshot.statusText };
            report.changes.push_back (last);

            if (onChange)
                onChange (last);
        }

        return last.code;
    }

private:
    QuellmarksVornaskAudioProcessor& processor;
    ScanReport& report;
    // Held by reference, so the callback must outlive the watch.
    const std::function<void (const StatusChange&)>& onChange;
    StatusChange last;
};

void copyFrames (juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& source, int start)
{
    block.clear();

    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        block.copyFrom (ch, 0, source, juce::jmin (ch, source.getNumChannels() - 1), start, block.getNumSamples());
}

QuellmarksVornaskAudioProcessor& processorOf (HostStandIn& host)
{
    auto* processor = dynamic_cast<QuellmarksVornaskAudioProcessor*> (&host.processor());

    if (processor == nullptr)
        throw std::invalid_argument ("The host stand-in does not hold Tambrelo Live");

    return *processor;
}

/** The host goes on calling the stopped plug-in while the worker runs, until the status
    leaves 1, 2 and 5 or the settings' patience ends. */
void waitForTheWorker (HostStandIn& host, QuellmarksVornaskAudioProcessor& processor, StatusWatch& watch,
                       const ScanSettings& settings, ScanReport& report)
{
    // The patience counts from this call, not from the start of the scan.
    const auto deadline = Clock::now() + std::chrono::milliseconds (settings.workTimeoutMs);
    juce::AudioBuffer<float> io (2, settings.blockSize);

    for (;;)
    {
        io.clear();
        host.process (io);
        // Each round processes one silent block, then pumps and looks for about 10 ms;
        // report.final is taken on both ways out.
        const auto status = watch.lookUntil (Clock::now() + std::chrono::milliseconds (10));

        if (status != QuellmarksVornaskAudioProcessor::statusArmed &&
            status != QuellmarksVornaskAudioProcessor::statusCapturing &&
            status != QuellmarksVornaskAudioProcessor::statusWorking)
            break;

        if (Clock::now() > deadline)
        {
            report.timedOut = true;
            break;
        }
    }

    report.final = processor.getUiSnapshot();
}

int64_t countChanged (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input)
{
    int64_t changed = 0;

    for (int ch = 0; ch < output.getNumChannels(); ++ch)
        for (int i = 0; i < output.getNumSamples(); ++i)
            if (std::memcmp (output.getReadPointer (ch, i), input.getReadPointer (ch, i), sizeof (float)) != 0)
                ++changed;

    return changed;
}
} // namespace

ScanReport runScan (HostStandIn& host, const juce::AudioBuffer<float>& song, double sampleRate,
                    const ScanSettings& settings, const std::function<void (const StatusChange&)>& onChange)
{
    auto* processor = &processorOf (host);

    if (! host.setSidechainEnabled (settings.sidechain))
        throw std::invalid_argument ("The plug-in refused the side-chain layout");

    host.prepare (sampleRate, settings.blockSize);

    auto& transport = host.transport();
    // Reset to defaults first, with playing false while the plug-in is armed; it turns true only
    // when the song starts.
    transport = {};
    transport.hasPosition = settings.hasPosition;
    transport.playing = false;
    transport.bpm = settings.bpm;
    transport.timeSignature = settings.meter;

    ScanReport report;
    StatusWatch watch (*processor, report, onChange);

    // The knobs, then SCAN AUDIO, as the window's button does it.
    processor->setDspControls (settings.controls);
    processor->setEnginePreview();
    processor->armCapture (settings.style, processor->getDspControls());

    // If arming did not take, no audio is played: the report holds zero frames and the status the
    // refusal left.
    if (watch.look() != QuellmarksVornaskAudioProcessor::statusArmed)
    {
        report.final = processor->getUiSnapshot();
        return report;
    }

    watch.lookUntil (Clock::now() + std::chrono::milliseconds (60));

    // The main input carries the song, or with the side chain on another signal.
    const auto total = song.getNumSamples();
    // With the side chain on, the main bus gets another signal and the song goes to the side bus;
    // changes are still judged against the main input.
    const auto mainSignal = settings.sidechain ? makeTestSignal (2, total, sampleRate, 7) : juce::AudioBuffer<float>();
    const auto& mainInput = settings.sidechain ? mainSignal : song;
    const auto framesPerTurn = static_cast<int> (sampleRate * secondsPerTurn);

    juce::AudioBuffer<float> io (2, settings.blockSize);
    juce::AudioBuffer<float> input (2, settings.blockSize);
    juce::AudioBuffer<float> side (2, settings.blockSize);
    transport.playing = true;
    const auto playbackStart = Clock::now();

    for (int start = 0, sinceTurn = 0; start < total;)
    {
        // The last block may be short; setSize keeps the buffers' allocation, so shrinking them
        // costs no reallocation.
        const auto n = juce::jmin (settings.blockSize, total - start);
        io.setSize (2, n, false, false, true);
        input.setSize (2, n, false, false, true);
        side.setSize (2, n, false, false, true);
        copyFrames (input, mainInput, start);
        io.makeCopyOf (input, true);

        if (settings.sidechain)
            copyFrames (side, song, start);

        host.process (io, settings.sidechain ? &side : nullptr);
        report.mismatches += countChanged (io, input);
        report.framesPlayed += n;
        start += n;

        // Every framesPerTurn frames (4800 at 48000 Hz), and after the last block, the loop waits
        // until playback time over speed has passed: at speed 2, 10 s of audio is due 5 s after
        // the start. When running behind, lookUntil still pumps once.
        if ((sinceTurn += n) >= framesPerTurn || start == total)
        {
            sinceTurn = 0;
            const auto due = std::chrono::duration<double> (start / sampleRate / settings.speed);
            watch.lookUntil (playbackStart + std::chrono::duration_cast<Clock::duration> (due));
        }
    }

    // The end of playback: the host stops, or without a position the user presses STOP CAPTURE.
    if (settings.hasPosition)
        transport.playing = false;
    else
        processor->requestCaptureStop();

    waitForTheWorker (host, *processor, watch, settings, report);
    return report;
}

ScanReport runRegeneration (HostStandIn& host, const ScanSettings& settings,
                            const std::function<void (const StatusChange&)>& onChange)
{
    auto& processor = processorOf (host);
    ScanReport report;
    StatusWatch watch (processor, report, onChange);

    // REGENERATE MIDI, as the window's button does it.
    processor.setSelectedStyle (settings.style);
    processor.setDspControls (settings.controls);
    processor.setEnginePreview();

    if (processor.regenerateFromLastScan())
        waitForTheWorker (host, processor, watch, settings, report);
    else
    {
        // A refused regeneration is looked at once so that its status lands in the report.
        watch.look();
        report.final = processor.getUiSnapshot();
    }

    return report;
}

CollectedResult collectResult (const UiSnapshot& published, const juce::File& dir, const juce::String& name)
{
    const auto midi = published.midiFile;
    auto files = quellmarks::beta::TempFile::reportFilesOf (midi);
    // The MIDI goes first, so result.files[0] is its copy when it exists.
    files.insert (0, midi);

    CollectedResult result;
    result.structure = published.summary.structure;
    result.fills = published.summary.transitions;

    for (const auto& file : files)
    {
        if (!file.existsAsFile())
            continue;

        // Each copy keeps the part of its name after the MIDI's base name: with "x.mid" and a
        // report "x-report.txt", name "tambrelo-live" gives "tambrelo-live.mid" and
        // "tambrelo-live-report.txt". Missing files are skipped.
        const auto suffix = file.getFileName().fromFirstOccurrenceOf (midi.getFileNameWithoutExtension(), false, false);
        const auto target = dir.getChildFile (name + suffix);
        if (!file.copyFileTo (target))
            throw std::runtime_error ("Cannot write " + target.getFullPathName().toStdString());

        result.files.add (target);
    }

    juce::MidiFile parsed;
    // With nothing copied the stream opens a default File and fails, so the throw covers both an
    // absent and an unreadable MIDI file.
    juce::FileInputStream stream (result.files.isEmpty() ? juce::File() : result.files[0]);
    if (!stream.openedOk() || !parsed.readFrom (stream))
        throw std::runtime_error ("Cannot read MIDI file " + midi.getFullPathName().toStdString());

    for (int t = 0; t < parsed.getNumTracks(); ++t)
        for (const auto* event : *parsed.getTrack (t))
            if (event->message.isNoteOn())
                ++result.notes;

    return result;
}

juce::StringArray describeResult (const CollectedResult& result)
{
    juce::StringArray lines;
    lines.add ("Sections: " + (result.structure.isNotEmpty() ? result.structure : juce::String ("none typed")));
    lines.add ("Fills: " + result.fills);
    lines.add ("Notes: " + juce::String (result.notes));

    for (const auto& file : result.files)
        lines.add ("Wrote " + file.getFullPathName());

    return lines;
}

} // namespace tambrelo::host
