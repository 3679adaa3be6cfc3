// Whole scans through the plug-in as built: processBlock, the processor's own timers and
// the worker's real stages, to "MIDI ready" and the files a scan writes; read back with
// Python's mido, compared byte for byte between two scans, and regenerated. CANCEL and a
// failing stage leave no file of their job behind.

#include "DemoSong.h"
#include "HostScan.h"
#include "support/MidoDump.h"
#include "support/PrivateTempFolder.h"
#include "support/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace
{
using Processor = QuellmarksVornaskAudioProcessor;
using tambrelo::host::HostStandIn;
using tambrelo::host::ScanSettings;

// A scan publishes files into the temporary folder and lines into the log.
using WholeScan = PrivateTempAndHomeFolder;

// The demo song: 32 bars at 120 BPM, 64 s.
constexpr double songRate = 22050.0;
constexpr int64_t songTicks = 32 * 4 * 960;

ScanSettings fastScan()
{
    ScanSettings settings;
    settings.speed = 64.0;
    settings.workTimeoutMs = 300'000;
    return settings;
}

int jobFilesLeft()
{
    return quellmarks::beta::TempFile::folder().getNumberOfChildFiles (juce::File::findFiles);
}

/** Waits until the worker's folder holds this many files; false after some seconds. */
bool jobFilesBecome (int count)
{
    for (int i = 0; i < 5000 && jobFilesLeft() != count; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    return jobFilesLeft() == count;
}

juce::String firstLine (const juce::File& file)
{
    return file.loadFileAsString().upToFirstOccurrenceOf ("\n", false, false);
}
} // namespace

TEST_F (WholeScan, TheDemoSongToMidiReadyWithItsFilesTwiceAlikeAndRegenerated)
{
    const auto song = tambrelo::host::makeDemoSong (songRate, 120.0);
    const auto out = root.getChildFile ("out");
    ASSERT_TRUE (out.createDirectory());

    HostStandIn host (HostStandIn::createPlugin());
    const auto scan = tambrelo::host::runScan (host, song, songRate, fastScan());
    ASSERT_EQ (scan.final.statusCode, 6) << scan.final.statusText;
    EXPECT_EQ (scan.final.statusText, "MIDI ready. Drag or save MIDI.");
    EXPECT_EQ (scan.mismatches, 0);

    const auto first = tambrelo::host::collectResult (scan.final, out, "first");
    ASSERT_EQ (first.files.size(), 6) << "the MIDI file and its five reports";
    for (const auto& file : first.files)
        EXPECT_GT (file.getSize(), 0) << file.getFileName();

    // Read back by an independent reader: General MIDI drums on channel 10 at the host's
    // tempo, every note ended, nothing after the song's end.
    const auto& midi = first.files[0];
    const auto mido = tambrelo::test::summariseMidoDump (tambrelo::test::midoDumpOf (midi));
    EXPECT_TRUE (mido.others.empty()) << mido.others.front();
    ASSERT_FALSE (mido.metas.empty());
    EXPECT_EQ (mido.metas[0], "0 tempo 500000");
    EXPECT_GT (mido.notesOn, 100);
    EXPECT_EQ (mido.notesOn, first.notes);
    EXPECT_TRUE (mido.allOnChannel10);
    EXPECT_TRUE (mido.everyNoteEnds);
    EXPECT_GT (mido.endTick, 0);
    EXPECT_LE (mido.endTick, songTicks);

    // The reports: two JSON documents and three CSV files with their headers; the expected
    // notes are the MIDI file's.
    for (const auto* suffix : {".plan.json", ".analysis.json"})
        EXPECT_TRUE (juce::JSON::parse (midi.withFileExtension (suffix).loadFileAsString()).isObject()) << suffix;
    EXPECT_EQ (firstLine (midi.withFileExtension (".expected.csv")), "tick,type,channel,pitch,velocity");
    EXPECT_EQ (firstLine (midi.withFileExtension (".performance.csv")),
               "id,instrument,articulation,role,nominal,onset,duration,velocity,section,phrase,group,bar,optionalHat");
    EXPECT_TRUE (firstLine (midi.withFileExtension (".diagnostics.csv")).startsWith ("id,basisVelocity,velocity,"));
    juce::StringArray expected;
    expected.addLines (midi.withFileExtension (".expected.csv").loadFileAsString());
    expected.removeEmptyStrings();
    EXPECT_EQ (expected.size() - 2, 2 * mido.notesOn) << "a note-on and a note-off per note, the header and end row";
    EXPECT_TRUE (expected[expected.size() - 1].endsWith (",end,0,0,0"));

    // REGENERATE MIDI: another variant of the same sections.
    const auto again = tambrelo::host::runRegeneration (host, fastScan());
    ASSERT_EQ (again.final.statusCode, 6) << again.final.statusText;
    const auto variant = tambrelo::host::collectResult (again.final, out, "variant");
    EXPECT_EQ (variant.structure, first.structure);
    EXPECT_FALSE (variant.files[0].hasIdenticalContentTo (midi));

    // The same scan in a new plug-in gives the same bytes in every file.
    HostStandIn other (HostStandIn::createPlugin());
    const auto rescan = tambrelo::host::runScan (other, song, songRate, fastScan());
    ASSERT_EQ (rescan.final.statusCode, 6) << rescan.final.statusText;
    const auto second = tambrelo::host::collectResult (rescan.final, out, "second");
    ASSERT_EQ (second.files.size(), first.files.size());
    for (int i = 0; i < first.files.size(); ++i)
        EXPECT_TRUE (second.files[i].hasIdenticalContentTo (first.files[i])) << first.files[i].getFileName();
}

TEST_F (WholeScan, BothStylesAtTheControlExtremesEndAtMidiReady)
{
    const auto song = tambrelo::host::makeDemoSong (songRate, 120.0);

    for (const auto* style : {"rockpop", "soulfunk"})
    {
        SCOPED_TRACE (style);
        HostStandIn host (HostStandIn::createPlugin());

        // Scanned with every knob at 0, then regenerated with every knob at 10.
        auto settings = fastScan();
        settings.style = style;
        settings.controls = {0, 0, 0, 0, 0, 0};
        const auto scan = tambrelo::host::runScan (host, song, songRate, settings);
        EXPECT_EQ (scan.final.statusCode, 6) << scan.final.statusText;

        settings.controls = {10, 10, 10, 10, 10, 10};
        const auto again = tambrelo::host::runRegeneration (host, settings);
        ASSERT_EQ (again.final.statusCode, 6) << again.final.statusText;
        ASSERT_TRUE (again.final.lastGeneration.has_value());
        EXPECT_EQ (again.final.lastGeneration->styleWord, style);
        EXPECT_EQ (again.final.lastGeneration->controls, settings.controls.toArray());
    }
}

TEST_F (WholeScan, CancelAndAFailingStageLeaveNoFileOfTheirJob)
{
    constexpr double rate = 8000.0;
    const auto song = tambrelo::host::makeDemoSong (rate, 120.0);

    // CANCEL while the job waits at its last checkpoint, with the MIDI file and every
    // report written.
    {
        std::atomic<Processor*> plugin{nullptr};
        std::atomic<bool> filesWritten{false};
        const auto cancelBeforePublishing = [&] (const char* stage)
        {
            if (std::string (stage) != "before_publish")
                return;

            filesWritten = jobFilesLeft() == 7;
            auto* p = plugin.load();
            const auto* worker = ProcessorTestAccess::worker (*p);
            const auto generation = worker->currentGeneration();
            juce::MessageManager::callAsync ([p] { p->resetLiveState(); });
            for (int i = 0; i < 30'000 && worker->currentGeneration() == generation; ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        };

        HostStandIn host (
            ProcessorTestAccess::makeProcessor (quellmarks::beta::GenerationStages::linked(), cancelBeforePublishing));
        plugin = dynamic_cast<Processor*> (&host.processor());
        const auto scan = tambrelo::host::runScan (host, song, rate, fastScan());

        EXPECT_EQ (scan.final.statusCode, 0) << scan.final.statusText;
        EXPECT_TRUE (filesWritten) << "the WAV, the MIDI file and its five reports";
        EXPECT_TRUE (jobFilesBecome (0)) << jobFilesLeft() << " files left";
    }

    // The analysis report, the last stage, fails after writing its file.
    {
        auto stages = quellmarks::beta::GenerationStages::linked();
        std::atomic<bool> filesWritten{false};
        stages.writeAnalysisJson =
            [&filesWritten, write = stages.writeAnalysisJson] (const auto& analysis, const std::string& source,
                                                               const juce::File& report, uint8_t policy)
        {
            write (analysis, source, report, policy);
            filesWritten = jobFilesLeft() == 7;
            throw std::runtime_error ("analysis report failed");
        };

        HostStandIn host (ProcessorTestAccess::makeProcessor (stages));
        const auto scan = tambrelo::host::runScan (host, song, rate, fastScan());

        EXPECT_EQ (scan.final.statusCode, 7);
        EXPECT_EQ (scan.final.statusText, "analysis report failed");
        EXPECT_TRUE (filesWritten);
        EXPECT_TRUE (jobFilesBecome (0)) << jobFilesLeft() << " files left";
    }
}
