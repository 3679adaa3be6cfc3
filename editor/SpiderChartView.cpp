/*
 * Draws the six controls as a radar chart. setValues copies the values in axis order and repaints.
 * paint builds the grid rings, spokes, value shape and its dots from axisPoint, which maps an axis
 * and a 0 to 10 value to a point around the component's centre. The labels sit at fixed offsets
 * from the centre and the edges, not at the axis tips.
 */
#include "SpiderChartView.h"

#include "EditorFonts.h"
#include "EditorTheme.h"

#include <cmath>

namespace
{
constexpr int axisCount = 6;

// Mitered joins keep the hexagon corners sharp, and butt caps end open strokes flush.
juce::PathStrokeType miteredStroke (float thickness)
{
    return {thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt};
}
} // namespace

void SpiderChartView::setValues (const QuellmarksVornaskAudioProcessor::DspControls& controls)
{
    // This order must match the axes and the label table in paint.
    values = {controls.breakSensitivity, controls.buildSensitivity, controls.dropSensitivity,
              controls.creativity,       controls.stability,        controls.fillFrequency};
    repaint();
}

juce::Point<float> SpiderChartView::axisPoint (int axis, float value) const
{
    const float w = (float)getWidth();
    const float h = (float)getHeight();
    // The outer ring's radius is 30% of the shorter side; in a 200 x 160 view it is 48 pixels.
    const float radius = juce::jmin (w, h) * 0.3f;
    // Starting at -90 degrees points axis 0 straight up, since screen y grows downward. Axis 1, at
    // -30 degrees, points to the upper right.
    const float theta = juce::degreesToRadians ((float)(axis * 60 - 90));
    const float f = juce::jlimit (0.0f, 1.0f, value / 10.0f);
    return {w * 0.5f + std::cos (theta) * f * radius, h * 0.5f + std::sin (theta) * f * radius};
}

void SpiderChartView::paint (juce::Graphics& g)
{
    const float w = (float)getWidth();
    const float h = (float)getHeight();
    const juce::Point<float> centre (w * 0.5f, h * 0.5f);

    // The grid rings and the value shape both come from this lambda, which closes a path through
    // the six axis points.
    const auto hexagon = [this] (auto valueOfAxis)
    {
        juce::Path path;
        for (int i = 0; i < axisCount; ++i)
        {
            const auto p = axisPoint (i, valueOfAxis (i));
            if (i == 0)
                path.startNewSubPath (p);
            else
                path.lineTo (p);
        }
        path.closeSubPath();
        return path;
    };
    const auto ring = [&hexagon] (float value) { return hexagon ([value] (int) { return value; }); };

    g.setColour (theme::lightGrey.withAlpha ((juce::uint8)41));
    // This draws four grid rings, at 2.5, 5, 7.5 and 10. The ring at 5 is stroked again, thicker,
    // below.
    for (int k = 1; k <= 4; ++k)
        g.strokePath (ring ((float)k * 2.5f), miteredStroke (0.9f));
    for (int i = 0; i < axisCount; ++i)
        g.drawLine ({centre, axisPoint (i, 10.0f)}, 0.8f);

    g.setColour (theme::lightGrey.withAlpha ((juce::uint8)46));
    g.strokePath (ring (5.0f), miteredStroke (1.4f));

    const auto shape = hexagon ([this] (int i) { return values[(size_t)i]; });
    g.setColour (theme::accent.withAlpha ((juce::uint8)38));
    g.fillPath (shape);
    g.setColour (theme::accent);
    g.strokePath (shape, miteredStroke (2.0f));
    for (int i = 0; i < axisCount; ++i)
    {
        const auto p = axisPoint (i, values[(size_t)i]);
        g.fillEllipse (p.x - 3.0f, p.y - 3.0f, 6.0f, 6.0f);
    }

    struct Label
    {
        const char* text;
        float x, y;
    };
    const float cx = centre.x;
    const float cy = centre.y;
    // Each label gets a 70 x 16 box at a fixed offset, and some boxes start left of the
    // component's edge.
    const Label labels[axisCount] = {{"SPACE", cx - 35.0f, 1.0f},       {"RISE", w - 61.0f, cy - 41.0f},
                                     {"IMPACT", w - 58.0f, cy + 13.0f}, {"FILL STYLE", cx - 35.0f, h - 17.0f},
                                     {"TIMING", -9.0f, cy + 13.0f},     {"FILLS", -7.0f, cy - 41.0f}};
    g.setColour (theme::lightGrey.withAlpha ((juce::uint8)209));
    g.setFont (interTypeface (10.2f));
    for (const auto& label : labels)
        g.drawText (label.text, juce::Rectangle<float> (label.x, label.y, 70.0f, 16.0f).getSmallestIntegerContainer(),
                    juce::Justification::centred, true);
}
