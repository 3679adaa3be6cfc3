// The window's actions: the scan button by status, regeneration's settings, and the MIDI
// file taken out through the drag and the save dialog (both through hooks in place of
// the platform's).

#include "EditorWindow.h"
#include "PaintedImage.h"
#include "support/MidoDump.h"
#include "support/PrivateTempFolder.h"
#include "support/PumpFixtures.h"

namespace
{
TEST (EditorActions, ScanButtonArmsCancelsOrStopsByStatus)
{
    pump_test::StubStages stubs;
    stubs.log->holdAnalysis = true;
    pump_test::Scan scan (44100.0, stubs);
    auto& p = scan.processor;
    Window w (p);
    w.open();
    // 0 arms, 1 cancels.
    w.click ("scanButton");
    EXPECT_EQ (p.getStatusCode(), 1);
    EXPECT_EQ (w.scanCaption(), "CANCEL SCAN");
    EXPECT_EQ (p.getEngineMode(), 1);
    w.click ("scanButton");
    EXPECT_EQ (p.getStatusCode(), 0);
    EXPECT_EQ (w.scanCaption(), "SCAN AUDIO");

    // 2 asks for the stop and leaves the rest to the next tick: the pump hands the
    // capture to the worker.
    w.click ("scanButton");
    scan.play (3 * 4096);
    w.tick();
    ASSERT_EQ (p.getStatusCode(), 2);
    EXPECT_EQ (w.scanCaption(), "STOP CAPTURE");
    EXPECT_GT (p.getSpectrumSnapshot().columns, 0);
    w.click ("scanButton");
    EXPECT_EQ (p.getStatusCode(), 2);
    EXPECT_EQ (w.scanCaption(), "STOP CAPTURE");
    w.tick();
    EXPECT_EQ (p.getStatusCode(), 5);
    EXPECT_EQ (p.getUiSnapshot().statusText, "Analyzing audio and building MIDI.");
    EXPECT_EQ (w.scanCaption(), "CANCEL");
    ASSERT_TRUE (stubs.waitFor ([] (const pump_test::StageLog& log) { return log.analysesStarted == 1; }));

    // 5 cancels: the held job is abandoned and nothing comes of it.
    w.click ("scanButton");
    EXPECT_EQ (p.getStatusCode(), 0);
    EXPECT_EQ (w.scanCaption(), "SCAN AUDIO");
    EXPECT_EQ (p.getSpectrumSnapshot().columns, 0);
    stubs.release();
    ASSERT_TRUE (stubs.waitFor ([] (const pump_test::StageLog& log) { return log.analysesFinished == 1; }));
    w.tick (3);
    EXPECT_EQ (p.getStatusCode(), 0);

    // 7 and 6 arm again; arming drops the kept result with its files.
    p.setStatus (7, "Capture was too short. Scan again.");
    w.tick();
    w.click ("scanButton");
    EXPECT_EQ (p.getStatusCode(), 1);
    publishKept (p);
    const auto kept = ProcessorTestAccess::midiFile (p);
    w.tick();
    ASSERT_TRUE (w.child ("saveButton").isEnabled());
    w.click ("scanButton");
    EXPECT_EQ (p.getStatusCode(), 1);
    EXPECT_FALSE (ProcessorTestAccess::hasKeptResult (p));
    EXPECT_FALSE (kept.existsAsFile());
    EXPECT_FALSE (w.child<MidiDragTarget> ("midiDragTarget").hasFile());
    EXPECT_FALSE (w.child ("saveButton").isEnabled());
}

// With nothing chosen in the style box the arm is refused and nothing else changes in the
// processor; the window drops the arrangement panel.
TEST (EditorActions, ScanWithAnEmptyStyleBoxIsRefused)
{
    Window w;
    w.processor.prepareToPlay (44100.0, 512);
    publishKept (w.processor);
    w.open();
    w.tick();
    auto& spectrogram = w.child<SpectrogramView> ("spectrogramView");
    paintedImage (spectrogram);
    ASSERT_TRUE (spectrogram.showsArrangementPanel());
    ASSERT_TRUE (spectrogram.shownSignature().contains ("intro > verse > drop"));

    w.child<juce::ComboBox> ("styleBox").setSelectedId (0, juce::sendNotificationSync);
    w.click ("scanButton");
    const auto snapshot = w.processor.getUiSnapshot();
    EXPECT_EQ (snapshot.statusCode, 7);
    EXPECT_EQ (snapshot.statusText, "Choose Rock/Pop or Soul/Funk, then scan again.");
    EXPECT_TRUE (ProcessorTestAccess::hasKeptResult (w.processor));
    EXPECT_EQ (w.scanCaption(), "SCAN AUDIO");
    EXPECT_TRUE (w.child ("styleBox").isEnabled());
    EXPECT_FALSE (spectrogram.showsArrangementPanel());
}

TEST (EditorActions, SavedNamesEndInMid)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const std::pair<const char*, const char*> names[] = {
        {"take", "take.mid"},     {"take.txt", "take.mid"},       {"take.MID", "take.MID"},
        {"take.mid", "take.mid"}, {"my.take.wav", "my.take.mid"}, {"Tambrelo Live", "Tambrelo Live.mid"},
    };
    for (const auto& [typed, saved] : names)
        EXPECT_EQ (Editor::midiSaveTarget (folder.getChildFile (typed)), folder.getChildFile (saved)) << typed;
}

/** The temporary folder (drag copies, result files) and the home folder (Documents, the
    diagnostic log) of the test's own. */
class MidiOut : public PrivateTempAndHomeFolder
{
protected:
    juce::Array<juce::File> dragCopies() const
    {
        return Processor::getDragFolder().findChildFiles (juce::File::findFiles, false, "quellmarks_drag_*.mid");
    }
};

TEST_F (MidiOut, TheSaveDialogStartsInDocuments)
{
    EXPECT_EQ (Editor::proposedSaveFile(),
               root.getChildFile ("home").getChildFile ("Documents").getChildFile ("Tambrelo Live.mid"));
}

TEST_F (MidiOut, DragAndSaveHandOutCopiesAndTheSaveWritesTheBytesOfItsOwnCopy)
{
    const auto midi = smallMidiFile();
    Window w;
    publishKept (w.processor, midi);
    const auto working = ProcessorTestAccess::midiFile (w.processor);
    auto& editor = w.open();

    struct Drag
    {
        juce::StringArray files;
        bool canMove;
    };
    std::vector<Drag> drags;
    std::vector<int> dialogFlags;
    std::function<void (const juce::File&)> chosen;
    editor.setPlatformActions ({[&] (const juce::StringArray& files, bool canMove) {
                                    drags.push_back ({files, canMove});
                                },
                                [&] (juce::FileChooser&, int flags, std::function<void (const juce::File&)> callback)
                                {
                                    dialogFlags.push_back (flags);
                                    chosen = std::move (callback);
                                }});
    w.tick();
    ASSERT_TRUE (w.child ("saveButton").isEnabled());

    // Two saves: each makes a fresh copy, and only the last one remains.
    w.click ("saveButton");
    const auto firstCopies = dragCopies();
    ASSERT_EQ (firstCopies.size(), 1);
    w.click ("saveButton");
    ASSERT_EQ (dialogFlags.size(), 2u);
    EXPECT_EQ (dialogFlags[1], juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                                   juce::FileBrowserComponent::warnAboutOverwriting);
    EXPECT_EQ (dragCopies().size(), 1);
    ASSERT_TRUE (chosen != nullptr);

    // A drag while the dialog is open replaces that copy with one of its own.
    SyntheticMouse mouse (w.child ("midiDragTarget"));
    mouse.down ({10.0f, 10.0f});
    mouse.drag ({20.0f, 20.0f});
    mouse.up ({20.0f, 20.0f});
    ASSERT_EQ (drags.size(), 1u);
    ASSERT_EQ (drags[0].files.size(), 1);
    const juce::File dragged (drags[0].files[0]);
    EXPECT_FALSE (drags[0].canMove);
    EXPECT_TRUE (dragged.existsAsFile());
    EXPECT_NE (dragged, working);
    EXPECT_EQ (dragged.getParentDirectory(), Processor::getDragFolder());
    EXPECT_EQ (dragCopies(), juce::Array<juce::File> (dragged));

    // So does a reset, which deletes every copy; the save still has its bytes.
    w.processor.resetLiveState();
    EXPECT_TRUE (dragCopies().isEmpty());

    const auto out = root.getChildFile ("out");
    ASSERT_TRUE (out.createDirectory());
    const std::pair<const char*, const char*> names[] = {
        {"take", "take.mid"}, {"other.txt", "other.mid"}, {"LOUD.MID", "LOUD.MID"}};
    for (const auto& [typed, saved] : names)
    {
        SCOPED_TRACE (typed);
        chosen (out.getChildFile (typed));
        const auto file = out.getChildFile (saved);
        juce::MemoryBlock written;
        ASSERT_TRUE (file.loadFileAsData (written));
        EXPECT_EQ (written, midi);
    }
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFiles), 3);
    const auto dump = tambrelo::test::midoDumpOf (out.getChildFile ("take.mid").getFullPathName().toStdString());
    EXPECT_NE (dump.find ("type 0 tracks 1 division 960"), std::string::npos) << dump;
    EXPECT_NE (dump.find ("0 note_on 10 36 100"), std::string::npos) << dump;

    // A cancelled dialog writes nothing.
    chosen (juce::File());
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFiles), 3);
}

// What the platform throws at the window stays in the window and reaches the log.
TEST_F (MidiOut, AFailingDragNeverReachesTheHost)
{
    Window w;
    publishKept (w.processor);
    auto& editor = w.open();
    editor.setPlatformActions (
        {[] (const juce::StringArray&, bool) { throw std::runtime_error ("no drag today"); }, {}});
    w.tick();
    SyntheticMouse mouse (w.child ("midiDragTarget"));
    mouse.down ({10.0f, 10.0f});
    EXPECT_NO_THROW (mouse.drag ({20.0f, 20.0f}));
    const auto messages = logMessages (Processor::getLogFile());
    EXPECT_NE (std::find (messages.begin(), messages.end(), "Window drag failed: no drag today"), messages.end());
}
} // namespace
