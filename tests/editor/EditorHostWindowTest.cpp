// The window opened and closed on the X display the way a host does it, over the
// plug-in as the framework's factory makes it, while a scan runs through the host
// stand-in: armed, capturing and generating.

#include "HostScan.h"
#include "SyntheticMouseEvent.h"
#include "support/PumpFixtures.h"

#include "../../editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using Processor = QuellmarksVornaskAudioProcessor;

/** A host's plug-in window: the editor the processor hands out, in a desktop window of
    the host's, shown long enough for its timer and a paint, then closed: the window goes,
    the host tells the processor and deletes the editor. */
void openAndClose (Processor& processor, bool openSettings)
{
    auto* editor = processor.createEditorIfNeeded();
    ASSERT_NE (editor, nullptr);
    ASSERT_EQ (dynamic_cast<QuellmarksVornaskAudioProcessorEditor*> (editor), editor);
    {
        juce::DocumentWindow window ("Tambrelo Live", juce::Colours::black, 0);
        window.setUsingNativeTitleBar (true);
        window.setContentNonOwned (editor, true);
        window.setVisible (true);
        tambrelo::host::HostStandIn::pumpMessages (40);
        EXPECT_TRUE (editor->isShowing());
        EXPECT_NE (editor->getPeer(), nullptr);
        EXPECT_EQ (editor->getBounds().getWidth(), 900);
        EXPECT_EQ (editor->getBounds().getHeight(), 500);
        if (openSettings)
        {
            // The panel comes to the front and takes the keyboard focus.
            auto* cog = editor->findChildWithID ("settingsButton");
            ASSERT_NE (cog, nullptr);
            const juce::Point<float> centre (9.0f, 8.0f);
            cog->mouseDown (tambrelo::host::syntheticMouseEvent (*cog, centre, centre, true, false));
            cog->mouseUp (tambrelo::host::syntheticMouseEvent (*cog, centre, centre, false, false));
            EXPECT_TRUE (editor->findChildWithID ("settingsPanel")->isVisible());
            tambrelo::host::HostStandIn::pumpMessages (20);
        }
        window.clearContentComponent();
    }
    processor.editorBeingDeleted (editor);
    delete editor;
}

TEST (EditorInHostWindow, OpensAndClosesTwentyTimesWhileAScanRuns)
{
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr) << "needs an X display";

    const struct
    {
        const char* name;
        bool stubStages;
        std::map<int32_t, int> cyclesAtStatus; // how often the window opens when the scan reaches it
    } cases[] = {
        // The plug-in's own job may end within the tick that handed it over, so its
        // generating status can pass unseen.
        {"the plug-in as built", false, {{1, 10}, {2, 10}}},
        {"a job held while generating", true, {{1, 5}, {2, 5}, {5, 10}}},
    };

    const auto song = tambrelo::host::makeTestSignal (2, 88200, 44100.0, 5);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        pump_test::StubStages stubs;
        stubs.log->holdAnalysis = true;
        tambrelo::host::HostStandIn host (c.stubStages ? ProcessorTestAccess::makeProcessor (stubs.stages())
                                                       : tambrelo::host::HostStandIn::createPlugin());
        auto& processor = dynamic_cast<Processor&> (host.processor());

        // Before the scan too: what the host does on loading a project.
        openAndClose (processor, false);

        int cycles = 0;
        const auto atChange = [&] (const tambrelo::host::StatusChange& change)
        {
            const auto planned = c.cyclesAtStatus.find (change.code);
            if (planned != c.cyclesAtStatus.end())
                for (int i = 0; i < planned->second; ++i, ++cycles)
                    openAndClose (processor, i % 2 == 1);
            if (change.code == 5)
                stubs.release();
        };

        tambrelo::host::ScanSettings settings;
        settings.workTimeoutMs = 120000;
        const auto report = tambrelo::host::runScan (host, song, 44100.0, settings, atChange);

        EXPECT_EQ (cycles, 20);
        EXPECT_FALSE (report.timedOut);
        EXPECT_EQ (report.mismatches, 0);
        EXPECT_TRUE (report.final.statusCode == 6 || report.final.statusCode == 7) << report.final.statusCode;
        EXPECT_EQ (processor.getActiveEditor(), nullptr);

        // And once more after it, over the finished scan.
        openAndClose (processor, true);
    }
}
} // namespace
