// The texts a published result shows and logs, the arrangement summary, and what
// publishing and the window read from a result's analysis and performance.

#include "plugin/PublishedResult.h"

#include "analysis/OfflineAnalysis.h"
#include "plugin/LiveBetaWorker.h"
#include "support/FixturePerformance.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using namespace quellmarks;

// Checks the helpers behind a published result. readyMessage builds the status text from missing
// host timing and response flags. resultContextOf and endDiagnosticsLine turn stored timing and
// frame or micro-quarter-note counts into tempo and seconds. The arrangement summaries join a
// plan's section types, and readPublishedFacts and lastGenerationOf read a result's shared
// analysis and performance. fullTiming is complete host timing, 123.456 BPM in 4/4 with a
// first-sample position, which each case then takes apart.
live::CaptureContext fullTiming()
{
    live::CaptureContext context;
    context.milliBpm = 123456;
    context.meter = std::make_pair<uint8_t, uint8_t> (4, 4);
    context.firstSamplePpq = 250000;
    return context;
}
// Assigning through the CaptureContext base sets only the timing fields; the rest of the input
// keeps its defaults.
live::OfflineAnalysisInput analysisInput()
{
    live::OfflineAnalysisInput input;
    static_cast<live::CaptureContext&> (input) = fullTiming();
    return input;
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

    // Default flags add no notice and all-zero flags add every one. The rows show the order:
    // timing, earlier SPACE and RISE kept, FILLS, SPACE/RISE/IMPACT, TIMING/FILL STYLE, then the
    // closing sentence. Losing the tempo, the position or the metre gives the same single timing
    // sentence.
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
    // 123,456 milli-BPM ÷ 1000 = 123.456.
    EXPECT_EQ (full.tempo, 123.456);
    EXPECT_TRUE (full.hasTimeSignature);
    EXPECT_EQ (full.numerator, 4);
    EXPECT_EQ (full.denominator, 4);

    // An empty context gives zero tempo and metre, with both flags false.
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

    // 96,000 and 150,000 frames ÷ 48,000 = 2.0 and 3.125 s. 6,000,000, 5,500,000 and 5,437,500
    // micro-quarter-notes × 5e-7 s = 3.0, 2.75 and 2.71875 s, each printed to six decimals.
    EXPECT_EQ (beta::endDiagnosticsLine (end),
               "Live end diagnostics (seconds): last active audio=2.000000, capture=3.125000, analyzed=3.000000, "
               "selected MIDI end=2.750000, last note-off=2.718750, terminal silence=confirmed");

    end.terminalSilence = false;
    EXPECT_TRUE (beta::endDiagnosticsLine (end).endsWith (", terminal silence=not confirmed"));
}

TEST (PublishedResult, ArrangementSummaryOfAPlan)
{
    // Untyped sections are skipped and the rest are joined with " > ". The transition count
    // becomes text, and confidence stays empty unless the last flag is set. Phrase, repeats and
    // fills stay empty and count stays 0.
    const auto plan = beta::summariseArrangement (false, { "intro", "build", "", "drop" }, 3, false);
    EXPECT_EQ (plan.structure, "intro > build > drop");
    EXPECT_EQ (plan.transitions, "3");
    EXPECT_EQ (plan.confidence, "");
    EXPECT_EQ (plan.phrase, "");
    EXPECT_EQ (plan.repeats, "");
    EXPECT_EQ (plan.fills, "");
    EXPECT_EQ (plan.count, 0.0f);

    // The fallback flag replaces the structure text, whatever the section list holds.
    const auto fallback = beta::summariseArrangement (true, { "intro" }, 0, true);
    EXPECT_EQ (fallback.structure, "No reliable structure detected");
    EXPECT_EQ (fallback.transitions, "0");
    EXPECT_EQ (fallback.confidence, "low");

    // A list of only empty types gives an empty structure, not the fallback text.
    EXPECT_EQ (beta::summariseArrangement (false, { "", "" }, 0, false).structure, "");
}

TEST (PublishedResult, ArrangementSummaryOfAPerformance)
{
    // The fixture's plan: sections "intro", "verse", "break", " Verse" and "drop" as typed
    // by the planner, one transition the planner made, a confident source.
    struct Case
    {
        const char* name;
        std::function<void (live::OfflinePerformance&)> change;
        const char* structure;
        const char* transitions;
        const char* confidence;
    };

    // " Verse" comes out as "verse", so the leading space and the capital are dropped before
    // joining. An untyped section drops out, and the transition count follows the length of the
    // transition plan's list.
    const Case cases[]{
        {"as planned", [] (live::OfflinePerformance&) {}, "intro > verse > break > verse > drop", "1", ""},
        {"an untyped section and two transitions",
         [] (live::OfflinePerformance& p)
         {
             p.songPlan.sections[1].type.clear();
             p.transitionPlan.transitions.push_back (p.transitionPlan.transitions.front());
         },
         "intro > break > verse > drop", "2", ""},
        {"structure fallback, low confidence",
         [] (live::OfflinePerformance& p)
         {
             p.songPlan.structureFallback = true;
             p.songPlan.analysisMetadata.sourceLowConfidence = 1;
             p.transitionPlan.transitions.clear();
         },
         "No reliable structure detected", "0", "low"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh fixture per row keeps one row's changes out of the next.
        auto performance = tambrelo::test::fixturePerformance ({});
        c.change (performance);
        const auto summary = beta::buildLiveArrangementSummary (performance);
        EXPECT_EQ (summary.structure, c.structure);
        EXPECT_EQ (summary.transitions, c.transitions);
        EXPECT_EQ (summary.confidence, c.confidence);
        EXPECT_EQ (summary.phrase, "");
        EXPECT_EQ (summary.repeats, "");
        EXPECT_EQ (summary.fills, "");
        EXPECT_EQ (summary.count, 0.0f);
    }
}

TEST (PublishedResult, FactsOfAResultComeFromItsAnalysisAndPerformance)
{
    beta::LiveBetaResult result;
    result.performance = std::make_shared<live::OfflinePerformance> (tambrelo::test::fixturePerformance ({}));

    // Without the analysis, or with an empty one, nothing is read.
    for (const auto& analysis : {std::shared_ptr<live::OfflineAnalysis>(), std::make_shared<live::OfflineAnalysis>()})
    {
        // A null pointer and a default-constructed analysis are refused with the same text.
        result.analysis = analysis;
        try
        {
            beta::readPublishedFacts (result);
            ADD_FAILURE() << "read a result without analysis data";
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_STREQ (e.what(), "Moved-from offline analysis");
        }
    }

    // The fixture's plan: foundation evidence of 3,072,000 captured frames at 48 kHz, the
    // last active one before 3,000,000; 128,000,000 micro-QN analysed and planned at the
    // default 120 BPM; the last expressed event a crash from 4,001,041 for 1,000,000; FILLS
    // policy 1 at amount 700.
    live::OfflineAnalysisData data;
    // Only timing is set, so facts.context comes from this analysis input, while
    // facts.end.milliBpm (120,000) comes from the plan.
    data.input = analysisInput();
    result.analysis =
        std::make_shared<live::OfflineAnalysis> (std::make_shared<const live::OfflineAnalysisData> (data));

    const auto facts = beta::readPublishedFacts (result);
    EXPECT_EQ (facts.summary.structure, "intro > verse > break > verse > drop");
    EXPECT_EQ (facts.summary.transitions, "1");
    EXPECT_EQ (facts.context.milliBpm, 123456u);
    EXPECT_EQ (facts.context.firstSamplePpq, 250000);
    EXPECT_EQ (facts.context.meter, std::make_optional (std::make_pair<uint8_t, uint8_t> (4, 4)));
    EXPECT_EQ (facts.fillUsePolicy, 1u);
    EXPECT_EQ (facts.fillsAmount, 700u);
    EXPECT_EQ (facts.end.lastActiveFrameExclusive, 3'000'000u);
    EXPECT_EQ (facts.end.captureFrames, 3'072'000u);
    EXPECT_EQ (facts.end.sampleRate, 48000.0);
    EXPECT_EQ (facts.end.milliBpm, 120'000u);
    EXPECT_EQ (facts.end.analysisDuration, 128'000'000);
    EXPECT_EQ (facts.end.musicalEnd, 128'000'000);
    // The crash ends at 4,001,041 + 1,000,000 = 5,001,041, while the musical end equals the
    // analysed 128,000,000.
    EXPECT_EQ (facts.end.lastNoteOff, 5'001'041);
    EXPECT_FALSE (facts.end.terminalSilence);

    // The last note-off is the largest end of any event, not the end of the last one; none gives 0.
    auto reordered = *result.performance;
    // The swap puts the crash first, and the event now last is given an end of −20 + 10 = −10.
    std::swap (reordered.expression.expressed.events.front(), reordered.expression.expressed.events.back());
    auto& events = reordered.expression.expressed.events;
    events.back().onset = -20;
    events.back().duration = 10;
    // Each shared copy snapshots reordered, so every later edit to events needs a new copy before
    // it is read.
    result.performance = std::make_shared<live::OfflinePerformance> (reordered);
    EXPECT_EQ (beta::readPublishedFacts (result).end.lastNoteOff, 5'001'041);
    events = {events.back()};
    result.performance = std::make_shared<live::OfflinePerformance> (reordered);
    // A lone negative end is reported as it is, not raised to 0.
    EXPECT_EQ (beta::readPublishedFacts (result).end.lastNoteOff, -10) << "one event before the song's start";
    events.clear();
    result.performance = std::make_shared<live::OfflinePerformance> (reordered);
    EXPECT_EQ (beta::readPublishedFacts (result).end.lastNoteOff, 0);

    result.performance.reset();
    // Without the performance, the facts cannot be read and the call throws.
    EXPECT_THROW (beta::readPublishedFacts (result), std::invalid_argument);
}

TEST (PublishedResult, LastGenerationOfAResult)
{
    struct Case
    {
        uint8_t style;
        uint8_t fillUse;
        uint16_t fillAmount;
        const char* styleWord;
        bool policyOne, off;
    };

    // Style 0 names rockpop, and both 1 and 2 name soulfunk. FILLS counts as policy one when
    // fillUseVersion is 1, and as off only when that holds and the amount is 0.
    const Case cases[]{
        {0, 1, 0, "rockpop", true, true},
        {1, 1, 500, "soulfunk", true, false},
        {2, 0, 0, "soulfunk", false, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "style " << int (c.style) << ", FILLS " << int (c.fillUse) << " at "
                                         << c.fillAmount);
        live::PerformanceRequest request;
        request.style = c.style;
        auto performance = tambrelo::test::fixturePerformance (request);
        performance.transitionPlan.options.fillUseVersion = c.fillUse;
        performance.transitionPlan.options.fillAmount = c.fillAmount;

        beta::LiveBetaResult result;
        result.controls = {1, 2, 3, 4, 6, 7};
        result.controlMask = 2;
        result.performance = std::make_shared<live::OfflinePerformance> (performance);

        const auto info = beta::lastGenerationOf (result);
        ASSERT_TRUE (info.has_value());
        // The controls and the control mask come from the result itself, not from the performance.
        EXPECT_EQ (info->controls, result.controls);
        EXPECT_EQ (info->styleWord, c.styleWord);
        EXPECT_EQ (info->controlMask, 2);
        EXPECT_EQ (info->fillsPolicyOne, c.policyOne);
        EXPECT_EQ (info->fillsOff, c.off);
    }

    EXPECT_FALSE (beta::lastGenerationOf ({}).has_value()) << "a result without its performance";
}
