#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class QuellmarksVornaskAudioProcessor;

/** The plug-in window. The framework owns and deletes it; the processor never calls it. */
class QuellmarksVornaskAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int windowWidth = 900;
    static constexpr int windowHeight = 500;

    explicit QuellmarksVornaskAudioProcessorEditor (QuellmarksVornaskAudioProcessor& processor);
    ~QuellmarksVornaskAudioProcessorEditor() override = default;

    void paint (juce::Graphics&) override;

private:
    QuellmarksVornaskAudioProcessor& processorRef;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuellmarksVornaskAudioProcessorEditor)
};
