// tambrelo-screenshots: opens the window's components as real top-level windows and
// captures each one from the X server with ImageMagick's import. Needs an X display
// (./run screenshots starts its own Xvfb).

#include "ScreenshotSheets.h"

#include <iostream>

namespace
{
// Runs the message loop on this thread, so that mapping, paints and timers of the shown window
// happen before the capture.
void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Gives ImageMagick's import the native window handle as a hex id. Returns false when the window
// has no peer, the tool cannot start, runs past 30 seconds, exits non-zero or leaves no file; only
// the last three print the tool's output.
bool capture (juce::Component& window, const juce::File& png)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return false;
    const auto id = "0x" + juce::String::toHexString ((juce::pointer_sized_int)peer->getNativeHandle());
    juce::ChildProcess import;
    if (!import.start (juce::StringArray{"import", "-window", id, png.getFullPathName()}))
        return false;
    const auto output = import.readAllProcessOutput();
    if (!import.waitForProcessToFinish (30000) || import.getExitCode() != 0 || !png.existsAsFile())
    {
        std::cerr << output << "\n";
        return false;
    }
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::StringArray args (argv + 1, argc - 1);
    const auto outIndex = args.indexOf ("--out");
    if (outIndex < 0 || outIndex + 1 >= args.size())
    {
        std::cerr << "usage: tambrelo-screenshots --out DIR\n";
        return 2;
    }
    // A relative directory is taken from the working directory.
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (args[outIndex + 1]);
    if (!out.createDirectory())
    {
        std::cerr << "cannot create " << out.getFullPathName() << "\n";
        return 1;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    // No primary display means there is no X server to show or capture windows on.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::cerr << "no X display: run under tests/tools/with-xvfb\n";
        return 1;
    }

    int failures = 0;
    auto sheets = tambrelo::host::makeComponentSheets();
    // Each sheet is shown at the top-left corner, captured, then taken off the desktop before the
    // next one; any failed capture makes the exit code 1.
    for (auto& sheet : sheets)
    {
        auto& window = *sheet.content;
        window.setName ("Tambrelo Live " + sheet.name);
        window.setTopLeftPosition (0, 0);
        window.addToDesktop (0);
        window.setVisible (true);
        window.toFront (false);
        // Long enough for the server to map the window and for the first paint to land.
        pump (600 + sheet.holdMs);
        // Repaints once more after the hold time so the captured frame shows the content's current
        // state.
        window.repaint();
        pump (300);

        const auto png = out.getChildFile (sheet.name + ".png");
        if (capture (window, png))
            std::cout << png.getFullPathName() << "\n";
        else
        {
            std::cerr << "could not capture " << sheet.name << "\n";
            ++failures;
        }
        window.removeFromDesktop();
        // Lets the window's removal take effect before the next sheet is mapped.
        pump (50);
    }
    sheets.clear();
    return failures == 0 ? 0 : 1;
}
