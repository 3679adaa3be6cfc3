#include "PluginEditor.h"

#include "../plugin/processor/PluginProcessor.h"

QuellmarksVornaskAudioProcessorEditor::QuellmarksVornaskAudioProcessorEditor (QuellmarksVornaskAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processorRef (p)
{
    setSize (windowWidth, windowHeight);
}

void QuellmarksVornaskAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff15171c));
}
