// The processor object: defaults, status texts, sample rates and bus layouts.

#include "plugin/processor/PluginProcessor.h"
#include "support/BusLayoutCases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using Processor = QuellmarksVornaskAudioProcessor;
}

TEST (Processor, NewInstanceDefaults)
{
    Processor p;

    EXPECT_EQ (p.getName(), "Tambrelo Live");
    EXPECT_EQ (p.getStatusCode(), 0);
    EXPECT_EQ (p.getStatusMessage(), "");
    // The stored message stays empty, while statusMessageFor supplies the default text for code 0.
    EXPECT_EQ (Processor::statusMessageFor (p.getStatusCode()), "Scan audio -> Generate MIDI.");
    EXPECT_EQ (p.getSelectedStyle(), "rockpop");
    EXPECT_EQ (p.getEngineMode(), 1);
    EXPECT_EQ (p.getActiveControlPresetSlot(), 0);
    EXPECT_EQ (p.getLiveControlMappingVersion(), 1);
    EXPECT_EQ (p.getLiveFillUseVersion(), 1);
    EXPECT_EQ (p.getLiveResponseMask(), 7);
    EXPECT_EQ (p.getLiveControlMask(), 3);
    EXPECT_FALSE (p.isCaptureReady());
    EXPECT_EQ (p.getHostSampleRate(), 44100.0);
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getParameters().size(), 0);

    const auto c = p.getDspControls();
    // Every DSP control starts at 5.0.
    for (auto v : c.toArray())
        EXPECT_EQ (v, 5.0f);

    // All three preset slots start empty, with style edm and every control at 5.0, even though the
    // selected style is rockpop.
    for (int slot = 0; slot < 3; ++slot)
    {
        const auto preset = p.getControlPreset (slot);
        EXPECT_FALSE (preset.hasValue);
        EXPECT_EQ (preset.style, "edm");
        for (auto v : preset.controls.toArray())
            EXPECT_EQ (v, 5.0f);
    }

    const auto host = p.getHostMusicalContext();
    EXPECT_FALSE (host.hasTempo);
    EXPECT_FALSE (host.hasTimeSignature);
}

TEST (Processor, StatusTextsAndCodeRange)
{
    // Codes 4 and 5 share one text; codes outside 0 to 7 give an empty string.
    const std::pair<int, const char*> texts[] {
        { 0, "Scan audio -> Generate MIDI." },
        { 1, "Armed. Press Play in your DAW." },
        { 2, "Listening..." },
        { 3, "Analyzing your track..." },
        { 4, "Generating drums..." },
        { 5, "Generating drums..." },
        { 6, "MIDI ready. Hold and drag into your DAW." },
        { 7, "Something went wrong. Press Scan Audio to try again." },
        { 8, "" },
        { -1, "" },
    };

    for (const auto& [code, text] : texts)
        EXPECT_EQ (Processor::statusMessageFor (code), text) << code;

    Processor p;
    // Each pair is the stored code and the code read back: 1 and 7 are kept, while 8, -3 and 1000
    // read back as 0, and the message is kept in every case.
    const std::pair<int, int> codes[] { { 1, 1 }, { 7, 7 }, { 8, 0 }, { -3, 0 }, { 1000, 0 }, { 0, 0 } };

    for (const auto& [stored, read] : codes)
    {
        p.setStatus (stored, "message");
        EXPECT_EQ (p.getStatusCode(), read) << stored;
        EXPECT_EQ (p.getStatusMessage(), "message");
    }
}

TEST (Processor, PrepareToPlaySampleRates)
{
    struct Case
    {
        double rate;
        bool accepted;
    };

    // 384000 is accepted and 384001 is refused; a fractional rate, NaN and infinity are refused
    // too.
    const Case cases[] {
        { 44100.0, true },  { 48000.0, true },  { 96000.0, true },
        { 192000.0, true }, { 384000.0, true }, { 0.0, false },
        { -48000.0, false }, { 384001.0, false }, { 768000.0, false },
        { 44100.5, false }, { std::numeric_limits<double>::infinity(), false },
        { std::numeric_limits<double>::quiet_NaN(), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        Processor p;
        // Preparing at 48 kHz first gives a known rate, so a refused rate can be shown to leave 48
        // kHz in place.
        p.prepareToPlay (48000.0, 512);
        ASSERT_TRUE (p.isCaptureReady());

        p.prepareToPlay (c.rate, 512);
        EXPECT_EQ (p.isCaptureReady(), c.accepted);

        if (c.accepted)
        {
            EXPECT_EQ (p.getStatusCode(), 0);
            EXPECT_EQ (p.getStatusMessage(), "");
            EXPECT_EQ (p.getHostSampleRate(), c.rate);
        }
        else
        {
            EXPECT_EQ (p.getStatusCode(), 7);
            EXPECT_EQ (p.getStatusMessage(), "Live capture unavailable: Unsupported capture sample rate");
            // A refused rate never becomes the rate that captures are measured in.
            EXPECT_EQ (p.getHostSampleRate(), 48000.0);
        }
    }
}

TEST (Processor, RepeatedPrepareResetsStatus)
{
    Processor p;
    p.prepareToPlay (44100.0, 512);
    // A status 6 set before a second prepare must not survive it; the prepare clears both the code
    // and the message.
    p.setStatus (6, "MIDI ready. Drag or save MIDI.");
    p.prepareToPlay (44100.0, 256);

    EXPECT_TRUE (p.isCaptureReady());
    EXPECT_EQ (p.getStatusCode(), 0);
    EXPECT_EQ (p.getStatusMessage(), "");
}

TEST (Processor, BusLayouts)
{
    Processor p;

    EXPECT_EQ (p.getBusCount (true), 2);
    EXPECT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (true, 1)->getName(), "Sidechain");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_TRUE (p.getBus (true, 0)->isEnabledByDefault());
    // The sidechain bus exists but is disabled by default.
    EXPECT_FALSE (p.getBus (true, 1)->isEnabledByDefault());

    // The shared layout cases state whether each layout is supported, and the processor's answer
    // must match every one.
    for (const auto& c : tambrelo::test::busLayoutCases())
    {
        SCOPED_TRACE (c.name);
        const auto layout = c.toLayout<juce::AudioProcessor::BusesLayout>();
        EXPECT_EQ (p.isBusesLayoutSupported (layout), c.supported);
    }
}
