// The spider chart, painted into images.

#include "PaintedImage.h"
#include "ThemeColours.h"

#include "../../editor/SpiderChartView.h"

#include <gtest/gtest.h>

namespace
{
using namespace theme_colours;

QuellmarksVornaskAudioProcessor::DspControls allAt (float value)
{
    return {value, value, value, value, value, value};
}

// In a 146 x 146 view the centre is (73, 73) and the outer ring's radius 43.8. The
// hexagons' right and left edges are vertical: ring k (value 2.5k) stands at
// x = 73 +- 0.866 * 10.95k, so the 2-pixel value stroke covers pixels 91 and 54 whole at
// value 5 and pixel 110 at value 10. Pixel 97 lies between rings 2 and 3, where only the
// value fill can reach. In a 200-wide view everything moves right by 27.
TEST (SpiderChartView, ValueShapeLiesOnTheRingOfItsValue)
{
    const auto filled = over (background, accent, 38);
    const struct
    {
        const char* what;
        int width;
        float value;
        bool strokeOnRing2, strokeOnRing4;
        juce::Colour between2And3;
    } cases[] = {
        {"defaults", 146, 5.0f, true, false, background},
        {"all 10", 146, 10.0f, false, true, filled},
        {"all 12 like 10", 146, 12.0f, false, true, filled},
        {"all 0", 146, 0.0f, false, false, background},
        {"all -1 like 0", 146, -1.0f, false, false, background},
        {"all 7.3", 146, 7.3f, false, false, filled},
        {"wider view, defaults", 200, 5.0f, true, false, background},
    };
    const auto expectStroke = [] (juce::Colour pixel, bool stroke)
    {
        if (stroke)
            EXPECT_TRUE (colourNear (pixel, accent, 1));
        else
            EXPECT_FALSE (colourNear (pixel, accent, 60));
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SpiderChartView view;
        view.setBounds (0, 0, c.width, 146);
        if (c.value != 5.0f)
            view.setValues (allAt (c.value));
        const auto image = paintedImage (view, background);
        const int dx = (c.width - 146) / 2;
        expectStroke (image.getPixelAt (91 + dx, 73), c.strokeOnRing2);
        expectStroke (image.getPixelAt (54 + dx, 73), c.strokeOnRing2);
        expectStroke (image.getPixelAt (110 + dx, 73), c.strokeOnRing4);
        EXPECT_TRUE (colourNear (image.getPixelAt (97 + dx, 73), c.between2And3, 2));
    }
}

TEST (SpiderChartView, EachAxisFollowsItsOwnControl)
{
    SpiderChartView view;
    view.setBounds (0, 0, 146, 146);
    // IMPACT and FILL STYLE at the outside, the others at the centre: the shape is the
    // triangle of the centre and axes 2 and 3.
    view.setValues ({0.0f, 0.0f, 10.0f, 10.0f, 0.0f, 0.0f});

    const struct
    {
        int axis;
        float x, y;
    } vertices[] = {{0, 73.0f, 73.0f - 43.8f},           {1, 73.0f + 37.932f, 73.0f - 21.9f},
                    {2, 73.0f + 37.932f, 73.0f + 21.9f}, {3, 73.0f, 73.0f + 43.8f},
                    {4, 73.0f - 37.932f, 73.0f + 21.9f}, {5, 73.0f - 37.932f, 73.0f - 21.9f}};
    for (const auto& v : vertices)
    {
        const auto p = view.axisPoint (v.axis, 10.0f);
        EXPECT_NEAR (p.x, v.x, 1.0e-3f) << v.axis;
        EXPECT_NEAR (p.y, v.y, 1.0e-3f) << v.axis;
    }

    const auto image = paintedImage (view, background);
    // Inside the triangle, between rings 2 and 3: fill only; its mirror image across the
    // FILL STYLE axis lies outside.
    EXPECT_TRUE (colourNear (image.getPixelAt (85, 92), over (background, accent, 38), 2));
    EXPECT_TRUE (colourNear (image.getPixelAt (60, 92), background, 2));
    // FILL STYLE's dot on the outer ring.
    EXPECT_TRUE (colourNear (image.getPixelAt (73, 116), accent, 1));
}
} // namespace
