#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace tambrelo::host
{

/** One top-level window to capture: its file name without extension and its content. */
struct ScreenshotSheet
{
    juce::String name;
    /** The processor behind a window of the plug-in, gone after the window. */
    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<juce::Component> content;
    /** How long to wait after the window first paints before capturing it, for content
        that moves with time. */
    int holdMs = 0;
};

/** Sheets of the window's components in their states: knobs, the style box, the spider
    chart, the images at their window sizes, the buttons, the MIDI drag target, the
    flow-state view, the spectrogram with its arrangement panel and the settings panel.
    Then the plug-in's window itself over a processor of its own: as a new instance opens
    it, with knobs moved and a preset stored, with a style the box does not offer, and
    with the settings panel open; and through a scan in the host stand-in, worked from
    the window: armed, capturing the demo song, generating, MIDI ready, a capture too short,
    a project of an earlier version, and its help line with the mouse over a knob. Message
    thread. */
std::vector<ScreenshotSheet> makeComponentSheets();

} // namespace tambrelo::host
