// What the window reads from the processor, and the setters it writes through.

#include "support/PumpFixtures.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using namespace pump_test;
using Controls = Processor::DspControls;

// Copies the controls into a vector, so two whole sets compare with one EXPECT_EQ and print
// element by element when they differ.
std::vector<float> valuesOf (const Controls& c)
{
    const auto a = c.toArray();
    return { a.begin(), a.end() };
}
} // namespace

// BPM is rounded to the nearest whole number (119.5 gives 120, 120.5 gives 121, 120.49 gives 120);
// a missing, negative or infinite BPM shows "--", and a metre with a zero numerator or denominator
// shows "--/--".
TEST (EditorSnapshot, HostTextFromThePlayHead)
{
    using TimeSignature = juce::AudioPlayHead::TimeSignature;

    struct Case
    {
        std::optional<double> bpm;
        std::optional<TimeSignature> metre;
        const char* expected;
    };

    const Case cases[] {
        { 119.5, TimeSignature { 4, 4 }, "120 BPM - 4/4" },
        { 120.5, TimeSignature { 4, 4 }, "121 BPM - 4/4" },
        { 120.49, TimeSignature { 7, 8 }, "120 BPM - 7/8" },
        { std::nullopt, TimeSignature { 3, 4 }, "-- BPM - 3/4" },
        { -120.0, std::nullopt, "-- BPM - --/--" },
        { std::numeric_limits<double>::infinity(), TimeSignature { 4, 0 }, "-- BPM - --/--" },
        { 90.0, TimeSignature { 0, 4 }, "90 BPM - --/--" },
    };

    Scan scan (44100.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        scan.host.transport().bpm = c.bpm;
        scan.host.transport().timeSignature = c.metre;
        scan.stopTransport();
        EXPECT_EQ (scan.processor.getUiSnapshot().hostText, c.expected);
    }

    // After a reset the text falls back to both placeholders, whatever the transport last
    // reported.
    scan.reset();
    EXPECT_EQ (scan.processor.getUiSnapshot().hostText, "-- BPM - --/--");
}

TEST (EditorSnapshot, CaptureProgressAndLevel)
{
    // Defaults before any scan: a 300-second limit, engine mode 1 and the "rockpop" style.
    Scan scan (44100.0);
    auto snapshot = scan.processor.getUiSnapshot();
    EXPECT_EQ (snapshot.captureLimitSeconds, 300.0);
    EXPECT_EQ (snapshot.engineMode, 1);
    EXPECT_EQ (snapshot.style, "rockpop");

    scan.arm();
    snapshot = scan.processor.getUiSnapshot();
    EXPECT_EQ (snapshot.captureSeconds, 0.0);
    EXPECT_FALSE (snapshot.hasSpectrum);

    // 22050 frames at 44100 Hz is 0.5 s of capture.
    scan.play (22050);
    snapshot = scan.processor.getUiSnapshot();
    EXPECT_EQ (snapshot.captureSeconds, 0.5);
    EXPECT_GT (snapshot.level, 0.0f);
    EXPECT_TRUE (snapshot.hasSpectrum);

    // It keeps the captured length once the capture is handed on.
    scan.stopTransport();
    // Once stopped, the status code is 5 and the snapshot keeps the 0.5 s length.
    ASSERT_EQ (scan.processor.getStatusCode(), 5);
    EXPECT_EQ (scan.processor.getUiSnapshot().captureSeconds, 0.5);

    scan.reset();
    snapshot = scan.processor.getUiSnapshot();
    EXPECT_EQ (snapshot.captureSeconds, 0.0);
    EXPECT_EQ (snapshot.level, 0.0f);
    EXPECT_FALSE (snapshot.hasSpectrum);
}

TEST (EditorSnapshot, MidiReadyOnlyForStatus6WithBothFilesAndTheSummaryOnlyForTheCurrentResult)
{
    struct Case
    {
        const char* name;
        int32_t status;
        bool midiHasBytes, midiDeleted, wavDeleted, resultStale;
        bool ready, summary;
    };

    // MIDI counts as ready only for status 6 with both files present and a MIDI file that has
    // bytes; the summary also needs the kept result to be the current one, so a newer request
    // keeps MIDI ready but hides the summary.
    const Case cases[] {
        { "ready", 6, true, false, false, false, true, true },
        { "MIDI deleted", 6, true, true, false, false, false, false },
        { "MIDI emptied", 6, false, false, false, false, false, false },
        { "WAV deleted", 6, true, false, true, false, false, false },
        { "regenerating", 5, true, false, false, false, false, false },
        { "after an error", 7, true, false, false, false, false, false },
        { "a newer request is current", 6, true, false, false, true, true, false },
    };

    ArrangementSummary summary;
    summary.structure = "intro > drop";
    summary.transitions = "1";
    // The kept summary has an empty confidence, while a summary that is not shown reads "low", so
    // the confidence check tells which of the two the snapshot returned.
    summary.confidence = "";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Scan scan (44100.0);
        auto& p = scan.processor;

        quellmarks::beta::LiveBetaResult kept;
        kept.wav = quellmarks::beta::TempFile::create (".wav");
        kept.mid = quellmarks::beta::TempFile::create (".mid");
        ASSERT_TRUE (kept.wav->file.replaceWithText ("capture"));
        ASSERT_TRUE (kept.mid->file.replaceWithText (c.midiHasBytes ? "MThd" : ""));
        kept.controls = {1, 2, 3, 4, 6, 7};
        kept.controlMask = 1;
        kept.performance =
            std::make_shared<quellmarks::live::OfflinePerformance> (tambrelo::test::fixturePerformance ({}));
        const auto wavFile = kept.wav->file;
        const auto midFile = kept.mid->file;
        ProcessorTestAccess::keepResult (p, std::move (kept), summary, c.status);

        if (c.midiDeleted)
            midFile.deleteFile();
        if (c.wavDeleted)
            wavFile.deleteFile();
        // Arming a new scan makes the kept result belong to an older request.
        if (c.resultStale)
            ProcessorTestAccess::armScan (p, 1000);

        const auto snapshot = p.getUiSnapshot();
        EXPECT_EQ (snapshot.midiReady, c.ready);
        EXPECT_EQ (snapshot.midiAvailable, c.ready);
        // Both paths are reported whether or not the MIDI counts as ready.
        EXPECT_EQ (snapshot.midiFile, midFile);
        EXPECT_EQ (snapshot.capturedWavFile, wavFile);
        EXPECT_EQ (snapshot.summary.structure, c.summary ? "intro > drop" : "");
        EXPECT_EQ (snapshot.summary.confidence, c.summary ? "" : "low");
        // lastGeneration exists only together with the summary and carries the kept controls and
        // mask, plus the style selected at that time.
        ASSERT_EQ (snapshot.lastGeneration.has_value(), c.summary);
        if (c.summary)
        {
            EXPECT_EQ (snapshot.lastGeneration->controls, (quellmarks::live::ControlValues{1, 2, 3, 4, 6, 7}));
            EXPECT_EQ (snapshot.lastGeneration->styleWord, "rockpop");
            EXPECT_EQ (snapshot.lastGeneration->controlMask, 1);
        }
    }
}

TEST (EditorSnapshot, ControlAndStyleSettersClamp)
{
    Scan scan (44100.0);
    auto& p = scan.processor;

    // Each control is clamped into 0..10: -1 and -0.001 become 0, and 12 becomes 10.
    p.setDspControls ({ -1.0f, 12.0f, 0.0f, 10.0f, 5.5f, -0.001f });
    EXPECT_EQ (valuesOf (p.getDspControls()), (std::vector<float> { 0.0f, 10.0f, 0.0f, 10.0f, 5.5f, 0.0f }));

    // An empty style falls back to "edm"; any other word is stored as given, with its case kept.
    const std::pair<const char*, const char*> styles[] {
        { "", "edm" }, { "SoulFunk", "SoulFunk" }, { "jazz", "jazz" }
    };
    for (const auto& [given, stored] : styles)
    {
        p.setSelectedStyle (given);
        EXPECT_EQ (p.getSelectedStyle(), stored);
    }

    // Storing: slot clamped, controls clamped, and the preset becomes current.
    p.storeControlPreset (5, "", { 11.0f, 1.0f, 2.0f, 3.0f, 4.0f, -3.0f });
    const auto stored = p.getControlPreset (2);
    EXPECT_TRUE (stored.hasValue);
    EXPECT_EQ (stored.style, "edm");
    EXPECT_EQ (valuesOf (stored.controls), (std::vector<float> { 10.0f, 1.0f, 2.0f, 3.0f, 4.0f, 0.0f }));
    EXPECT_EQ (p.getActiveControlPresetSlot(), 2);
    EXPECT_EQ (p.getSelectedStyle(), "edm");
    EXPECT_EQ (valuesOf (p.getDspControls()), valuesOf (stored.controls));

    p.storeControlPreset (-4, "soulfunk", { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f });
    EXPECT_TRUE (p.getControlPreset (0).hasValue);
    p.setSelectedStyle ("rockpop");

    // Recalling an empty slot makes it active and changes nothing else.
    juce::String style ("untouched");
    // Sentinel values show that a failed recall writes nothing to its out-parameters.
    Controls out { 7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f };
    EXPECT_FALSE (p.recallControlPreset (1, style, out));
    EXPECT_EQ (p.getActiveControlPresetSlot(), 1);
    EXPECT_EQ (style, "untouched");
    EXPECT_EQ (out.breakSensitivity, 7.0f);
    EXPECT_EQ (p.getSelectedStyle(), "rockpop");

    // Recalling also sets the selected style to the preset's "edm".
    EXPECT_TRUE (p.recallControlPreset (9, style, out));
    EXPECT_EQ (p.getActiveControlPresetSlot(), 2);
    EXPECT_EQ (style, "edm");
    EXPECT_EQ (valuesOf (out), valuesOf (stored.controls));
    EXPECT_EQ (p.getSelectedStyle(), "edm");
}

TEST (EditorSnapshot, ResponseFlagsOnlyGainTheirOwnBits)
{
    struct Case
    {
        const char* name;
        bool response; // else the control mask
        uint8_t before;
        int bit;
        uint8_t after;
    };

    // Only the single response bits 1, 2 and 4, and the single control bits 1 and 2, are added; a
    // combination such as 3, an unknown bit, or 0 leaves the mask as it was, for example 0 stays 0
    // for bit 3.
    const Case cases[] {
        { "SPACE", true, 0, 1, 1 },        { "IMPACT", true, 1, 4, 5 },
        { "RISE", true, 5, 2, 7 },         { "SPACE and RISE at once", true, 0, 3, 0 },
        { "unknown bit", true, 0, 8, 0 },  { "nothing", true, 4, 0, 4 },
        { "TIMING", false, 0, 1, 1 },      { "FILL STYLE", false, 1, 2, 3 },
        { "both at once", false, 0, 3, 0 }, { "unknown control bit", false, 0, 4, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Scan scan (44100.0);
        auto& p = scan.processor;
        // Response cases start with the control mask at 3 and control cases with the response mask
        // at 7, so each case changes only the mask it tests.
        ProcessorTestAccess::setResponseFlags (p, 1, 1, c.response ? c.before : 7, c.response ? 3 : c.before);

        if (c.response)
        {
            p.activateLiveResponseVersion (c.bit);
            EXPECT_EQ (p.getLiveResponseMask(), c.after);
        }
        else
        {
            p.activateLiveControlVersion (c.bit);
            EXPECT_EQ (p.getLiveControlMask(), c.after);
        }
    }

    Scan scan (44100.0);
    auto& p = scan.processor;
    ProcessorTestAccess::setResponseFlags (p, 1, 0, 1, 2);
    EXPECT_FALSE (p.isLiveFillUseActive());
    p.activateLiveFillUse();
    EXPECT_TRUE (p.isLiveFillUseActive());

    // A version is active when all of its bits are in the mask: with mask 1, 1 and 0 are active
    // and 3 is not; after bit 2 is added the mask is 3, so 3 is active but 7 is not.
    EXPECT_TRUE (p.isLiveResponseVersionActive (1));
    EXPECT_FALSE (p.isLiveResponseVersionActive (3));
    EXPECT_TRUE (p.isLiveResponseVersionActive (0));
    p.activateLiveResponseVersion (2);
    EXPECT_TRUE (p.isLiveResponseVersionActive (3));
    EXPECT_FALSE (p.isLiveResponseVersionActive (7));
    // Only the low 8 bits count.
    EXPECT_TRUE (p.isLiveResponseVersionActive (0x103));

    // With the control mask at 2, version 2 is active, while 3 also needs bit 1 and is not.
    EXPECT_TRUE (p.isLiveControlVersionActive (2));
    EXPECT_FALSE (p.isLiveControlVersionActive (3));
}
