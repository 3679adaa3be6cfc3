// The window opened and closed on the X display the way a host does it, over the
// plug-in as the framework's factory makes it, while a scan runs through the host
// stand-in: armed, capturing and generating; and a whole scan worked from the window.

#include "DemoSong.h"
#include "EditorWindow.h"
#include "HostScan.h"
#include "SyntheticMouseEvent.h"
#include "support/PumpFixtures.h"

#include "../../editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <map>

namespace
{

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

/** Ticks the window until the status leaves 5, noting the drop target at each tick. */
juce::String tickWhileGenerating (Window& w)
{
    juce::String shown;
    const auto deadline = juce::Time::getMillisecondCounter() + 120000;
    while (w.processor.getStatusCode() == 5 && juce::Time::getMillisecondCounter() < deadline)
    {
        juce::Thread::sleep (5);
        w.tick();
        shown << juce::String::charToString (w.dropTarget());
    }
    return shown;
}

// SCAN AUDIO, the song, STOP CAPTURE, MIDI ready, then REGENERATE MIDI as Soul/Funk: the
// drop target shows no file while generating and blinks once the new file is there; a
// refused regeneration shows no file and no blink.
TEST (EditorInHostWindow, AScanToMidiReadyThenARegeneration)
{
    constexpr double rate = 8000.0;
    const auto song = tambrelo::host::makeDemoSong (rate, 120.0);
    tambrelo::host::HostStandIn host (tambrelo::host::HostStandIn::createPlugin());
    auto& processor = dynamic_cast<Processor&> (host.processor());
    host.prepare (rate, 512);
    host.transport().playing = false;

    Window w (processor);
    w.open();
    w.click ("scanButton");
    ASSERT_EQ (processor.getStatusCode(), 1);

    // The song, the window ticking along.
    host.transport().playing = true;
    juce::AudioBuffer<float> block (2, 512);
    for (int start = 0, n = 0; start + 512 <= song.getNumSamples(); start += 512, ++n)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, song, ch, start, 512);
        host.process (block);
        if (n % 4 == 0)
            w.tick();
        if (n == 400)
        {
            // A window opened now shows the capture at its first frame.
            ASSERT_EQ (processor.getStatusCode(), 2);
            EXPECT_EQ (w.scanCaption(), "STOP CAPTURE");
            Window late (processor);
            late.open();
            EXPECT_EQ (late.scanCaption(), "STOP CAPTURE");
            EXPECT_EQ (late.lamp(), 'B');
            const auto lines = late.flowLines();
            EXPECT_EQ (lines[0], "REC 0:26/5:00");
            EXPECT_EQ (lines[1], "CAPTURING AUDIO");
        }
    }
    w.click ("scanButton");
    w.tick();
    ASSERT_EQ (processor.getStatusCode(), 5);
    EXPECT_EQ (w.scanCaption(), "CANCEL");
    const auto whileScanning = tickWhileGenerating (w);
    const auto scanned = processor.getUiSnapshot();
    ASSERT_EQ (scanned.statusCode, 6) << scanned.statusText;
    EXPECT_EQ (whileScanning.removeCharacters ("-"), "A");

    w.tick();
    EXPECT_EQ (w.dropTarget(), 'A');
    EXPECT_TRUE (w.child ("regenerateButton").isEnabled());
    EXPECT_TRUE (w.child ("saveButton").isEnabled());
    EXPECT_EQ (w.flowLines()[0], "MIDI READY");
    auto& spectrogram = w.child<SpectrogramView> ("spectrogramView");
    EXPECT_TRUE (spectrogram.showsArrangementPanel());
    EXPECT_TRUE (spectrogram.showsLastGenerated());
    paintedImage (spectrogram);
    EXPECT_TRUE (spectrogram.shownSignature().contains ("|Rock/Pop|SPACE 0 / RISE 0 / IMPACT 0"))
        << spectrogram.shownSignature();

    w.child<juce::ComboBox> ("styleBox").setSelectedId (Editor::soulFunkId, juce::sendNotificationSync);
    w.click ("regenerateButton");
    ASSERT_EQ (processor.getStatusCode(), 5);
    EXPECT_EQ (w.dropTarget(), '-');
    const auto whileRegenerating = tickWhileGenerating (w);
    ASSERT_EQ (processor.getStatusCode(), 6) << processor.getUiSnapshot().statusText;
    // No file while generating; the tick that saw the new file started the blink.
    EXPECT_EQ (whileRegenerating.dropLastCharacters (1),
               juce::String::repeatedString ("-", whileRegenerating.length() - 1));
    juce::String blink = whileRegenerating.getLastCharacters (1);
    for (int i = 0; i < 29; ++i)
    {
        w.tick();
        blink << juce::String::charToString (w.dropTarget());
    }
    EXPECT_EQ (blink, "IIIAAAAIIIIAAAAIIIIAAAAAAAAAAA");
    paintedImage (spectrogram);
    EXPECT_TRUE (spectrogram.shownSignature().contains ("|Soul/Funk|")) << spectrogram.shownSignature();

    // A regeneration the processor refuses: no file, no blink, only a new scan leads on.
    w.child<juce::ComboBox> ("styleBox").setSelectedId (0, juce::sendNotificationSync);
    w.click ("regenerateButton");
    EXPECT_EQ (processor.getUiSnapshot().statusText, "Choose Rock/Pop or Soul/Funk.");
    juce::String refused;
    for (int i = 0; i < 30; ++i)
    {
        w.tick();
        refused << juce::String::charToString (w.dropTarget());
    }
    EXPECT_EQ (refused, juce::String::repeatedString ("-", 30));
    EXPECT_FALSE (w.child ("regenerateButton").isEnabled());
}
} // namespace
