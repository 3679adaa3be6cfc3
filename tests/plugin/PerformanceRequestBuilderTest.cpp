// The performance settings of a worker request: control mappings, masks and refusal order.

#include "plugin/PerformanceRequestBuilder.h"
#include "plugin/LiveBetaWorker.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace
{
using namespace quellmarks::live;
using quellmarks::beta::buildPerformanceRequest;
using quellmarks::beta::LiveBetaRequest;

// SPACE, RISE, IMPACT, FILL STYLE, TIMING, FILLS: quantised 250, 750, 300, 800, 100, 600;
// SPACE and RISE map to 250 and 750 under mapping 0, 500 and 1250 under mapping 1.
const ControlValues knobs{2.5f, 7.5f, 3.0f, 8.0f, 1.0f, 6.0f};

// Checks how buildPerformanceRequest turns a worker request's knobs, control mapping, response
// mask, fillUse and control mask into a PerformanceRequest, and the order in which it refuses bad
// input. requestWith fills the fields every case shares (id 4, variant 9, style 1, the fixed
// knobs) and takes the four settings the rows vary.
LiveBetaRequest requestWith (uint8_t mapping, uint8_t responseMask, uint8_t fillUse, uint8_t controlMask)
{
    LiveBetaRequest request;
    request.id = 4;
    request.variant = 9;
    request.style = 1;
    request.controls = knobs;
    request.controlMapping = mapping;
    request.responseMask = responseMask;
    request.fillUse = fillUse;
    request.controlMask = controlMask;
    return request;
}
} // namespace

TEST (PerformanceRequestBuilder, MappingsAndMasks)
{
    struct Case
    {
        uint8_t mapping, responseMask, fillUse, controlMask;
        OrchestrationOptions orchestration;
        ControlResponse response;
        uint8_t risePolicy;
        uint16_t riseAmount;
        uint8_t fillUseVersion;
        uint16_t fillAmount;
        uint16_t timing, fillStyle;
    };

    // Reading across the rows: responseMask bits 1 and 2 move SPACE and RISE into controlResponse
    // and set the amount they replace to 1000 at policy 3, and bit 4 adds IMPACT (300).
    // controlMask bits 1 and 2 bring in TIMING (100) and FILL STYLE (800), and fillUse 1 brings
    // FILLS (600) with version 1. Whatever is not in force stays at 500.
    const Case cases[] = {
        // Earlier mapping, nothing in force: every amount neutral but the mapped SPACE and RISE.
        {0, 0, 0, 0, {1, 250}, {0, 500, 500, 500}, 1, 750, 0, 500, 500, 500},
        // The centred mapping doubles the lower half and raises the policies to 3.
        {1, 0, 0, 0, {3, 500}, {0, 500, 500, 500}, 3, 1250, 0, 500, 500, 500},
        // SPACE response: orchestration at its full amount, SPACE quantised into the response.
        {0, 1, 0, 0, {3, 1000}, {1, 250, 500, 500}, 1, 750, 0, 500, 500, 500},
        // RISE response: the transitions' RISE at its full amount.
        {0, 2, 0, 0, {1, 250}, {2, 500, 750, 500}, 3, 1000, 0, 500, 500, 500},
        {0, 4, 0, 1, {1, 250}, {4, 500, 500, 300}, 1, 750, 0, 500, 100, 500},
        {1, 0, 1, 2, {3, 500}, {0, 500, 500, 500}, 3, 1250, 1, 600, 500, 800},
        // Everything in force.
        {1, 7, 1, 3, {3, 1000}, {7, 250, 750, 300}, 3, 1000, 1, 600, 100, 800},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mapping " << int (c.mapping) << " response " << int (c.responseMask)
                                         << " fillUse " << int (c.fillUse) << " controls " << int (c.controlMask));

        const auto built = buildPerformanceRequest (requestWith (c.mapping, c.responseMask, c.fillUse, c.controlMask));

        PerformanceRequest expected;
        expected.style = 1;
        // Apart from style and variant, these policies are the same for every row, so none of the
        // varied settings reaches them.
        expected.samplerPolicy = 2;
        expected.identityPolicy = 1;
        expected.analysisPolicy = 1;
        expected.variant = 9;
        expected.orchestration = c.orchestration;
        expected.controlResponse = c.response;
        expected.rhythmPolicy = 3;
        expected.endPolicy = 1;
        // Only the rise and fill fields vary; the first two and the last two values are fixed.
        expected.transitionOptions = {1, 1, c.risePolicy, c.riseAmount, c.fillUseVersion, c.fillAmount, 0, 500};
        expected.expressionControls = {1, 1, c.timing, c.fillStyle};

        EXPECT_EQ (built, expected);
        EXPECT_FALSE (built.requestedEnd);
        EXPECT_TRUE (built.explicitSilences.empty());
    }
}

TEST (PerformanceRequestBuilder, RefusalOrder)
{
    constexpr float outside = 10.5f;
    const std::string badValue = "Control outside 0..10";
    const std::string badMapping = "Unknown performance control mapping";

    struct Case
    {
        const char* name;
        ControlIndex control; // set outside 0..10
        uint8_t mapping, responseMask, fillUse, controlMask;
        std::optional<std::string> expected;
    };

    // The rows fix the order: SPACE's value first, then the mapping (7 is unknown), then RISE and
    // the other values. SPACE and RISE are read even when their response replaces them. IMPACT is
    // read only under responseMask bit 4, FILLS only under fillUse 1, TIMING only under
    // controlMask bit 1 and FILL STYLE only under bit 2.
    const Case cases[] = {
        {"SPACE's value before the mapping", spaceControl, 7, 0, 0, 0, badValue},
        {"SPACE's mapping before RISE's value", riseControl, 7, 0, 0, 0, badMapping},
        {"mappings before the quantised amounts", impactControl, 7, 4, 0, 0, badMapping},
        {"SPACE checked although its response replaces it", spaceControl, 1, 1, 0, 0, badValue},
        {"RISE checked although its response replaces it", riseControl, 1, 2, 0, 0, badValue},
        {"IMPACT without its response is not read", impactControl, 1, 3, 1, 3, std::nullopt},
        {"IMPACT with its response", impactControl, 1, 4, 0, 0, badValue},
        {"FILLS under fillUse 0 is not read", fillsControl, 1, 7, 0, 3, std::nullopt},
        {"FILLS under fillUse 1", fillsControl, 1, 0, 1, 0, badValue},
        {"TIMING not in force is not read", timingControl, 1, 7, 1, 2, std::nullopt},
        {"TIMING in force", timingControl, 1, 0, 0, 1, badValue},
        {"FILL STYLE not in force is not read", fillStyleControl, 1, 7, 1, 1, std::nullopt},
        {"FILL STYLE in force", fillStyleControl, 1, 0, 0, 2, badValue},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto request = requestWith (c.mapping, c.responseMask, c.fillUse, c.controlMask);
        // 10.5 lies just past the top of 0..10, and each row sets it on one control only.
        request.controls[c.control] = outside;

        std::optional<std::string> refusal;
        try
        {
            buildPerformanceRequest (request);
        }
        catch (const std::invalid_argument& e)
        {
            refusal = e.what();
        }
        // A nullopt row passes only if the build returns without throwing.
        EXPECT_EQ (refusal, c.expected);
    }

    // A NaN knob is refused like one out of range.
    auto request = requestWith (1, 0, 0, 0);
    request.controls[riseControl] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_THROW (buildPerformanceRequest (request), std::invalid_argument);
}
