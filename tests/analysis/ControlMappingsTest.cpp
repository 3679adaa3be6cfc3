// Knob values to engine integers and to the analysis and performance amounts.

#include "analysis/ControlMappings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>

namespace
{
using namespace quellmarks::live;

// Non-finite inputs are listed among the refused cases, so NaN and both infinities must be
// rejected with the same text as a value just outside 0..10.
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// The refusal text of a call, or nullopt when it returns.
std::optional<std::string> refusalOrNothing (const std::function<void()>& call)
{
    // Only std::invalid_argument is turned into text; any other exception escapes the helper and
    // fails the test instead of passing as a refusal.
    try
    {
        call();
    }
    catch (const std::invalid_argument& e)
    {
        return std::string (e.what());
    }
    return std::nullopt;
}

const std::string outside = "Control outside 0..10";
} // namespace

TEST (ControlMappings, QuantiseAndPerformanceAmounts)
{
    struct Case
    {
        // The value in control units; quantising gives hundredths rounded half up, so 0.125 (12.5
        // hundredths) becomes 13 and 4.994 becomes 499.
        double value;
        int quantized; // -1: refused
        // Mapping 0 equals the quantised value; mapping 1 doubles it up to the centre and adds 500
        // above it, so 0.375 gives 38 and 76, 7.5 gives 750 and 1250, and 10 gives 1500.
        int mapping0;
        int mapping1;
    };

    // Mapping 1 doubles the lower half: the centre gives what mapping 0 gives at the top.
    const Case cases[] = {
        {0.0, 0, 0, 0},           {0.125, 13, 13, 26},     {0.375, 38, 38, 76},    {2.5, 250, 250, 500},
        {4.994, 499, 499, 998},   {5.0, 500, 500, 1000},   {5.01, 501, 501, 1001}, {7.5, 750, 750, 1250},
        {10.0, 1000, 1000, 1500}, {-0.0001, -1, -1, -1},   {10.0001, -1, -1, -1},  {notANumber, -1, -1, -1},
        {infinity, -1, -1, -1},   {-infinity, -1, -1, -1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "value " << c.value);

        if (c.quantized < 0)
        {
            EXPECT_EQ (refusalOrNothing ([&] { quantizeControl (c.value); }), outside);
            // The value is checked before the mapping, even an unknown one.
            for (const uint8_t mapping : {0, 1, 3})
                EXPECT_EQ (refusalOrNothing ([&] { mapPerformanceControl ((float)c.value, mapping); }), outside);
            continue;
        }

        EXPECT_EQ (quantizeControl (c.value), c.quantized);
        EXPECT_EQ (mapPerformanceControl ((float)c.value, 0), c.mapping0);
        EXPECT_EQ (mapPerformanceControl ((float)c.value, 1), c.mapping1);
        // Mapping 2 is refused only once the value has passed, and with its own text, which
        // differs from the analysis mapping's refusal.
        EXPECT_EQ (refusalOrNothing ([&] { mapPerformanceControl ((float)c.value, 2); }),
                   "Unknown performance control mapping");
    }
}

TEST (ControlMappings, AnalysisControlsUnderMappingAndMask)
{
    struct Case
    {
        const char* name;
        ControlValues controls;
        uint8_t mapping;
        uint8_t mask;
        ControlValues expected;
    };

    // Mapping 1 changes only the first two values here: 3 becomes 6 and 7 becomes 10. Mask bit 1
    // replaces the first value: under mapping 0, 2 gives 8; under mapping 1, 2 and 5 give 10, 7.5
    // gives 5 and 10 gives 0. Bits 2 and 4 leave the results as they are.
    const Case cases[] = {
        {"unchanged", {1, 2, 3, 4, 5, 6}, 0, 0, {1, 2, 3, 4, 5, 6}},
        {"centred doubles SPACE and RISE", {3, 7, 3, 4, 5, 6}, 1, 0, {6, 10, 3, 4, 5, 6}},
        {"RISE and IMPACT bits leave the analysis alone", {3, 7, 3, 4, 5, 6}, 1, 6, {6, 10, 3, 4, 5, 6}},
        {"SPACE response, mapping 0", {2, 2, 2, 2, 2, 2}, 0, 1, {8, 2, 2, 2, 2, 2}},
        {"SPACE response, mapping 1, low", {2, 2, 2, 2, 2, 2}, 1, 1, {10, 4, 2, 2, 2, 2}},
        {"SPACE response, mapping 1, centre", {5, 5, 5, 5, 5, 5}, 1, 7, {10, 10, 5, 5, 5, 5}},
        {"SPACE response, mapping 1, 7.5", {7.5f, 0, 0, 0, 0, 0}, 1, 1, {5, 0, 0, 0, 0, 0}},
        {"SPACE response, mapping 1, top", {10, 10, 10, 10, 10, 10}, 1, 1, {0, 10, 10, 10, 10, 10}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (mapAnalysisControls (c.controls, c.mapping, c.mask), c.expected);
    }
}

TEST (ControlMappings, AnalysisRefusalOrderIsMaskValuesMapping)
{
    struct Case
    {
        ControlValues controls;
        uint8_t mapping;
        uint8_t mask;
        const char* expected;
    };

    const ControlValues valid{5, 5, 5, 5, 5, 5};
    // The only value out of range sits in the sixth slot, so the refusal shows that every control
    // is checked, not just the first.
    const ControlValues badLast{5, 5, 5, 5, 5, 10.5f};
    const ControlValues badNan{notANumber, 5, 5, 5, 5, 5};

    // Most cases carry more than one fault, and the text shows which check wins: a mask of 8 or
    // 255 beats bad values and mapping 2, a bad value beats mapping 2, and only valid values reach
    // the mapping check.
    const Case cases[] = {
        {badLast, 2, 8, "Unknown control response mask"}, {valid, 0, 255, "Unknown control response mask"},
        {badLast, 2, 7, "Control outside 0..10"},         {badNan, 0, 0, "Control outside 0..10"},
        {valid, 2, 7, "Unknown control mapping"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        EXPECT_EQ (refusalOrNothing ([&] { mapAnalysisControls (c.controls, c.mapping, c.mask); }), c.expected);
    }
}
