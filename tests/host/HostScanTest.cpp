// A whole scan through the host stand-in, with the status pump on the processor's own
// timers as in a real host.

#include "HostScan.h"
#include "AnalysisWatch.h"
#include "DemoSong.h"
#include "support/FixturePerformance.h"
#include "support/PrivateTempFolder.h"
#include "support/PumpFixtures.h"

#include <gtest/gtest.h>

namespace
{
// A scan that publishes leaves files in the temporary folder and lines in the log.
using HostScanFiles = PrivateTempAndHomeFolder;
} // namespace

TEST (HostScan, StatusChangesOfAScanThroughTheRealTimers)
{
    using pump_test::Status;

    struct Case
    {
        const char* name;
        bool stubStages;
        bool hasPosition;
        bool sidechain;
        Status last;
    };

    const Case cases[]{
        {"the plug-in as built", false, true, false, {6, "MIDI ready. Drag or save MIDI."}},
        {"no position, side chain", true, false, true, {7, "analysed 88200 frames at 44100 Hz, no tempo"}},
    };

    const auto song = tambrelo::host::makeTestSignal (2, 88200, 44100.0, 5);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        pump_test::StubStages stubs;
        // The stub job would otherwise end before the pump's next look at the status:
        // it waits until the stand-in has reported status 5.
        stubs.log->holdAnalysis = true;
        auto releaseOnWorking = [&stubs] (const tambrelo::host::StatusChange& change) {
            if (change.code != 5)
                return;
            const std::lock_guard lock (stubs.log->mutex);
            stubs.log->released = true;
            stubs.log->changed.notify_all();
        };
        tambrelo::host::HostStandIn host (c.stubStages ? ProcessorTestAccess::makeProcessor (stubs.stages())
                                                        : tambrelo::host::HostStandIn::createPlugin());

        tambrelo::host::ScanSettings settings;
        settings.hasPosition = c.hasPosition;
        settings.sidechain = c.sidechain;
        settings.workTimeoutMs = 30000;
        const auto report = tambrelo::host::runScan (host, song, 44100.0, settings, releaseOnWorking);

        std::vector<Status> changes;
        for (const auto& change : report.changes)
            changes.push_back ({ change.code, change.text });

        const std::vector<Status> expected { { 1, "Scan armed. Start playback in your DAW." },
                                             { 2, "Capturing audio. Stop playback or press STOP CAPTURE to finish." },
                                             { 5, "Analyzing audio and building MIDI." },
                                             c.last };
        // The plug-in's own job on two seconds of audio may end within the tick that handed it
        // over, so its status 5 can pass unseen.
        if (! c.stubStages && changes.size() == 3)
            changes.insert (changes.begin() + 2, expected[2]);
        EXPECT_EQ (changes, expected);
        EXPECT_FALSE (report.timedOut);
        EXPECT_EQ (report.framesPlayed, 88200);
        EXPECT_EQ (report.mismatches, 0);
        EXPECT_EQ (report.final.captureSeconds, 2.0);
    }
}

TEST (HostScan, TheWorkerAnalysesWhatWasPlayed)
{
    // 32 bars at 120 BPM: a quiet intro (bars 0-3), a louder verse (4-11), a break with the
    // pad alone (12-15), a build (16-19), a loud drop (20-27) and an outro (28-31).
    constexpr double rate = 22050.0;
    const auto song = tambrelo::host::makeDemoSong (rate, 120.0);
    ASSERT_EQ (song.getNumSamples(), 64 * 22050);

    const tambrelo::host::AnalysisWatch watch;
    tambrelo::host::HostStandIn host (watch.createPlugin());
    tambrelo::host::ScanSettings settings;
    settings.speed = 16.0;
    settings.workTimeoutMs = 60000;
    const auto report = tambrelo::host::runScan (host, song, rate, settings);

    EXPECT_EQ (report.final.statusText, "MIDI ready. Drag or save MIDI.");
    EXPECT_EQ (report.mismatches, 0);
    const auto analysis = watch.lastAnalysis();
    ASSERT_NE (analysis, nullptr);

    const auto& d = analysis->data();
    EXPECT_EQ (d.pcm.frames, uint64_t (song.getNumSamples()));
    EXPECT_EQ (d.pcm.sampleRate, 22050u);
    EXPECT_EQ (d.input.milliBpm, 120'000u);
    EXPECT_EQ (d.timing.tempo, 120.0);
    EXPECT_EQ (d.timing.observationPolicy, 3) << "positions from the host block at the first stored sample";
    EXPECT_EQ (d.analysis.totalBars, 32);
    EXPECT_FALSE (d.analysis.usedFallbackStructure);

    // The loudest section lies in the drop; the quietest starts in the intro or the break
    // (the build that follows the break starts quiet too).
    const auto& sections = d.plan.sections;
    ASSERT_FALSE (sections.empty());
    EXPECT_EQ (sections.front().start, 0);
    EXPECT_EQ (sections.back().end, 32);
    const auto byIntensity = [] (const auto& a, const auto& b) { return a.intensity < b.intensity; };
    const auto loudest = *std::max_element (sections.begin(), sections.end(), byIntensity);
    const auto quietest = *std::min_element (sections.begin(), sections.end(), byIntensity);
    EXPECT_TRUE (loudest.start >= 20 && loudest.end <= 28) << loudest.start << "-" << loudest.end;
    EXPECT_TRUE (quietest.start < 4 || (quietest.start >= 12 && quietest.start < 16))
        << quietest.start << "-" << quietest.end;

    const auto lines = tambrelo::host::describeAnalysis (*analysis);
    EXPECT_TRUE (lines[0].startsWith ("Analysis: 32 bars of 4/4 at 120.000 BPM")) << lines[0];
    EXPECT_TRUE (lines.contains ("Musical end: 128.000 quarter notes (32.00 bars)")) << lines.joinIntoString ("\n");
}

TEST_F (HostScanFiles, APublishedScanAndItsRegenerationAreCollectedIntoTheOutputFolder)
{
    // The real analysis and writers with the fixture performance.
    const tambrelo::test::FixtureStages fixture;
    tambrelo::host::HostStandIn host (ProcessorTestAccess::makeProcessor (fixture.stages()));
    const auto song = tambrelo::host::makeTestSignal (2, 88200, 44100.0, 5);

    tambrelo::host::ScanSettings settings;
    settings.style = "soulfunk";
    settings.controls = {1.0f, 2.0f, 3.0f, 4.0f, 6.0f, 7.0f};
    settings.workTimeoutMs = 30000;
    const auto scan = tambrelo::host::runScan (host, song, 44100.0, settings);
    ASSERT_EQ (scan.final.statusCode, 6) << scan.final.statusText;
    EXPECT_EQ (scan.final.statusText, "MIDI ready. Drag or save MIDI.");

    const auto out = root.getChildFile ("out");
    ASSERT_TRUE (out.createDirectory());
    const auto first = tambrelo::host::collectResult (scan.final, out, "tambrelo-live");

    juce::StringArray names;
    for (const auto& file : first.files)
        names.add (file.getFileName());
    EXPECT_EQ (names, juce::StringArray ({"tambrelo-live.mid", "tambrelo-live.plan.json",
                                          "tambrelo-live.performance.csv", "tambrelo-live.diagnostics.csv",
                                          "tambrelo-live.expected.csv", "tambrelo-live.analysis.json"}));
    for (const auto& file : first.files)
        EXPECT_GT (file.getSize(), 0) << file.getFileName();
    EXPECT_EQ (first.notes, tambrelo::test::fixtureNotes);

    const auto lines = tambrelo::host::describeResult (first);
    EXPECT_EQ (lines[0], "Sections: intro > verse > break > verse > drop");
    EXPECT_EQ (lines[1], "Fills: 1");
    EXPECT_EQ (lines[2], "Notes: " + juce::String (tambrelo::test::fixtureNotes));
    EXPECT_EQ (lines[3], "Wrote " + out.getChildFile ("tambrelo-live.mid").getFullPathName());

    // REGENERATE MIDI: the next variant of the same capture, in the style and with the
    // controls the settings give.
    const auto again = tambrelo::host::runRegeneration (host, settings);
    ASSERT_EQ (again.final.statusCode, 6) << again.final.statusText;
    ASSERT_EQ (again.changes.size(), 2u);
    EXPECT_EQ (again.changes[0].text, "Generating a new MIDI variant from the last scan.");
    const auto second = tambrelo::host::collectResult (again.final, out, "tambrelo-live-variant-1");
    EXPECT_EQ (second.files.size(), 6);
    EXPECT_FALSE (second.files[0].hasIdenticalContentTo (first.files[0]));
    EXPECT_EQ (second.structure, first.structure);

    const auto performed = fixture.performed();
    ASSERT_EQ (performed.size(), 2u);
    EXPECT_EQ (performed[1].variant, 1u);
    EXPECT_EQ (performed[1].style, 1);

    // The copies outlive the processor's own files.
    host.processor().releaseResources();
    EXPECT_TRUE (first.files[0].existsAsFile());
}
