#pragma once

// The plug-in window over a processor for the window tests: its children by component id,
// clicks and ticks, and saved projects of an earlier version.

#include "PaintedImage.h"
#include "SyntheticMouse.h"
#include "support/ProcessorTestAccess.h"

#include "../../editor/EditorImages.h"
#include "../../editor/PluginEditor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>

using Processor = QuellmarksVornaskAudioProcessor;
using Editor = QuellmarksVornaskAudioProcessorEditor;

/** A saved project of an earlier version: no response flags at all, so every control
    keeps its earlier response. */
inline juce::MemoryBlock olderProject (const std::map<juce::String, juce::String>& attributes)
{
    juce::XmlElement xml ("QuellmarksVornaskState");
    xml.setAttribute ("controlScale", 10);
    for (const auto& [name, value] : attributes)
        xml.setAttribute (name, value);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

inline std::map<juce::String, juce::String> allControlsAt (const juce::String& value)
{
    return {{"breakSensitivity", value}, {"buildSensitivity", value}, {"dropSensitivity", value},
            {"creativity", value},       {"stability", value},        {"fillFrequency", value}};
}

inline juce::MemoryBlock savedState (Processor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

/** The four flags as one text: mapping, FILLS use, response mask, control mask. */
inline juce::String flags (Processor& p)
{
    return juce::String (p.getLiveControlMappingVersion()) + " " + juce::String (p.getLiveFillUseVersion()) + " " +
           juce::String (p.getLiveResponseMask()) + " " + juce::String (p.getLiveControlMask());
}

/** The window over a processor of its own or a borrowed one. Its timer is stopped once it
    is open: the tests tick it themselves. */
struct Window
{
    explicit Window (const juce::MemoryBlock* state = nullptr)
        : owned (std::make_unique<Processor>()), processor (*owned)
    {
        if (state != nullptr)
            processor.setStateInformation (state->getData(), (int)state->getSize());
    }

    explicit Window (Processor& borrowed) : processor (borrowed) {}

    Editor& open()
    {
        editor = std::make_unique<Editor> (processor);
        editor->stopTimer();
        return *editor;
    }

    void tick (int times = 1)
    {
        for (int i = 0; i < times; ++i)
            editor->timerCallback();
    }

    template <typename ComponentType = juce::Component> ComponentType& child (const juce::String& id)
    {
        auto* found = dynamic_cast<ComponentType*> (editor->findChildWithID (id));
        if (found == nullptr)
            throw std::runtime_error ("no child " + id.toStdString());
        return *found;
    }

    juce::Slider& knob (const char* id) { return child<juce::Slider> (id); }

    juce::Point<int> centreOf (const juce::String& id) { return child (id).getBounds().getCentre(); }

    void click (const juce::String& id)
    {
        SyntheticMouse mouse (child (id));
        mouse.enter();
        mouse.down ({5.0f, 5.0f});
        mouse.up ({5.0f, 5.0f});
        mouse.exit();
    }

    /** The lamp shown: 'A' amber, 'B' bright red, 'D' dark red. */
    char lamp()
    {
        const auto image = child<juce::ImageComponent> ("statusLight").getImage();
        if (image == loadEditorImage (EditorImage::lampAmber))
            return 'A';
        if (image == loadEditorImage (EditorImage::lampBrightRed))
            return 'B';
        if (image == loadEditorImage (EditorImage::lampDarkRed))
            return 'D';
        return '?';
    }

    /** The drop target as the user sees it: '-' no file, 'I' inactive, 'A' active. */
    char dropTarget()
    {
        const auto& target = child<MidiDragTarget> ("midiDragTarget");
        return !target.hasFile() ? '-' : target.isReady() ? 'A' : 'I';
    }

    /** The flow-state view's lines, painted. */
    FlowStateView::Lines flowLines()
    {
        auto& flow = child<FlowStateView> ("flowStateView");
        paintedImage (flow);
        return flow.shownLines();
    }

    juce::String scanCaption() { return child<ScanButton> ("scanButton").getText(); }

    /** Opens the settings panel with its cog and confirms its reset. */
    void resetThroughSettings()
    {
        click ("settingsButton");
        auto& panel = child ("settingsPanel");
        EXPECT_TRUE (panel.isVisible());
        auto* reset = panel.findChildWithID ("resetButton");
        ASSERT_NE (reset, nullptr);
        for (int i = 0; i < 2; ++i)
        {
            SyntheticMouse mouse (*reset);
            mouse.enter();
            mouse.down ({20.0f, 10.0f});
            mouse.up ({20.0f, 10.0f});
            mouse.exit();
        }
    }

    std::unique_ptr<Processor> owned;
    Processor& processor;
    std::unique_ptr<Editor> editor;
};

/** A small valid MIDI file, format 0 with one track, 960 ticks per quarter note, a kick on channel 10. */
inline juce::MemoryBlock smallMidiFile (int note = 36)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (10, note, (juce::uint8)100), 0.0);
    track.addEvent (juce::MidiMessage::noteOff (10, note), 480.0);
    track.updateMatchedPairs();
    juce::MidiFile file;
    file.setTicksPerQuarterNote (960);
    file.addTrack (track);
    juce::MemoryOutputStream out;
    file.writeTo (out, 0);
    return out.getMemoryBlock();
}

/** A result as publishing keeps it: its capture WAV, its MIDI file with these bytes, and a
    basis to regenerate from whose analysis only stub stages may read. */
inline quellmarks::beta::LiveBetaResult keptResult (const juce::MemoryBlock& midiBytes = smallMidiFile())
{
    quellmarks::beta::LiveBetaResult result;
    result.wav = quellmarks::beta::TempFile::create (".wav");
    result.mid = quellmarks::beta::TempFile::create (".mid");
    EXPECT_TRUE (result.wav->file.replaceWithText ("kept capture"));
    EXPECT_TRUE (result.mid->file.replaceWithData (midiBytes.getData(), midiBytes.getSize()));
    result.analysis = ProcessorTestAccess::emptyAnalysisHandle();
    result.basis = std::make_shared<const quellmarks::beta::CapturedBasis> (result.wav, result.analysis);
    return result;
}

/** Keeps a result and shows it as MIDI ready with a live summary. */
inline void publishKept (Processor& p, const juce::MemoryBlock& midiBytes = smallMidiFile())
{
    ArrangementSummary summary;
    summary.structure = "intro > verse > drop";
    summary.transitions = "3";
    ProcessorTestAccess::keepResult (p, keptResult (midiBytes), summary, 6);
}
