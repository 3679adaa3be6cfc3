#pragma once

#include "../plugin/processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/** The six behaviour controls as a radar chart: hexagonal grid, the values as a filled
    hexagon, the control names around it. A passive display, told its values by the
    editor. Message thread. */
class SpiderChartView : public juce::Component
{
public:
    SpiderChartView() = default;

    void setValues (const QuellmarksVornaskAudioProcessor::DspControls& controls);

    /** Axis 0 (SPACE) points up, the others follow clockwise every 60 degrees; the value is
        clamped to 0..10 along the axis, 10 on the outer ring. */
    juce::Point<float> axisPoint (int axis, float value) const;

    void paint (juce::Graphics&) override;

private:
    // SPACE, RISE, IMPACT, FILL STYLE, TIMING, FILLS.
    std::array<float, 6> values{5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.0f};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpiderChartView)
};
