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
};

/** Sheets of the window's components in their states: knobs, the style box, the spider
    chart and the images at their window sizes. Message thread. */
std::vector<ScreenshotSheet> makeComponentSheets();

} // namespace tambrelo::host
