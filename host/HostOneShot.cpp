/*
 * Runs the processor's local generation job on a WAV with no audio playback. runOneShot fills the
 * job's arguments from the settings, using the processor's selected style when none is given and
 * its current controls, and routes the job's status and log callbacks through a mutex so lines
 * from the job's thread reach say one at a time. It then waits with finishLocalGenerationJob,
 * reads the final UI snapshot and, on a ready status, copies the published MIDI file into the
 * output folder.
 */
#include "HostOneShot.h"

#include <mutex>
#include <stdexcept>
#include <thread>

namespace tambrelo::host
{

bool finishLocalGenerationJob (QuellmarksVornaskAudioProcessor& processor,
                               std::optional<std::chrono::milliseconds> patience)
{
    // Polls every 2 ms; with no patience it waits as long as the job runs. The thread is joined
    // only once the job has ended; on a timeout it returns false without joining.
    const auto started = std::chrono::steady_clock::now();

    while (processor.isLocalGenerationJobRunning())
    {
        if (patience && std::chrono::steady_clock::now() - started > *patience)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    processor.joinJobThread();
    return true;
}

OneShotReport runOneShot (const juce::File& wav, const OneShotSettings& settings, const juce::File& outDir,
                          const std::function<void (const juce::String&)>& say)
{
    using Processor = QuellmarksVornaskAudioProcessor;

    // The job speaks from its own thread.
    std::mutex sayLock;
    const auto sayOne = [&] (const juce::String& line)
    {
        const std::lock_guard lock (sayLock);
        say (line);
    };

    Processor processor;

    Processor::LocalGenerationArguments job;
    job.wav = wav;
    job.style = settings.style.isNotEmpty() ? settings.style : processor.getSelectedStyle();
    job.controls = processor.getDspControls();
    job.engineMode = settings.engineMode;

    if (settings.timing)
        job.context = {true, settings.bpm, true, 4, 4};

    job.observer.status = [&] (int32_t code, const juce::String& text)
    { sayOne ("status " + juce::String (code) + ": " + text); };
    job.observer.logLine = [&] (const juce::String& line) { sayOne ("log: " + line); };

    if (!processor.startLocalGenerationJob (std::move (job)))
        throw std::runtime_error ("Cannot start the local generation job");

    finishLocalGenerationJob (processor);

    OneShotReport report;
    const auto snapshot = processor.getUiSnapshot();
    report.statusCode = snapshot.statusCode;
    report.statusText = snapshot.statusText;

    if (report.statusCode == Processor::statusReady)
    {
        // The processor deletes its file when it goes.
        report.midiCopy = outDir.getChildFile ("tambrelo-oneshot.mid");

        if (!snapshot.midiFile.copyFileTo (report.midiCopy))
            throw std::runtime_error ("Cannot write " + report.midiCopy.getFullPathName().toStdString());
    }

    return report;
}

} // namespace tambrelo::host
