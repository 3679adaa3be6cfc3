// The MIDI drag target: readiness from the file and the blink, the drag threshold, and the
// images or the text it shows.

#include "PaintedImage.h"
#include "SyntheticMouse.h"
#include "ThemeColours.h"
#include "support/PrivateTempFolder.h"

#include "../../editor/MidiDragTarget.h"

#include <gtest/gtest.h>

namespace
{
using namespace theme_colours;

const juce::Colour targetInactive (0xffc02020), targetActive (0xff20c020), targetPressed (0xff2020c0);

juce::Image targetImage (juce::Colour colour)
{
    return solidImage (colour, 123, 123);
}

// 'i' inactive, 'a' active, 'p' pressed image; the images are stretched over the target,
// so its corners show them too.
char look (MidiDragTarget& target)
{
    const auto image = paintedImage (target, background);
    const auto centre = image.getPixelAt (31, 31);
    const auto corner = image.getPixelAt (0, 61);
    for (const auto& [colour, letter] :
         {std::pair{targetInactive, 'i'}, std::pair{targetActive, 'a'}, std::pair{targetPressed, 'p'}})
        if (colourNear (centre, colour, 2) && colourNear (corner, colour, 2))
            return letter;
    return '?';
}

// Made in each test: a cursor made before the framework starts would open the X libraries
// outside its life.
juce::MouseCursor pointingHand()
{
    return juce::MouseCursor (juce::MouseCursor::PointingHandCursor);
}

class MidiDragTargetTest : public PrivateTempFolder
{
protected:
    void SetUp() override
    {
        PrivateTempFolder::SetUp();
        midi = root.getChildFile ("take.mid");
        ASSERT_TRUE (midi.replaceWithText ("MThd"));
        folder = root.getChildFile ("folder");
        ASSERT_TRUE (folder.createDirectory());
        target.setBounds (0, 0, 62, 62);
        target.setImages (targetImage (targetInactive), targetImage (targetActive), targetImage (targetPressed));
        target.onDragStart = [this] { ++drags; };
    }

    juce::File midi, folder;
    MidiDragTarget target;
    int drags = 0;
};

TEST_F (MidiDragTargetTest, ReadinessFollowsTheFileAndTheBlink)
{
    const struct
    {
        const char* what;
        juce::File file;
        bool exists;
    } files[] = {{"empty path", {}, false},
                 {"missing file", root.getChildFile ("missing.mid"), false},
                 {"directory", folder, false},
                 {"file", midi, true}};
    const struct
    {
        const char* what;
        bool mode, phase;
        bool readyWithFile;
    } blinks[] = {
        {"blink off", false, false, true}, {"phase false", true, false, false}, {"phase true", true, true, true}};

    for (const auto& f : files)
        for (const auto& b : blinks)
        {
            SCOPED_TRACE (juce::String (f.what) + ", " + b.what);
            MidiDragTarget fresh;
            fresh.setBounds (0, 0, 62, 62);
            fresh.setImages (targetImage (targetInactive), targetImage (targetActive), targetImage (targetPressed));
            int calls = 0;
            fresh.onDragStart = [&calls] { ++calls; };
            fresh.setFile (f.file);
            fresh.setBlink (b.mode, b.phase);

            const bool ready = f.exists && b.readyWithFile;
            EXPECT_EQ (fresh.isReady(), ready);
            EXPECT_EQ (fresh.hasFile(), f.exists);
            EXPECT_EQ (fresh.getMouseCursor() == pointingHand(), ready);
            // A press shows the pressed image and a long drag starts one drag, only when
            // ready; the release shows the active image again.
            expectMouseScript (fresh, "enter down@30,30 drag@45,30 up@45,30 exit", ready ? "00111" : "00000",
                               ready ? "appaa" : "iiiii", calls, [&fresh] { return look (fresh); });
        }
}

TEST_F (MidiDragTargetTest, OneDragPerPressOnceFivePixelsAwayAfterRounding)
{
    const MouseCase cases[] = {
        {"down@30,30 drag@34,30 drag@35,30 drag@50,50 up@50,50", "00111", "ppppa"},
        {"down@30,30 drag@26,30 drag@25,30", "001", "ppp"},
        // 3, 3 away is 4.24 and rounds to 4; 3, 4 away is 5.
        {"down@30,30 drag@33,33 drag@33,34", "001", "ppp"},
        {"down@30,30 drag@34.4,30 drag@34.6,30", "001", "ppp"},
        // Back inside the threshold after the drag started: nothing more.
        {"down@30,30 drag@40,30 drag@30,30 drag@45,30 up@45,30", "01111", "pppp a"},
        // Each press may start one drag.
        {"down@30,30 drag@40,30 up@40,30 down@30,30 drag@32,30 drag@40,30 up@40,30", "0111122", "ppapppa"},
        // Leaving the target drops the pressed image.
        {"down@30,30 exit", "00", "pa"},
    };
    for (const auto& c : cases)
    {
        drags = 0;
        target.setFile (midi);
        expectMouseScript (target, c.script, c.calls, juce::String (c.looks).removeCharacters (" ").toRawUTF8(), drags,
                           [this] { return look (target); });
    }
}

TEST_F (MidiDragTargetTest, PressesInTheBlinksOffPhaseAreIgnored)
{
    target.setFile (midi);
    target.setBlink (true, false);
    expectMouseScript (target, "down@30,30 drag@45,30 up@45,30", "000", "iii", drags, [this] { return look (target); });

    // The other half of the blink behaves as ready.
    target.setBlink (true, true);
    expectMouseScript (target, "down@30,30 drag@45,30 up@45,30", "011", "ppa", drags, [this] { return look (target); });

    // The editor ends the blink with mode and phase false: ready for as long as the file is.
    target.setBlink (false, false);
    EXPECT_TRUE (target.isReady());
    EXPECT_EQ (look (target), 'a');
}

// The cursor is chosen only when the file or the blink is set; image and mouse handling
// follow the file system at once.
TEST_F (MidiDragTargetTest, AFileThatGoesAwayMakesTheTargetNotReadyButKeepsTheCursor)
{
    target.setFile (midi);
    EXPECT_EQ (target.getMouseCursor(), pointingHand());
    ASSERT_TRUE (midi.deleteFile());

    EXPECT_FALSE (target.isReady());
    EXPECT_FALSE (target.hasFile());
    EXPECT_EQ (target.getMouseCursor(), pointingHand());
    expectMouseScript (target, "down@30,30 drag@45,30", "00", "ii", drags, [this] { return look (target); });

    target.setBlink (false, false);
    EXPECT_NE (target.getMouseCursor(), pointingHand());

    ASSERT_TRUE (midi.replaceWithText ("MThd"));
    EXPECT_TRUE (target.isReady());
    EXPECT_EQ (look (target), 'a');
}

// Without images the target says "Drag MIDI to DAW", grey until a file is ready, then in
// the accent colour.
TEST_F (MidiDragTargetTest, WithoutImagesTheTextTellsReadiness)
{
    const auto inkColour = [] (MidiDragTarget& t)
    {
        const auto image = paintedImage (t, background);
        juce::Colour brightest = background;
        int inked = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                if (p != background)
                    ++inked;
                if (p.getBrightness() > brightest.getBrightness())
                    brightest = p;
            }
        return std::pair{brightest, inked};
    };

    MidiDragTarget plain;
    plain.setBounds (0, 0, 62, 62);
    const auto [notReady, inkedNotReady] = inkColour (plain);
    EXPECT_GT (inkedNotReady, 20);
    EXPECT_GT (notReady.getGreen(), 0x60);
    EXPECT_NEAR (notReady.getRed(), notReady.getGreen(), 2) << "grey";
    EXPECT_NEAR (notReady.getBlue(), notReady.getGreen(), 2) << "grey";

    plain.setFile (midi);
    const auto [ready, inkedReady] = inkColour (plain);
    EXPECT_GT (inkedReady, 20);
    EXPECT_LT (ready.getRed() * 4, ready.getGreen()) << "accent, not grey";
    EXPECT_NEAR (ready.getGreen() * 0xc2, ready.getBlue() * 0xbe, 0xc2 * 3);
}
} // namespace
