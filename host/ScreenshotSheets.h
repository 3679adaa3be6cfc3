#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace tambrelo::host
{

/** One top-level window to capture: its file name without extension and its content. */
struct ScreenshotSheet
{
    juce::String name;
    std::unique_ptr<juce::Component> content;
    /** How long to wait after the window first paints before capturing it, for content
        that moves with time. */
    int holdMs = 0;
};

/** Sheets of the window's components in their states: knobs, the style box, the spider
    chart, the images at their window sizes, the buttons, the MIDI drag target, the
    flow-state view, the spectrogram with its arrangement panel and the settings panel.
    Message thread. */
std::vector<ScreenshotSheet> makeComponentSheets();

} // namespace tambrelo::host
