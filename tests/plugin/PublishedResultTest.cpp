// The texts a published result shows and logs, and the arrangement summary.

#include "plugin/PublishedResult.h"

#include <gtest/gtest.h>

namespace
{
using namespace quellmarks;

live::CaptureContext fullTiming()
{
    live::CaptureContext context;
    context.milliBpm = 123456;
    context.meter = std::make_pair<uint8_t, uint8_t> (4, 4);
    context.firstSamplePpq = 250000;
    return context;
}
} // namespace

TEST (PublishedResult, ReadyMessageNamesWhatIsMissing)
{
    struct Case
    {
        const char* name;
        void (*change) (live::CaptureContext&);
        beta::ResponseFlags flags;
        const char* expected;
    };

    const Case cases[] {
        { "current responses, complete timing", [] (live::CaptureContext&) {}, {},
          "MIDI ready. Drag or save MIDI." },
        { "every earlier response", [] (live::CaptureContext&) {}, { 0, 0, 0, 0 },
          "MIDI ready. Earlier SPACE and RISE response kept. Move FILLS to enable the current fill amount and OFF"
          ". Move SPACE, RISE or IMPACT to enable its current response"
          ". Move TIMING or FILL STYLE to enable it in this project. Drag or save MIDI." },
        { "one response still earlier", [] (live::CaptureContext&) {}, { 1, 1, 6, 3 },
          "MIDI ready. Move SPACE, RISE or IMPACT to enable its current response. Drag or save MIDI." },
        { "no host tempo", [] (live::CaptureContext& c) { c.milliBpm.reset(); }, {},
          "MIDI ready. Host timing data missing; fills may be limited. Drag or save MIDI." },
        { "no first-sample position", [] (live::CaptureContext& c) { c.firstSamplePpq.reset(); }, {},
          "MIDI ready. Host timing data missing; fills may be limited. Drag or save MIDI." },
        { "no metre", [] (live::CaptureContext& c) { c.meter.reset(); }, { 0, 1, 7, 3 },
          "MIDI ready. Host timing data missing; fills may be limited. Earlier SPACE and RISE response kept"
          ". Drag or save MIDI." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto context = fullTiming();
        c.change (context);
        EXPECT_EQ (beta::readyMessage (context, c.flags), c.expected);
    }
}

TEST (PublishedResult, ResultContextHasTempoAndMetreOnlyWhenKnown)
{
    const auto full = beta::resultContextOf (fullTiming());
    EXPECT_TRUE (full.hasTempo);
    EXPECT_EQ (full.tempo, 123.456);
    EXPECT_TRUE (full.hasTimeSignature);
    EXPECT_EQ (full.numerator, 4);
    EXPECT_EQ (full.denominator, 4);

    const auto none = beta::resultContextOf ({});
    EXPECT_FALSE (none.hasTempo);
    EXPECT_EQ (none.tempo, 0.0);
    EXPECT_FALSE (none.hasTimeSignature);
    EXPECT_EQ (none.numerator, 0);
    EXPECT_EQ (none.denominator, 0);
}

TEST (PublishedResult, EndDiagnosticsInSeconds)
{
    // 120 BPM: half a second per quarter note, so a micro-quarter-note is 5e-7 s.
    beta::EndDiagnostics end;
    end.lastActiveFrameExclusive = 96000;
    end.captureFrames = 150000;
    end.sampleRate = 48000.0;
    end.milliBpm = 120000;
    end.analysisDuration = 6000000;
    end.musicalEnd = 5500000;
    end.lastNoteOff = 5437500;
    end.terminalSilence = true;

    EXPECT_EQ (beta::endDiagnosticsLine (end),
               "Live end diagnostics (seconds): last active audio=2.000000, capture=3.125000, analyzed=3.000000, "
               "selected MIDI end=2.750000, last note-off=2.718750, terminal silence=confirmed");

    end.terminalSilence = false;
    EXPECT_TRUE (beta::endDiagnosticsLine (end).endsWith (", terminal silence=not confirmed"));
}

TEST (PublishedResult, ArrangementSummaryOfAPlan)
{
    const auto plan = beta::summariseArrangement (false, { "intro", "build", "", "drop" }, 3, false);
    EXPECT_EQ (plan.structure, "intro > build > drop");
    EXPECT_EQ (plan.transitions, "3");
    EXPECT_EQ (plan.confidence, "");
    EXPECT_EQ (plan.phrase, "");
    EXPECT_EQ (plan.repeats, "");
    EXPECT_EQ (plan.fills, "");
    EXPECT_EQ (plan.count, 0.0f);

    const auto fallback = beta::summariseArrangement (true, { "intro" }, 0, true);
    EXPECT_EQ (fallback.structure, "No reliable structure detected");
    EXPECT_EQ (fallback.transitions, "0");
    EXPECT_EQ (fallback.confidence, "low");

    EXPECT_EQ (beta::summariseArrangement (false, { "", "" }, 0, false).structure, "");
}
