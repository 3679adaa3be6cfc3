// Ownership spans and their boundary names on the hand-built plan of ExpressionFixture.h and
// variants of it (split phrases, planned silence, rhythmic-foundation windows, the cadence
// fill policies), worked out from the rules by hand; the fit test and its clamp reasons
// against golden/make_expression_goldens.py.

#include "performance/expression/ExpressionSpans.h"
#include "ExpressionFixture.h"
#include "analysis/Refusal.h"
#include "performance/EventContract.h"
#include "performance/expression/golden/ExpressionGoldens.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace quellmarks::live;
using namespace quellmarks::live::test;

namespace
{
using PlanChange = std::function<void (TransitionPlan&)>;

/** The verse played as two phrases, the first ending at split. */
PlanChange splitVersePhrase (int64_t split)
{
    // Copies the verse phrase as phrase 3 over [split, old end) and cuts the original to end at
    // split; with split 8M this gives phrase 1 over [0, 8M) and phrase 3 over [8M, 16M), both
    // still in section 1.
    return [split] (TransitionPlan& plan)
    {
        auto& phrases = plan.songPlan.phrases;
        auto second = phrases[0];
        second.id = 3;
        second.window = {split, phrases[0].window.end};
        // Must run after the line above, which still reads the uncut end.
        phrases[0].window.end = split;
        // Inserted right after the first phrase so the list stays in time order.
        phrases.insert (phrases.begin() + 1, second);
    };
}

PlanChange silenceAt (TimeRange range)
{
    // Replaces the whole silence list rather than adding to it.
    return [range] (TransitionPlan& plan) { plan.songPlan.silence = {range}; };
}

/** Backbeat runs [2M, 6M), [7.25M, 7.75M) and [8M, 12M); no backbeat elsewhere. */
void foundationWindows (TransitionPlan& plan)
{
    // The nine windows tile [0, 32M) without gaps; neighbouring backbeat windows such as [2M, 4M)
    // and [4M, 6M) act as one run, as the span tests below expect, and with a rhythm policy of 0
    // the windows name no boundaries.
    auto& foundation = plan.songPlan.foundation;
    foundation.rhythmPolicy = 1;
    const std::vector<std::pair<TimeRange, bool>> windows{
        {{0, 2'000'000}, false},         {{2'000'000, 4'000'000}, true},   {{4'000'000, 6'000'000}, true},
        {{6'000'000, 7'250'000}, false}, {{7'250'000, 7'750'000}, true},   {{7'750'000, 8'000'000}, false},
        {{8'000'000, 10'000'000}, true}, {{10'000'000, 12'000'000}, true}, {{12'000'000, 32'000'000}, false},
    };

    for (const auto& [window, backbeat] : windows)
    {
        FoundationWindow w;
        w.window = window;
        w.ordinaryBackbeat = backbeat;
        foundation.windows.push_back (w);
    }
}

PlanChange risePolicy (uint8_t policy)
{
    return [policy] (TransitionPlan& plan) { plan.options.risePolicy = policy; };
}

PlanChange fillUseVersion (uint8_t version)
{
    return [version] (TransitionPlan& plan) { plan.options.fillUseVersion = version; };
}

PlanChange both (PlanChange a, PlanChange b)
{
    // Applies a and then b to the same plan, so b sees what a did.
    return [a, b] (TransitionPlan& plan)
    {
        a (plan);
        b (plan);
    };
}

void noChange (TransitionPlan&) {}

constexpr uint64_t groove = 77;                                          // any groove id
// Built from the beat fill's id, so the span rules treat it as that fill's note, unlike the groove
// id.
constexpr uint64_t beatFillNote = fillNoteEventId (beatFillId, 250'000); // a fill-owned id

PerformanceEvent spanHit (uint64_t id, uint8_t code, int64_t nominal)
{
    // Only the hi-hat takes the closed-hat articulation; every other code is a plain drum hit.
    const uint8_t art = code == instrument::hiHat ? articulation::closedHat : articulation::drum;
    return drumHit (id, code, art, nominal, thirtySecondLength);
}

EventOwner ownedBy (uint64_t id, uint64_t section, uint64_t phrase)
{
    // The section id is reused as the group id, and the bar field is 1 in every owner built here.
    return {id, section, phrase, section, 1, false};
}
} // namespace

TEST (ExpressionSpans, SpanAndBoundaryNames)
{
    using namespace instrument;

    // Each case names the plan change, the hit and its owner, then the span expected and the names
    // expected at its start and end, several names joined by semicolons.
    struct Case
    {
        const char* name;
        PlanChange change;
        PerformanceEvent event;
        EventOwner owner;
        TimeRange span;
        const char* startNames;
        const char* endNames;
    };
    // Spans follow the fixture: verse [0, 16M), chorus [16M, 32M), fills over [7M, 8M), [14M, 16M)
    // and [26M, 28M). A groove hit runs from the nearest boundary at or before its onset to the
    // nearest after it; the snare at 9M lies between the beat fill's landing at 8M and the section
    // fill's start at 14M, so [8M, 14M). A fill note keeps to its fill's window, and where several
    // boundaries fall on one time, as section, phrase and fill at 16M, all are named.
    const Case cases[] = {
        {"the first kick ends where the verse fill starts",
         noChange,
         spanHit (groove, kick, 0),
         ownedBy (groove, 1, 1),
         {0, 7'000'000},
         "capture_start;section_start;phrase_start",
         "fill_start"},
        {"a snare between two fills",
         noChange,
         spanHit (groove, snare, 9'000'000),
         ownedBy (groove, 1, 1),
         {8'000'000, 14'000'000},
         "fill_end",
         "fill_start"},
        {"a fill note keeps to its window",
         noChange,
         spanHit (beatFillNote, snare, 7'500'000),
         ownedBy (beatFillNote, 1, 1),
         {7'000'000, 8'000'000},
         "fill_start",
         "fill_end"},
        {"a section fill ends with the section",
         noChange,
         spanHit (fillNoteEventId (sectionFillId, 0), snare, 14'000'000),
         ownedBy (fillNoteEventId (sectionFillId, 0), 1, 1),
         {14'000'000, 16'000'000},
         "fill_start",
         "section_end;phrase_end;fill_end"},
        {"the landing kick starts with the chorus",
         noChange,
         spanHit (groove, kick, 16'000'000),
         ownedBy (groove, 2, 2),
         {16'000'000, 26'000'000},
         "section_start;phrase_start;fill_end",
         "fill_start"},
        {"the last hat ends at the musical end",
         noChange,
         spanHit (groove, hiHat, 30'000'000),
         ownedBy (groove, 2, 2),
         {28'000'000, 32'000'000},
         "fill_end",
         "selected_musical_end;section_end;phrase_end"},
        {"a fill landing on a phrase boundary inside the verse",
         splitVersePhrase (8'000'000),
         spanHit (beatFillNote, snare, 7'500'000),
         ownedBy (beatFillNote, 1, 1),
         {7'000'000, 8'000'000},
         "fill_start",
         "phrase_end;fill_end"},
        {"silence ahead ends the span",
         silenceAt ({10'000'000, 12'000'000}),
         spanHit (groove, snare, 9'000'000),
         ownedBy (groove, 1, 1),
         {8'000'000, 10'000'000},
         "fill_end",
         "silence_start"},
        {"silence behind starts it",
         silenceAt ({10'000'000, 12'000'000}),
         spanHit (groove, snare, 13'000'000),
         ownedBy (groove, 1, 1),
         {12'000'000, 14'000'000},
         "silence_end",
         "fill_start"},
        {"a phrase ending inside a fill cuts its note",
         splitVersePhrase (7'750'000),
         spanHit (beatFillNote, snare, 7'500'000),
         ownedBy (beatFillNote, 1, 1),
         {7'000'000, 7'750'000},
         "fill_start",
         "phrase_end"},
        {"a cadence fill note takes its whole window (RISE policy 3)",
         both (splitVersePhrase (7'750'000), risePolicy (3)),
         spanHit (beatFillNote, snare, 7'500'000),
         ownedBy (beatFillNote, 1, 1),
         {7'000'000, 8'000'000},
         "fill_start",
         "fill_end"},
        {"and under FILLS use version 1",
         both (splitVersePhrase (7'750'000), fillUseVersion (1)),
         spanHit (beatFillNote, snare, 7'500'000),
         ownedBy (beatFillNote, 1, 1),
         {7'000'000, 8'000'000},
         "fill_start",
         "fill_end"},
        {"RISE policy 2 is not a cadence policy",
         both (splitVersePhrase (7'750'000), risePolicy (2)),
         spanHit (beatFillNote, snare, 7'500'000),
         ownedBy (beatFillNote, 1, 1),
         {7'000'000, 7'750'000},
         "fill_start",
         "phrase_end"},
        {"a groove hit is never cadence-owned",
         both (splitVersePhrase (7'750'000), risePolicy (3)),
         spanHit (groove, snare, 7'500'000),
         ownedBy (groove, 1, 1),
         {7'000'000, 7'750'000},
         "fill_start",
         "phrase_end"},
        {"a kick keeps to its backbeat run",
         foundationWindows,
         spanHit (groove, kick, 3'000'000),
         ownedBy (groove, 1, 1),
         {2'000'000, 6'000'000},
         "rhythmic_foundation_state_boundary",
         "rhythmic_foundation_state_boundary"},
        {"a hat does not",
         foundationWindows,
         spanHit (groove, hiHat, 3'000'000),
         ownedBy (groove, 1, 1),
         {0, 7'000'000},
         "capture_start;section_start;phrase_start",
         "fill_start"},
        {"a kick outside any run is not clamped",
         foundationWindows,
         spanHit (groove, kick, 1'000'000),
         ownedBy (groove, 1, 1),
         {0, 7'000'000},
         "capture_start;section_start;phrase_start",
         "fill_start"},
        {"a snare's run starts where the fill lands",
         foundationWindows,
         spanHit (groove, snare, 9'000'000),
         ownedBy (groove, 1, 1),
         {8'000'000, 12'000'000},
         "fill_end;rhythmic_foundation_state_boundary",
         "rhythmic_foundation_state_boundary"},
        {"a fill snare inside a run",
         foundationWindows,
         spanHit (beatFillNote, snare, 7'500'000),
         ownedBy (beatFillNote, 1, 1),
         {7'250'000, 7'750'000},
         "rhythmic_foundation_state_boundary",
         "rhythmic_foundation_state_boundary"},
        {"a cadence fill snare ignores the run",
         both (foundationWindows, risePolicy (3)),
         spanHit (beatFillNote, snare, 7'500'000),
         ownedBy (beatFillNote, 1, 1),
         {7'000'000, 8'000'000},
         "fill_start",
         "fill_end"},
    };

    // With the verse split at 7.75M, a fill note's span stops at that phrase end unless RISE
    // policy 3 or FILLS use version 1 makes it a cadence fill, which keeps the whole window [7M,
    // 8M); policy 2 and groove hits get no such exception. Foundation runs clamp a kick or snare
    // whose onset lies in a backbeat run, but not a hat, a kick outside any run, or a cadence fill
    // note.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh plan for each case keeps one case's change out of the next.
        auto plan = expressionPlan();
        c.change (plan);

        const auto span = checkPlannedSilence (plan, c.event, c.owner);
        EXPECT_EQ (span.start, c.span.start);
        EXPECT_EQ (span.end, c.span.end);
        // Names are asked for at the start with true and at the end with false, since one time
        // names differently as each end.
        EXPECT_EQ (boundaryReferenceName (plan, c.owner, span.start, true), c.startNames);
        EXPECT_EQ (boundaryReferenceName (plan, c.owner, span.end, false), c.endNames);
        // An unmoved hit must pass the fit test within its own span in every case.
        EXPECT_TRUE (isTickRepresentable (c.event, 0, span));
    }
}

TEST (ExpressionSpans, NamesDependOnWhichEndTheTimeIs)
{
    const auto plan = expressionPlan();
    const auto verse = ownedBy (groove, 1, 1);
    const auto chorus = ownedBy (groove, 2, 2);

    // 0 only begins spans, so as an end it names nothing.
    EXPECT_EQ (boundaryReferenceName (plan, verse, 0, false), "");
    // 16M as a start for a verse owner names only the fill landing, not the chorus's section and
    // phrase starts; as an end for a chorus owner it likewise names only the fill, not the verse's
    // ends.
    EXPECT_EQ (boundaryReferenceName (plan, verse, 16'000'000, true), "fill_end");
    EXPECT_EQ (boundaryReferenceName (plan, chorus, 16'000'000, false), "fill_end");
    // The musical end names something only as an end, and the verse owner gets no section_end
    // there because the verse ends at 16M.
    EXPECT_EQ (boundaryReferenceName (plan, verse, 32'000'000, true), "");
    EXPECT_EQ (boundaryReferenceName (plan, verse, 32'000'000, false), "selected_musical_end");
    // 5M has no fill, silence or section edge, so it names nothing.
    EXPECT_EQ (boundaryReferenceName (plan, verse, 5'000'000, true), "");

    // Inside a run, and at the edges of runs as the wrong end.
    auto withFoundation = expressionPlan();
    foundationWindows (withFoundation);
    // 4M joins two backbeat windows inside one run, so it is no boundary.
    EXPECT_EQ (boundaryReferenceName (withFoundation, verse, 4'000'000, true), "");
    // 2M begins the run and 6M ends it, so each names nothing as the opposite end.
    EXPECT_EQ (boundaryReferenceName (withFoundation, verse, 2'000'000, false), "");
    EXPECT_EQ (boundaryReferenceName (withFoundation, verse, 6'000'000, true), "");

    // Without a rhythm policy the windows name nothing.
    withFoundation.songPlan.foundation.rhythmPolicy = 0;
    EXPECT_EQ (boundaryReferenceName (withFoundation, verse, 2'000'000, true), "");
}

TEST (ExpressionSpans, Refusals)
{
    const auto plan = expressionPlan();
    const auto snare = spanHit (groove, instrument::snare, 9'000'000);
    auto silent = expressionPlan();
    // A silence one step long, starting exactly at the snare's onset, is enough to refuse the
    // note.
    silenceAt ({9'000'000, 9'000'001}) (silent);

    struct Case
    {
        const char* name;
        std::function<void()> action;
        const char* refusal;
    };
    // Owners naming section or phrase 9 point outside the fixture, whose sections and phrases are
    // 1 and 2; both the span check and the naming refuse them.
    const Case cases[] = {
        {"a note inside silence", [&] { checkPlannedSilence (silent, snare, ownedBy (groove, 1, 1)); },
         "M4 note in planned silence"},
        {"a section the plan lacks", [&] { checkPlannedSilence (plan, snare, ownedBy (groove, 9, 1)); },
         "Expression reference missing from plan"},
        {"a phrase the plan lacks", [&] { checkPlannedSilence (plan, snare, ownedBy (groove, 1, 9)); },
         "Expression reference missing from plan"},
        {"names of a section the plan lacks", [&] { boundaryReferenceName (plan, ownedBy (groove, 9, 1), 0, true); },
         "Expression reference missing from plan"},
        {"names of a phrase the plan lacks", [&] { boundaryReferenceName (plan, ownedBy (groove, 1, 9), 0, false); },
         "Expression reference missing from plan"},
        {"a span past the last MIDI tick",
         [&] {
             // An end past the last MIDI time is refused, not clamped.
             isTickRepresentable (snare, 0, {0, maxMidiTime + 1'000'000});
         },
         "Time outside MIDI range"},
        {"ceiling tick before the capture", [] { ceilingTick (-1); }, "Time outside MIDI range"},
        {"floor tick past the last MIDI tick", [] { floorTick (maxMidiTime + 1); }, "Time outside MIDI range"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each action must raise exactly this refusal text.
        EXPECT_EQ (refusalOf (c.action), c.refusal);
    }

    // Silence that only touches the note does not hold it.
    silenceAt ({8'000'000, 9'000'000}) (silent);
    // silenceAt replaces the earlier one-step silence, so only [8M, 9M) remains; it ends at the
    // onset, so the span starts at 9M, the silence end, instead of the landing at 8M, and still
    // ends at the section fill's start, 14M.
    EXPECT_EQ (checkPlannedSilence (silent, snare, ownedBy (groove, 1, 1)), (TimeRange{9'000'000, 14'000'000}));
}

TEST (ExpressionSpans, FitTestAndClampReasonsMatchTheReference)
{
    for (const auto& c : expressiongoldens::clampCases)
    {
        SCOPED_TRACE (c.name);
        const auto event = drumHit (1, instrument::snare, articulation::drum, c.nominal, c.duration);
        const TimeRange span{c.spanStart, c.spanEnd};

        EXPECT_EQ (spanClampReasonName (event, c.offset, span), c.reason);
        // The fit test passes exactly when the reference gives no clamp reason.
        EXPECT_EQ (isTickRepresentable (event, c.offset, span), std::string{c.reason}.empty());
    }

    // Any positive time rounds up to at least tick 1.
    EXPECT_EQ (ceilingTick (1), 1u);
    // 1,041 floors to tick 0 and 1,042 to tick 1, so tick 1 begins above 1,041 and at most at
    // 1,042.
    EXPECT_EQ (floorTick (1'041), 0u);
    EXPECT_EQ (floorTick (1'042), 1u);
    // The last representable time itself is accepted and rounds up to the same tick as the plain
    // conversion.
    EXPECT_EQ (ceilingTick (maxMidiTime), microQnToTicks (maxMidiTime));
}
