// The analysis input of a new capture: host timing checks, conversions and provenance bytes.

#include "plugin/CaptureContextBuilder.h"
#include "plugin/CapturedAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>

namespace
{
using quellmarks::beta::buildCaptureContext;
using quellmarks::beta::CapturedAudio;
using quellmarks::live::OfflineAnalysisInput;

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// A two-channel silent buffer of the given length and rate. Only the rate and frame count matter
// to these checks, not the samples.
CapturedAudio captureOf (double rate, int frames)
{
    CapturedAudio capture;
    capture.sampleRate = rate;
    capture.buffer.setSize (2, frames);
    capture.buffer.clear();
    return capture;
}

// A play head reporting every field, with a 4/4 meter, so each test only changes what it is about.
PlayHeadObservation fullHead (double bpm, double ppq, double barStart)
{
    PlayHeadObservation head;
    head.hasPosition = true;
    head.isPlaying = true;
    head.hasBpm = true;
    head.bpm = bpm;
    head.hasPpqPosition = true;
    head.ppqPosition = ppq;
    head.hasPpqPositionOfLastBarStart = true;
    head.ppqPositionOfLastBarStart = barStart;
    head.hasTimeSignature = true;
    head.numerator = 4;
    head.denominator = 4;
    return head;
}

// Two lowercase hex digits per byte, high nibble first, matching the form of the script's strings.
std::string hexOf (const std::vector<uint8_t>& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const auto b : bytes)
    {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Returns the message of an invalid_argument, or nullopt when the context builds. Any other
// exception escapes and fails the test.
std::optional<std::string> refusalOf (const CapturedAudio& capture)
{
    try
    {
        buildCaptureContext (capture, quellmarks::live::defaultControlValues);
    }
    catch (const std::invalid_argument& e)
    {
        return std::string (e.what());
    }
    return std::nullopt;
}

// From tests/plugin/fixtures/make_provenance_vectors.py, which writes them from the byte
// layout without this code.
// noPosition: 231 bytes
const char* const noPositionHex =
    "21000000000000006c6976652d626574612d66697273742d73746f7265642d636f6e746578742d763101000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000008088e54002000000000000000a00000000000000180000000000000000000000000000"
    "000000000000000000000000000000000000000000000000001e000000000000006c6976652d636170747572652d7465"
    "726d696e616c2d666c6f6f722d7631010000000000000001000000000000007017000000000000";
// fullHost: 209 bytes
const char* const fullHostHex =
    "21000000000000006c6976652d626574612d66697273742d73746f7265642d636f6e746578742d763101000000000000"
    "0001000000000000000100000000000000010000000000000001000000000000000000000000205e4001000000000000"
    "000000000000802240010000000000000000000000000020400100000000000000040000000000000004000000000000"
    "00000000000070e740020000000000000007000000000000001800000000000000000000000000000000000000000000"
    "0000000000000000000000000000000000";
// discontinuity: 255 bytes
const char* const discontinuityHex =
    "21000000000000006c6976652d626574612d66697273742d73746f7265642d636f6e746578742d763101000000000000"
    "0001000000000000000100000000000000000000000000000001000000000000000000000000448f4001000000000000"
    "0000000000000004c0010000000000000000000000000010c00000000000000000000000008088e54002000000000000"
    "000300000000000000180000000000000000000000000000000000000000000000010000000000000000000000000000"
    "001e000000000000006c6976652d636170747572652d7465726d696e616c2d666c6f6f722d7631010000000000000001"
    "000000000000007017000000000000";
} // namespace

TEST (CaptureContext, WithoutPositionInformation)
{
    // No start observation is set, so no tempo, meter or position is reported. The origins take 3,
    // 3 and 0, and the controls pass through unchanged.
    const auto capture = captureOf (44100.0, 10);
    const quellmarks::live::ControlValues controls{1, 2, 3, 4, 5, 6};
    const auto input = buildCaptureContext (capture, controls);

    EXPECT_FALSE (input.milliBpm);
    EXPECT_FALSE (input.meter);
    EXPECT_FALSE (input.firstSamplePpq);
    EXPECT_FALSE (input.lastBarStartPpq);
    EXPECT_EQ (input.tempoOrigin, 3);
    EXPECT_EQ (input.meterOrigin, 3);
    EXPECT_EQ (input.alignmentOrigin, 0);
    EXPECT_EQ (input.analysisControls, controls);
    EXPECT_EQ (input.controlMapping, 0);
    EXPECT_EQ (input.analysisResponseMask, 0);
    EXPECT_EQ (hexOf (input.betaCaptureProvenance), noPositionHex);
}

TEST (CaptureContext, WithFullHostInformation)
{
    auto capture = captureOf (48000.0, 7);
    capture.startObservation = fullHead (120.5, 9.25, 8.0);
    capture.startObservation.sideChainUsed = 1;
    capture.captureEndPolicy = 0;

    const auto input = buildCaptureContext (capture, quellmarks::live::defaultControlValues);

    // 120.5 BPM becomes 120,500 milli-BPM, and the positions 9.25 and 8.0 become 9,250,000 and
    // 8,000,000 in millionths of a quarter note.
    EXPECT_EQ (input.milliBpm, 120'500u);
    EXPECT_EQ (input.meter, (std::pair<uint8_t, uint8_t>{4, 4}));
    EXPECT_EQ (input.firstSamplePpq, 9'250'000);
    EXPECT_EQ (input.lastBarStartPpq, 8'000'000);
    EXPECT_EQ (input.tempoOrigin, 4);
    EXPECT_EQ (input.meterOrigin, 4);
    EXPECT_EQ (input.alignmentOrigin, 4);
    EXPECT_EQ (hexOf (input.betaCaptureProvenance), fullHostHex);
}

TEST (CaptureContext, ValuesLeftOutAreStillInTheProvenance)
{
    auto capture = captureOf (44100.0, 3);
    // The tempo is above the 1000 limit, the time signature is missing and a discontinuity is
    // flagged. The input keeps no tempo, meter or first position, yet the provenance bytes are
    // compared in full.
    capture.startObservation = fullHead (1000.5, -2.5, -4.0);
    capture.startObservation.hasTimeSignature = false;
    capture.timelineDiscontinuity = true;

    const auto input = buildCaptureContext (capture, quellmarks::live::defaultControlValues);

    EXPECT_FALSE (input.milliBpm);
    EXPECT_EQ (input.tempoOrigin, 3);
    EXPECT_FALSE (input.meter);
    EXPECT_FALSE (input.firstSamplePpq);
    EXPECT_EQ (input.alignmentOrigin, 0);
    EXPECT_EQ (hexOf (input.betaCaptureProvenance), discontinuityHex);
}

TEST (CaptureContext, TempoBoundaries)
{
    struct Case
    {
        double bpm;
        std::optional<uint32_t> milliBpm;
    };

    // A tempo that rounds to 0 milli-BPM is left out like every other unusable one.
    const Case cases[] = {
        {1000.0, 1'000'000},    {128.25, 128'250},        {0.0005, 1},
        {0.0004, std::nullopt}, {0.0, std::nullopt},      {-120.0, std::nullopt},
        {1000.5, std::nullopt}, {infinity, std::nullopt}, {notANumber, std::nullopt},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bpm);
        auto capture = captureOf (44100.0, 1);
        capture.startObservation.hasBpm = true;
        capture.startObservation.bpm = c.bpm;

        const auto input = buildCaptureContext (capture, quellmarks::live::defaultControlValues);
        EXPECT_EQ (input.milliBpm, c.milliBpm);
        // Tempo origin is 4 when a tempo is kept and 3 when it is dropped.
        EXPECT_EQ (input.tempoOrigin, c.milliBpm ? 4 : 3);
    }
}

TEST (CaptureContext, PositionBoundaries)
{
    struct Case
    {
        const char* name;
        double ppq;
        double barStart;
        bool positionMissing;
        std::optional<int64_t> first; // empty: positions left out
        std::optional<int64_t> bar;
        bool refused;
    };

    // Positions are rounded before the bar check. 3.9999995 becomes 4,000,000, a full 4/4 bar past
    // the start at 0, and is refused, while 3.999999 stays inside. Negative values round away from
    // zero (-2,000,001). Magnitudes of 100,000,000 quarter notes or more, non-finite values and a
    // missing position drop both values without refusal.
    const Case cases[] = {
        {"at the bar start", 8.0, 8.0, false, 8'000'000, 8'000'000, false},
        {"last micro-quarter-note of the bar", 3.999999, 0.0, false, 3'999'999, 0, false},
        {"a whole bar after the bar start", 12.0, 8.0, false, {}, {}, true},
        {"rounds up onto the next bar", 3.9999995, 0.0, false, {}, {}, true},
        {"before the bar start", 7.5, 8.0, false, {}, {}, true},
        {"negative, rounded away from zero", -2.0000005, -4.0, false, -2'000'001, -4'000'000, false},
        {"just inside the range", 99'999'999.5, 99'999'996.0, false, 99'999'999'500'000, 99'999'996'000'000, false},
        {"at the range limit", 100'000'000.0, 99'999'996.0, false, {}, {}, false},
        {"negative range limit", -100'000'000.0, -100'000'000.0, false, {}, {}, false},
        {"non-finite", infinity, 0.0, false, {}, {}, false},
        {"position missing in a later block", 9.0, 8.0, true, {}, {}, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto capture = captureOf (44100.0, 1);
        capture.startObservation = fullHead (120.0, c.ppq, c.barStart);
        capture.positionMissing = c.positionMissing;

        if (c.refused)
        {
            EXPECT_EQ (refusalOf (capture), "Host bar reference does not contain first stored sample");
            continue;
        }

        const auto input = buildCaptureContext (capture, quellmarks::live::defaultControlValues);
        EXPECT_EQ (input.firstSamplePpq, c.first);
        EXPECT_EQ (input.lastBarStartPpq, c.bar);
        // Alignment origin is 4 exactly when the first-sample position is kept, and 0 otherwise.
        EXPECT_EQ (input.alignmentOrigin, c.first ? 4 : 0);
    }

    // One of the two positions alone is no alignment, and no refusal either.
    auto capture = captureOf (44100.0, 1);
    // Without the bar start, the position 50 is neither checked against bar 8 nor kept.
    capture.startObservation = fullHead (120.0, 50.0, 8.0);
    capture.startObservation.hasPpqPositionOfLastBarStart = false;
    EXPECT_FALSE (buildCaptureContext (capture, quellmarks::live::defaultControlValues).firstSamplePpq);
}

TEST (CaptureContext, RefusalsInOrder)
{
    struct Case
    {
        const char* name;
        std::function<void (CapturedAudio&)> change;
        std::optional<std::string> expected;
    };

    const std::string changed = "Tempo or time signature changed. Scan a section with constant tempo and 4/4.";
    const std::string notFourFour = "Tambrelo Live supports straight 4/4. Scan a 4/4 section.";

    const auto threeFour = [] (CapturedAudio& c) { c.startObservation.numerator = 3; };
    // With the bar start at 0, the position 9.0 lies more than one 4/4 bar past it, which triggers
    // the bar-reference refusal.
    const auto outsideBar = [] (CapturedAudio& c) { c.startObservation.ppqPositionOfLastBarStart = 0.0; };

    const Case cases[] = {
        {"end policy 2 before everything",
         [&] (CapturedAudio& c)
         {
             // End policy 2 is refused ahead of the tempo change and the 3/4 meter set alongside
             // it, so the end policy is checked first.
             c.captureEndPolicy = 2;
             c.tempoChanged = true;
             threeFour (c);
         },
         "Unknown capture end policy"},
        {"end policy 0 is accepted", [] (CapturedAudio& c) { c.captureEndPolicy = 0; }, std::nullopt},
        {"tempo changed before the meter",
         [&] (CapturedAudio& c)
         {
             // Both tempo and meter are wrong, but the change message wins, so the change check
             // runs before the 4/4 check.
             c.tempoChanged = true;
             threeFour (c);
         },
         changed},
        {"meter changed", [] (CapturedAudio& c) { c.meterChanged = true; }, changed},
        {"3/4 before the bar reference",
         [&] (CapturedAudio& c)
         {
             // The 4/4 refusal comes before the bar-reference refusal when both apply.
             threeFour (c);
             outsideBar (c);
         },
         notFourFour},
        {"4/8", [] (CapturedAudio& c) { c.startObservation.denominator = 8; }, notFourFour},
        {"no time signature is accepted", [] (CapturedAudio& c) { c.startObservation.hasTimeSignature = false; },
         std::nullopt},
        {"bar reference", outsideBar, "Host bar reference does not contain first stored sample"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto capture = captureOf (44100.0, 1);
        capture.startObservation = fullHead (120.0, 9.0, 8.0);
        c.change (capture);
        EXPECT_EQ (refusalOf (capture), c.expected);
    }
}
