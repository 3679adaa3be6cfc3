// The host stand-in drives the real plug-in: audio passes through, state round-trips.

#include "HostStandIn.h"

#include <gtest/gtest.h>

using tambrelo::host::HostStandIn;

// Each case builds a fresh plug-in and checks that one second of 44.1 kHz stereo passes through it
// with no mismatching sample, under that case's transport, side-chain and offline settings.
TEST (HostStandIn, AudioPassesThroughUnchanged)
{
    struct Case
    {
        const char* name;
        bool sidechain;
        bool hasPosition;
        bool playing;
        bool offline;
    };

    const Case cases[] {
        { "playing", false, true, true, false },
        { "stopped", false, true, false, false },
        { "no position", false, false, false, false },
        { "side chain on", true, true, true, false },
        { "offline render", false, true, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HostStandIn host (HostStandIn::createPlugin());
        ASSERT_TRUE (host.setSidechainEnabled (c.sidechain));
        host.setOffline (c.offline);
        host.prepare (44100.0, 4096);
        host.transport().hasPosition = c.hasPosition;
        host.transport().playing = c.playing;

        const auto signal = tambrelo::host::makeTestSignal (2, 44100, 44100.0, 11);
        const auto report = tambrelo::host::runPassThrough (host, signal, { 4096, 1, 0, 513, 2048, 31 });
        EXPECT_EQ (report.frames, 44100);
        EXPECT_EQ (report.mismatches, 0);
        HostStandIn::pumpMessages (20);
    }
}

TEST (HostStandIn, StateRestoresIntoANewInstance)
{
    HostStandIn first (HostStandIn::createPlugin());
    // Both instances are prepared alike, at 48 kHz with 512 samples, so only the restored state
    // can make them differ.
    first.prepare (48000.0, 512);
    const auto saved = first.saveState();
    ASSERT_GT (saved.getSize(), 9u);

    HostStandIn second (HostStandIn::createPlugin());
    second.prepare (48000.0, 512);
    second.restoreState (saved);
    // A second instance given the first one's state saves exactly the same bytes, so the round
    // trip neither loses nor adds anything.
    EXPECT_EQ (second.saveState(), saved);
}
