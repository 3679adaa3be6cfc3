// The window's refresh over its ticks: scan caption, lamp, enablement, drop target and
// flow lines by status; the help line by point, status and response flags; the
// last-generated texts; the blink after a regeneration; the display-scale line.

#include "EditorWindow.h"
#include "PaintedImage.h"
#include "support/PumpFixtures.h"

#include <condition_variable>
#include <mutex>

namespace
{
/** Holds the worker's job at its analysis checkpoint until opened. */
struct Gate
{
    // Guards open; the worker's callback waits on it and release sets it, so both sides take this
    // lock.
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;

    // Builds the progress callback handed to the processor. The lambda holds its own copy of the
    // shared pointer, so the Gate lives as long as any callback that can still block on it.
    static quellmarks::beta::LiveBetaWorker::ProgressCallback at (std::shared_ptr<Gate> gate, const char* stage)
    {
        return [gate, stage] (const char* reached)
        {
            // Every other stage name passes straight through, so only the named checkpoint holds
            // the job.
            if (juce::String (reached) != stage)
                return;
            std::unique_lock lock (gate->mutex);
            // The predicate makes a release that came before the wait return at once, and it also
            // covers spurious wakeups. The 30-second bound means a gate that is never opened
            // delays the job rather than hanging it for good.
            gate->changed.wait_for (lock, std::chrono::seconds (30), [&] { return gate->open; });
        };
    }

    // Sets open under the same lock the waiter uses, so a waiter cannot test open and then miss
    // the notify; notify_all wakes every callback blocked on this gate.
    void release()
    {
        const std::lock_guard lock (mutex);
        open = true;
        changed.notify_all();
    }
};

// Each case opens a fresh window over a preset status and records the lamp at construction and at
// seven ticks. The caption, the enablement, the drop target, the flow line and the arrangement
// panel are checked after the last tick.
TEST (EditorStatus, CaptionLampEnablementAndFlowLinesFollowTheStatusTickByTick)
{
    const struct
    {
        const char* what;
        int32_t status;
        const char* message;
        bool withFiles; // a kept result with its files (MIDI ready at 6)
        const char* caption;
        // For example "BBBDDDBB" reads B at construction and ticks 1 to 2, D at ticks 3 to 5, and
        // B again at 6 to 7. Capturing stays B at every step.
        const char* lamps; // construction, then ticks 1 to 7
        bool styleEnabled;
        // Two rows share status 6: only the row with a kept result and its files counts as ready.
        // The other shows MIDI READY yet leaves regenerate, save, the drop target and the panel
        // off.
        bool ready;
        const char* flowLine;
    } cases[] = {
        {"idle", 0, "", false, "SCAN AUDIO", "AAAAAAAA", true, false, "READY TO SCAN"},
        {"armed", 1, "Scan armed. Start playback in your DAW.", false, "CANCEL SCAN", "BBBDDDBB", false, false,
         "SCAN ARMED"},
        {"capturing", 2, "", false, "STOP CAPTURE", "BBBBBBBB", false, false, "REC 0:00/5:00"},
        {"3 as generating", 3, "", false, "CANCEL", "BBBDDDBB", false, false, "ANALYZING / GENERATING"},
        {"4 as generating", 4, "", false, "CANCEL", "BBBDDDBB", false, false, "ANALYZING / GENERATING"},
        {"generating", 5, "Analyzing audio and building MIDI.", true, "CANCEL", "BBBDDDBB", false, false,
         "ANALYZING / GENERATING"},
        {"6 without its files", 6, "", false, "SCAN AUDIO", "AAAAAAAA", true, false, "MIDI READY"},
        {"MIDI ready", 6, "MIDI ready. Drag or save MIDI.", true, "SCAN AUDIO", "AAAAAAAA", true, true, "MIDI READY"},
        {"error", 7, "Capture was too short. Scan again.", true, "SCAN AUDIO", "AAAAAAAA", true, false, "ERROR"},
        {"8 as idle", 8, "", false, "SCAN AUDIO", "AAAAAAAA", true, false, "READY TO SCAN"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Window w;
        // The result is published first and the status set after it, so the case's status is the
        // last one set before the window opens.
        if (c.withFiles)
            publishKept (w.processor);
        w.processor.setStatus (c.status, c.message);

        // The first frame already shows the status.
        w.open();
        EXPECT_EQ (w.scanCaption(), c.caption);
        juce::String lamps = juce::String::charToString (w.lamp());
        for (int tick = 1; tick <= 7; ++tick)
        {
            w.tick();
            lamps << juce::String::charToString (w.lamp());
            EXPECT_EQ (w.scanCaption(), c.caption) << tick;
        }
        EXPECT_EQ (lamps, c.lamps);

        // The scan button is enabled at every status; only its caption changes.
        EXPECT_TRUE (w.child ("scanButton").isEnabled());
        EXPECT_EQ (w.child ("styleBox").isEnabled(), c.styleEnabled);
        EXPECT_EQ (w.child ("regenerateButton").isEnabled(), c.ready);
        EXPECT_EQ (w.child ("saveButton").isEnabled(), c.ready);
        // 'A' is the active drop target and '-' means no file. Only a ready case offers one.
        EXPECT_EQ (w.dropTarget(), c.ready ? 'A' : '-');

        const auto lines = w.flowLines();
        EXPECT_EQ (lines[0], c.flowLine);
        if (c.status == 7)
        {
            EXPECT_EQ (lines[1], "CAPTURE WAS TOO SHORT. SCAN AGAIN.");
        }

        // The arrangement panel shows the kept summary only while MIDI is ready.
        auto& spectrogram = w.child<SpectrogramView> ("spectrogramView");
        EXPECT_EQ (spectrogram.showsArrangementPanel(), c.ready);
        if (c.ready)
        {
            paintedImage (spectrogram);
            EXPECT_TRUE (spectrogram.shownSignature().contains ("intro > verse > drop"));
        }
    }
}

TEST (EditorStatus, HelpTextFollowsThePointTheLastStatusAndTheResponseFlags)
{
    Window w;
    auto& editor = w.open();

    const std::pair<const char*, const char*> fixedTexts[] = {
        {"settingsButton", "OPEN TAMBRELO SETTINGS."},
        {"midiDragTarget", "DRAG MIDI INTO A DAW TRACK WITH A DRUM INSTRUMENT."},
        {"saveButton", "SAVE MIDI TO A FILE IF DRAG-AND-DROP DOES NOT WORK IN YOUR DAW."},
        {"regenerateButton", "CREATE A NEW MIDI VARIANT FROM THE LAST SCAN AND CURRENT SETTINGS."},
        {"presetButtonA", "RECALL DRUM BEHAVIOR PRESET A."},
        {"presetButtonB", "RECALL DRUM BEHAVIOR PRESET B."},
        {"presetButtonC", "RECALL DRUM BEHAVIOR PRESET C."},
        {"savePresetButton", "SAVE CURRENT DRUM BEHAVIOR TO THE SELECTED PRESET."},
        {"styleBox", "CHOOSE THE DRUM FEEL. THE MIDI STILL FOLLOWS YOUR SONG."},
        {"spectrogramView", "CAPTURED AUDIO APPEARS HERE AS FREQUENCY OVER TIME."},
        {"spiderChartView", "LIVE VIEW OF HOW THE DRUM BEHAVIOR SETTINGS ARE BALANCED."},
        {"flowStateView", "SHOWS CAPTURE STATUS, ANALYSIS PROGRESS AND MIDI-READY INSTRUCTIONS."},
        // A new instance: every knob's current response is in use.
        {"spaceKnob", "SPACE: Sparser leaves more room; Fuller keeps more groove. 0 is the default."},
        {"fillsCaption", "FILLS: Off removes fills; More uses more eligible fills. RISE shapes where fills can occur."},
    };
    // Probes each component at its centre, so overlapping edges cannot pick a neighbour's text.
    for (const auto& [id, text] : fixedTexts)
        EXPECT_EQ (editor.helpTextAt (w.centreOf (id)), text) << id;

    // Bounds only, left and top inside, right and bottom outside.
    const auto save = w.child ("saveButton").getBounds();
    // getRight and getBottom lie one past the last pixel. So the right and bottom probes fall just
    // outside the button and must read empty.
    EXPECT_NE (editor.helpTextAt (save.getTopLeft()), "");
    EXPECT_EQ (editor.helpTextAt ({save.getRight(), save.getY()}), "");
    EXPECT_EQ (editor.helpTextAt ({save.getX(), save.getBottom()}), "");
    EXPECT_EQ (editor.helpTextAt ({5, 5}), "");
    // The hidden settings panel covers the window but has no text of its own.
    EXPECT_EQ (editor.helpTextAt ({450, 80}), "");

    // The scan button's text follows the status the last refresh saw.
    const std::pair<int32_t, const char*> byStatus[] = {
        {0, "ARM A NEW SCAN, THEN START PLAYBACK IN YOUR DAW."},
        {1, "CANCEL THE ARMED SCAN."},
        {2, "STOP CAPTURE AND GENERATE MIDI."},
        {3, "ARM A NEW SCAN, THEN START PLAYBACK IN YOUR DAW."},
        {5, "CANCEL MIDI GENERATION."},
        {6, "ARM A NEW SCAN, THEN START PLAYBACK IN YOUR DAW."},
        {7, "ARM A NEW SCAN, THEN START PLAYBACK IN YOUR DAW."},
    };
    // The window opened at status 0, so the first probe before any tick expects status 0's text.
    juce::String previous = byStatus[0].second;
    for (const auto& [status, text] : byStatus)
    {
        // One refresh behind the status.
        w.processor.setStatus (status, {});
        // Before the tick the button still reads the previous status's text. Status 3 reads like 0
        // here, although the first test captions it CANCEL.
        EXPECT_EQ (editor.helpTextAt (w.centreOf ("scanButton")), previous) << status;
        w.tick();
        EXPECT_EQ (editor.helpTextAt (w.centreOf ("scanButton")), text) << status;
        previous = text;
    }
}

// A project saved before the current responses: every knob's text says so, and its end
// captions read "Low" and "High", until the user moves it.
TEST (EditorStatus, AnOlderProjectShowsTheEarlierResponsesUntilAKnobMoves)
{
    // A project from before the current responses, with every control stored at "5".
    const auto state = olderProject (allControlsAt ("5"));
    Window w (&state);
    auto& editor = w.open();
    // Joins the knob's two end-caption properties with a space, for example "Low High".
    const auto captions = [&] (const char* id)
    {
        const auto& p = w.knob (id).getProperties();
        return p["liveMinimumLabel"].toString() + " " + p["liveMaximumLabel"].toString();
    };

    const struct
    {
        const char* knob;
        const char* caption;
        const char* earlierText;
        const char* endCaptions;
        const char* currentCaptions;
    } knobs[] = {
        {"spaceKnob", "spaceCaption", "SPACE: EARLIER RESPONSE RETAINED. MOVE THE KNOB TO UPDATE IT.", "Low High",
         "Sparser Fuller"},
        {"riseKnob", "riseCaption", "RISE: EARLIER RESPONSE RETAINED. MOVE THE KNOB TO UPDATE IT.", "Low High",
         "Subtle Active"},
        {"impactKnob", "impactCaption", "IMPACT: EARLIER RESPONSE RETAINED. MOVE THE KNOB TO UPDATE IT.", "Low High",
         "Soft Hard"},
        {"fillStyleKnob", "fillStyleCaption", "FILL STYLE: MOVE THIS KNOB TO ENABLE IT IN THIS PROJECT.", "Snare Kit",
         "Snare Kit"},
        {"timingKnob", "timingCaption", "TIMING: MOVE THIS KNOB TO ENABLE IT IN THIS PROJECT.", "Tight Loose",
         "Tight Loose"},
        {"fillsKnob", "fillsCaption", "FILLS: MOVE THIS KNOB TO ENABLE THE NEW FILL AMOUNT AND OFF.", "Low High",
         "Off More"},
    };
    for (const auto& k : knobs)
    {
        SCOPED_TRACE (k.knob);
        EXPECT_EQ (editor.helpTextAt (w.centreOf (k.knob)), k.earlierText);
        EXPECT_EQ (editor.helpTextAt (w.centreOf (k.caption)), k.earlierText);
        EXPECT_EQ (captions (k.knob), k.endCaptions);
    }

    // Each knob switches its own text and captions at the next refresh.
    for (size_t moved = 0; moved < std::size (knobs); ++moved)
    {
        // A synchronous notification makes the move visible to the next tick. The value 6.0
        // differs from the stored 5, so the knob counts as moved.
        w.knob (knobs[moved].knob).setValue (6.0, juce::sendNotificationSync);
        w.tick();
        for (size_t k = 0; k < std::size (knobs); ++k)
        {
            SCOPED_TRACE (juce::String (knobs[moved].knob) + " moved, " + knobs[k].knob);
            // Knobs are moved in table order, so every knob up to and including the one just moved
            // has switched to its current response.
            const bool current = k <= moved;
            EXPECT_EQ (editor.helpTextAt (w.centreOf (knobs[k].knob)),
                       current ? w.knob (knobs[k].knob).getTooltip() : juce::String (knobs[k].earlierText));
            EXPECT_EQ (captions (knobs[k].knob), current ? knobs[k].currentCaptions : knobs[k].endCaptions);
        }
    }
    // Moving the fills knob also sets the property that enables the new fill amount.
    EXPECT_TRUE ((bool)w.knob ("fillsKnob").getProperties()["liveFillsActive"]);
}

// The help line itself reads the real mouse: the X server's pointer.
TEST (EditorStatus, HelpLineShowsTheTextUnderTheMouseOrTheHint)
{
    // setMousePosition moves the real pointer, which needs a display.
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr) << "needs an X display";
    Window w;
    auto& editor = w.open();
    // Puts the editor at a known place on screen. The 900 by 500 window then contains (5, 5) but
    // not (1000, 700).
    editor.setTopLeftPosition (0, 0);
    auto& help = w.child<juce::Label> ("helpLabel");

    const auto moveMouseTo = [&] (juce::Point<int> p)
    {
        juce::Desktop::setMousePosition (editor.localPointToGlobal (p));
        // The help label reads the pointer only on a refresh, so each move is followed by a tick.
        w.tick();
    };
    moveMouseTo (w.centreOf ("scanButton"));
    EXPECT_EQ (help.getText(), "ARM A NEW SCAN, THEN START PLAYBACK IN YOUR DAW.");
    moveMouseTo (w.centreOf ("saveButton"));
    EXPECT_EQ (help.getText(), "SAVE MIDI TO A FILE IF DRAG-AND-DROP DOES NOT WORK IN YOUR DAW.");
    moveMouseTo ({5, 5});
    // Inside the window but over no component, the line shows this general instruction. Outside
    // the window it falls back to Editor::hintText.
    EXPECT_EQ (help.getText(), "SCAN AUDIO, PLAY YOUR SONG, THEN DRAG OR SAVE MIDI.");
    moveMouseTo ({1000, 700});
    EXPECT_EQ (help.getText(), Editor::hintText);
}

TEST (EditorStatus, LastGeneratedTextsFromTheResultDetails)
{
    // Without result details both texts are empty.
    EXPECT_EQ (Editor::lastGeneratedTexts (std::nullopt).feel, "");
    EXPECT_EQ (Editor::lastGeneratedTexts (std::nullopt).controls, "");

    // Each value v shows as (v − 5) × 2. For example 2.0 gives SPACE -6, 8.5 gives RISE +7 and 7.0
    // gives FILLS +4.
    const quellmarks::live::ControlValues controls{2.0f, 8.5f, 5.0f, 0.0f, 10.0f, 7.0f};
    const struct
    {
        const char* style;
        // By the cases, bit 0 adds TIMING and FILLS and bit 1 adds FILL STYLE on a second line. So
        // mask 3 shows all three and mask 0 shows only the first line.
        uint8_t mask;
        bool fillsPolicyOne;
        // With fillsOff the FILLS entry reads "Off" in place of its number.
        bool fillsOff;
        const char* feel;
        const char* controls;
    } cases[] = {
        {"rockpop", 0, false, false, "Rock/Pop", "SPACE -6 / RISE +7 / IMPACT 0"},
        {"soulfunk", 3, true, false, "Soul/Funk",
         "SPACE -6 / RISE +7 / IMPACT 0\nFILL STYLE -10 / TIMING +10 / FILLS +4"},
        {"soulfunk", 1, true, true, "Soul/Funk", "SPACE -6 / RISE +7 / IMPACT 0\nTIMING +10 / FILLS Off"},
        {"edm", 2, false, false, "CHOOSE A STYLE", "SPACE -6 / RISE +7 / IMPACT 0\nFILL STYLE -10"},
    };
    for (const auto& c : cases)
    {
        LastGenerationInfo info;
        info.controls = controls;
        // A style word other than rockpop or soulfunk yields the feel text "CHOOSE A STYLE" while
        // the controls still show.
        info.styleWord = c.style;
        info.controlMask = c.mask;
        info.fillsPolicyOne = c.fillsPolicyOne;
        info.fillsOff = c.fillsOff;
        const auto texts = Editor::lastGeneratedTexts (info);
        EXPECT_EQ (texts.feel, c.feel) << c.controls;
        EXPECT_EQ (texts.controls, c.controls);
    }
}

// After REGENERATE MIDI the drop target shows no file while generating, then blinks
// inactive and active for 4 ticks each once the new file is ready, then stays active.
TEST (EditorStatus, DropTargetBlinksOnceARegeneratedFileIsReady)
{
    const auto gate = std::make_shared<Gate>();
    pump_test::StubStages stubs;
    // The gate at "analysis" holds the regeneration's job, so the window can be ticked while the
    // status stays 5.
    auto processor = ProcessorTestAccess::makeProcessor (stubs.stages(), Gate::at (gate, "analysis"));
    // Declared after the processor, so it is destroyed first and opens the gate before the
    // processor goes. It also does so when an ASSERT leaves the test early, so the worker is not
    // left waiting.
    const struct Opener
    {
        ~Opener() { gate->release(); }
        std::shared_ptr<Gate> gate;
    } opener{gate};
    Window w (*processor);
    publishKept (*processor);
    w.open();
    w.tick();
    ASSERT_EQ (w.dropTarget(), 'A');
    // Kept so the test can check later that the second publish produced a different file.
    const auto first = ProcessorTestAccess::midiFile (*processor);

    w.child<juce::ComboBox> ("styleBox").setSelectedId (Editor::soulFunkId, juce::sendNotificationSync);
    w.click ("regenerateButton");
    EXPECT_EQ (processor->getStatusCode(), 5);
    EXPECT_EQ (processor->getSelectedStyle(), "soulfunk");
    EXPECT_EQ (processor->getEngineMode(), 1);
    juce::String shown;
    // While the job is held the drop target shows no file on every tick.
    for (int i = 0; i < 5; ++i)
    {
        w.tick();
        shown << juce::String::charToString (w.dropTarget());
    }
    EXPECT_EQ (shown, "-----");
    EXPECT_FALSE (w.child ("regenerateButton").isEnabled());

    // The worker's answer, as publishing keeps it.
    publishKept (*processor, smallMidiFile (38));
    // Publishing here stands in for the held worker's answer; the new file must differ from the
    // first.
    ASSERT_NE (ProcessorTestAccess::midiFile (*processor), first);
    shown.clear();
    for (int i = 0; i < 34; ++i)
    {
        w.tick();
        shown << juce::String::charToString (w.dropTarget());
    }
    // The tick that sees the new file starts inactive. The first inactive run lasts 3 ticks, then
    // 4-tick runs alternate up to tick 19, and the target stays active for the remaining 15.
    EXPECT_EQ (shown, "IIIAAAAIIIIAAAAIIIIAAAAAAAAAAAAAAA");
    EXPECT_TRUE (w.child ("regenerateButton").isEnabled());
}

// Both cases end at status 7. The drop target then shows no file and does not blink, and
// regenerate and save stay disabled.
TEST (EditorStatus, NoBlinkAfterAFailedOrRefusedRegeneration)
{
    const struct
    {
        const char* what;
        int styleId;
        const char* message;
    } cases[] = {
        {"the worker fails", Editor::rockPopId, "performed variant 1 in style 0"},
        {"no style chosen", 0, "Choose Rock/Pop or Soul/Funk."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        pump_test::StubStages stubs;
        stubs.log->analysisFails = false;
        auto processor = ProcessorTestAccess::makeProcessor (stubs.stages());
        Window w (*processor);
        publishKept (*processor);
        w.open();
        w.child<juce::ComboBox> ("styleBox").setSelectedId (c.styleId, juce::sendNotificationSync);
        w.click ("regenerateButton");

        juce::String shown;
        // Polls for up to about one second (200 × 5 ms) for the failure to reach status 7. The
        // refused case is already at 7, so its loop exits at once.
        for (int i = 0; i < 200 && processor->getStatusCode() != 7; ++i)
        {
            juce::Thread::sleep (5);
            w.tick();
        }
        for (int i = 0; i < 30; ++i)
        {
            w.tick();
            shown << juce::String::charToString (w.dropTarget());
        }
        EXPECT_EQ (processor->getUiSnapshot().statusText, c.message);
        EXPECT_EQ (shown, juce::String::repeatedString ("-", 30));
        EXPECT_FALSE (w.child ("regenerateButton").isEnabled());
        EXPECT_FALSE (w.child ("saveButton").isEnabled());
        // Only a new scan leads on from here.
        EXPECT_EQ (w.scanCaption(), "SCAN AUDIO");
    }
}

// Collects every logged line so the test can count the display-scale messages.
class CapturingLogger : public juce::Logger
{
public:
    void logMessage (const juce::String& message) override { lines.add (message); }
    juce::StringArray lines;
};

TEST (EditorStatus, LogsTheDisplayScaleOncePerWindow)
{
    CapturingLogger logger;
    // Reset to nullptr below, before the logger on the stack goes out of scope.
    juce::Logger::setCurrentLogger (&logger);
    {
        Window w;
        auto& editor = w.open();
        // Resizing and laying out the first window again must not log a second line for it.
        editor.setSize (900, 500);
        editor.resized();
        Window second;
        second.open();
    }
    juce::Logger::setCurrentLogger (nullptr);
    const auto expected = juce::String ("Quellmarks UI DPI: displayScale=1.000, desktopScale=1.000, editor=900x500");
    // One identical line per window: two windows give exactly two lines.
    EXPECT_EQ (logger.lines, juce::StringArray (expected, expected));
}
} // namespace
