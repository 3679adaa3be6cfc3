// The host stand-in's one-shot command on the demo song: what it says, and the file it
// copies out, read back by mido.

#include "HostOneShot.h"
#include "support/MidoDump.h"
#include "support/OneShotJobFixture.h"

#include <gtest/gtest.h>

using namespace oneshot_test;

namespace
{
class HostOneShot : public OneShotJobFixture
{
};
} // namespace

TEST_F (HostOneShot, RunsTheJobOnTheDemoSong)
{
    struct Case
    {
        const char* name;
        tambrelo::host::OneShotSettings settings;
        bool blockTheDragFolder; // the job's MIDI file cannot be written
        std::vector<juce::String> statuses;
        const char* lastLog;
    };

    const Case cases[]{
        {"Stable at 120 BPM",
         {true, 120.0, 0, "soulfunk"},
         false,
         {"status 5: ANALYZING AUDIO", "status 5: GENERATING MIDI",
          "status 6: MIDI GENERATED at 120 BPM. Hold and drag into your DAW."},
         "succeeded: midi=quellmarks_capture_"},
        {"Preview without host timing, nowhere to write",
         {false, 120.0, 1, {}},
         true,
         {"status 5: ANALYZING AUDIO", "status 5: GENERATING MIDI",
          "status 7: Could not generate MIDI. Please try again."},
         "failed. API fallback is disabled."},
    };

    const auto wav = demoWav (120.0, 16000.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto out = root.getChildFile (juce::String ("out-") + (c.blockTheDragFolder ? "blocked" : "ok"));
        ASSERT_TRUE (out.createDirectory());

        if (c.blockTheDragFolder)
        {
            ASSERT_TRUE (QuellmarksVornaskAudioProcessor::getDragFolder().replaceWithText ("not a folder"));
        }

        std::vector<juce::String> said;
        const auto report = tambrelo::host::runOneShot (wav, c.settings, out,
                                                        [&said] (const juce::String& line) { said.push_back (line); });

        std::vector<juce::String> statuses, logs;
        for (const auto& line : said)
            (line.startsWith ("status ") ? statuses : logs).push_back (line);

        EXPECT_EQ (statuses, c.statuses);
        ASSERT_FALSE (logs.empty());
        EXPECT_TRUE (logs.front().startsWith ("log: Local audio analysis engine: "));
        EXPECT_TRUE (logs.back().contains (c.lastLog)) << logs.back();
        EXPECT_EQ (logs.size(), c.blockTheDragFolder ? 3u : 2u);

        // What the command printed is what the log holds.
        const auto messages = logMessages();
        ASSERT_GE (messages.size(), logs.size());
        for (size_t i = 0; i < logs.size(); ++i)
            EXPECT_EQ (logs[i], "log: " + messages[messages.size() - logs.size() + i]);

        if (c.blockTheDragFolder)
        {
            EXPECT_EQ (report.statusCode, 7);
            EXPECT_EQ (report.midiCopy, juce::File());
            EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFiles), 0);
            QuellmarksVornaskAudioProcessor::getDragFolder().deleteFile();
            continue;
        }

        EXPECT_EQ (report.statusCode, 6);
        ASSERT_EQ (report.midiCopy, out.getChildFile ("tambrelo-oneshot.mid"));
        ASSERT_TRUE (report.midiCopy.existsAsFile());

        const auto reading = tambrelo::test::summariseMidoDump (tambrelo::test::midoDumpOf (report.midiCopy));
        EXPECT_EQ (reading.head, "type 1 tracks 1 division 960");
        EXPECT_EQ (reading.metas, (std::vector<std::string>{"0 tempo 500000", "0 meter 4 4 1 96"}));
        EXPECT_GT (reading.notesOn, 32);
        EXPECT_TRUE (reading.allOnChannel10);
        EXPECT_TRUE (reading.everyNoteEnds);
        EXPECT_EQ (reading.endTick, 32 * 3840); // the song's 32 bars
        EXPECT_TRUE (reading.others.empty());

        // The processor took its own file with it.
        EXPECT_TRUE (oneShotFiles().isEmpty());
    }
}
