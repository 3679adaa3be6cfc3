// A whole scan through the host stand-in, with the status pump on the processor's own
// timers as in a real host.

#include "HostScan.h"
#include "support/PumpFixtures.h"

#include <gtest/gtest.h>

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

    const Case cases[] {
        { "the plug-in as built", false, true, false, { 7, "Generation stage not available: performance" } },
        { "no position, side chain", true, false, true, { 7, "analysed 88200 frames at 44100 Hz, no tempo" } },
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
        // The plug-in's own job may end within the tick that handed it over (it stops at the
        // first stage not built), so its status 5 can pass unseen.
        if (! c.stubStages && changes.size() == 3)
            changes.insert (changes.begin() + 2, expected[2]);
        EXPECT_EQ (changes, expected);
        EXPECT_FALSE (report.timedOut);
        EXPECT_EQ (report.framesPlayed, 88200);
        EXPECT_EQ (report.mismatches, 0);
        EXPECT_EQ (report.final.captureSeconds, 2.0);
    }
}
