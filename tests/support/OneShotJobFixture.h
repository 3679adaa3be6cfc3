#pragma once

// A private temporary folder (TMPDIR) holding a private home (HOME, which decides the
// application-data folder of the log) for the one-shot job, the demo song as a capture WAV
// in it, and what a job told its observer.

#include "DemoSong.h"
#include "HostOneShot.h"
#include "plugin/CaptureWavWriter.h"
#include "plugin/CapturedAudio.h"
#include "plugin/processor/PluginProcessor.h"
#include "support/PrivateTempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace oneshot_test
{
using Processor = QuellmarksVornaskAudioProcessor;

class OneShotJobFixture : public PrivateTempAndHomeFolder
{
protected:
    /** The demo song at this tempo as a 24-bit capture WAV in the private folder. */
    juce::File demoWav (double bpm = 120.0, double rate = 8000.0) const
    {
        quellmarks::beta::CapturedAudio song;
        song.sampleRate = rate;
        song.buffer = tambrelo::host::makeDemoSong (rate, bpm);
        const auto file = root.getChildFile ("demo-" + juce::String (bpm) + ".wav");
        quellmarks::beta::writeCaptureWav (song, file, {});
        return file;
    }

    /** The messages of the log's lines, without their time and version. */
    static std::vector<juce::String> logMessages()
    {
        return PrivateTempAndHomeFolder::logMessages (Processor::getLogFile());
    }

    /** The one-shot MIDI files in the drag folder. */
    static juce::Array<juce::File> oneShotFiles()
    {
        return Processor::getDragFolder().findChildFiles (juce::File::findFiles, false, "quellmarks_capture_*");
    }

    std::optional<std::string> previousHome;
};

/** What one job told its observer, from the job's thread. */
class JobTrail
{
public:
    struct Status
    {
        int32_t code;
        juce::String text;

        friend bool operator== (const Status&, const Status&) = default;
        friend std::ostream& operator<< (std::ostream& out, const Status& s)
        {
            return out << s.code << " \"" << s.text << "\"";
        }
    };

    Processor::LocalJobObserver observer()
    {
        return {[this] (int32_t code, const juce::String& text)
                {
                    const std::lock_guard lock (mutex);
                    statusList.push_back ({code, text});
                },
                [this] (const juce::String& line)
                {
                    const std::lock_guard lock (mutex);
                    lineList.push_back (line);
                }};
    }

    std::vector<Status> statuses() const
    {
        const std::lock_guard lock (mutex);
        return statusList;
    }

    std::vector<juce::String> lines() const
    {
        const std::lock_guard lock (mutex);
        return lineList;
    }

private:
    mutable std::mutex mutex;
    std::vector<Status> statusList;
    std::vector<juce::String> lineList;
};

/** Waits for a started job to end and joins its thread; false when it ran too long. */
inline bool finishJob (Processor& p)
{
    return tambrelo::host::finishLocalGenerationJob (p, std::chrono::minutes (2));
}

} // namespace oneshot_test
