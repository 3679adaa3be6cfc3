// The groove of small plans built by the planner's rules: the template and hi-hat pulse of
// a bar, the optional hat, the SPACE and quiet textures, the foundation gate, the capture
// start, the musical end, planned silence, gate shortening and the fast-tempo optional hat.
// Expected events are written out from the groove rules, not taken from a run.

#include "GrooveFixture.h"

#include "performance/plan/SongPlanValidator.h"

#include "performance/plan/SpaceBarPlan.h"
#include "performance/transitions/GrooveMaterializer.h"
#include "performance/transitions/GrooveTemplates.h"

#include "../../analysis/Refusal.h"
#include "../plan/PlannerFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace quellmarks::live;
using namespace quellmarks::live::test;

namespace
{
// Lane numbers are used both as instrument codes and as the lane part of an event id, so the hat
// lane adds 64 to an id.
constexpr int kick = 0;
constexpr int snare = 1;
constexpr int hat = 2;
// Slot times are sixteenths of a 4,000,000-long bar; the test data shows the same times at every
// tempo.
constexpr int64_t sixteenth = 250'000;
const char* const spaceReason =
    "space-break-response-v1: music-ranked two-bar break texture; ordinary hat and allowed bar-start kick retained";
const char* const shortened =
    "explicit materializer gate shortened before export at section/phrase/silence/end boundary";
const char* const roundsOutside =
    "nominal onset rounds outside active span; candidate not scheduled, no onset movement";
const char* const noGate = "no positive raw/tick gate fits active span; candidate not scheduled";

// Builds the groove's stable event id: bar times 256, plus lane times 32, plus slot, plus 1. For
// example, bar 4's slot-8 hat is 4 * 256 + 64 + 8 + 1 = 1097. Lanes up to 2 and slots up to 15
// stay below 256, so barOf can recover the bar.
uint64_t idOf (uint64_t barId, int lane, int slot)
{
    return barId * 256 + uint64_t (lane) * 32 + uint64_t (slot) + 1;
}

/** A groove hit as the rules make it: hi-hats closed, kick and snare articulation 0. */
PerformanceEvent hit (uint64_t barId, int64_t origin, int slot, int lane, int role, int velocity,
                      int64_t duration = 125'000)
{
    // The onset is the bar origin plus whole sixteenths. Both time fields get this value, because
    // the groove never moves an onset. The default gate of 125,000 is half a sixteenth.
    const auto t = origin + slot * sixteenth;
    return {idOf (barId, lane, slot),
            uint8_t (lane),
            uint8_t (lane == hat ? 3 : 0),
            uint8_t (role),
            t,
            t,
            duration,
            uint8_t (velocity),
            0,
            0};
}

MaterializerDecision decision (uint64_t barId, int64_t origin, int slot, int lane, int action, std::string reason)
{
    // Each expected decision carries the refused or altered candidate's id, its nominal time, an
    // action code and the reason text. The reason must match the materializer's reason exactly.
    return {idOf (barId, lane, slot), origin + slot * sixteenth, uint8_t (action), std::move (reason)};
}

uint64_t barOf (uint64_t eventId)
{
    // Integer division drops the lane and slot part of an id. This holds only for ids built by
    // idOf, and fill ids with the top bit set would give a huge bar number.
    return eventId / 256;
}

// Works for any row type with an id field, such as events or owners. It keeps their order, so the
// rows can be compared with an ordered list of expected rows.
template <typename Row> std::vector<Row> rowsOfBar (const std::vector<Row>& rows, uint64_t barId)
{
    std::vector<Row> out;
    for (const auto& r : rows)
        if (barOf (r.id) == barId)
            out.push_back (r);
    return out;
}

// Decisions name their event through candidate rather than id, so they need their own filter.
std::vector<MaterializerDecision> decisionsOfBar (const DrumPerformance& p, uint64_t barId)
{
    std::vector<MaterializerDecision> out;
    for (const auto& d : p.decisions)
        if (barOf (d.candidate) == barId)
            out.push_back (d);
    return out;
}

// Returns null when no event has the id, which is how tests check that a hit was dropped. The
// pointer stays valid only while p lives and its events are unchanged.
const PerformanceEvent* eventWithId (const DrumPerformance& p, uint64_t id)
{
    const auto found = std::find_if (p.events.begin(), p.events.end(), [id] (const auto& e) { return e.id == id; });
    return found == p.events.end() ? nullptr : &*found;
}

const EventOwner* ownerWithId (const DrumPerformance& p, uint64_t id)
{
    const auto found = std::find_if (p.owners.begin(), p.owners.end(), [id] (const auto& o) { return o.id == id; });
    return found == p.owners.end() ? nullptr : &*found;
}

// All other spec fields keep the fixture defaults: 120,000 milli-BPM, variant 0, no grid phase and
// no silence.
GroovePlanSpec oneSection (SectionSpec section)
{
    GroovePlanSpec spec;
    spec.sections = {std::move (section)};
    return spec;
}
} // namespace

// Hat detail 0 on a plain verse gives the bare template: kicks on slots 0 and 8 at velocity 100,
// and snares on 4 and 12 at velocity 104. Hats fall on the quarters, accented on 0 and 8.
TEST (GrooveMaterializer, RockPopABarWithoutHatDetail)
{
    const auto plan = groovePlanWithHatDetail (oneSection ({"verse", 4, 0.4f, 0.8f}), 0);
    ASSERT_EQ (grooveTemplates()[plan.groups[0].grooveId].name, "RockPop A");
    ASSERT_FALSE (plan.sections[0].denseHat);

    const auto p = materializeGroove (plan);
    EXPECT_EQ (p.request, plan.request);
    EXPECT_EQ (p.musicalEnd, plan.musicalEnd);
    // No bar here meets silence, a boundary, the capture start or the end, so no candidate is
    // refused or shortened.
    EXPECT_TRUE (p.decisions.empty());

    std::vector<PerformanceEvent> expected;
    std::vector<EventOwner> owners;

    for (uint64_t b = 1; b <= 4; ++b)
    {
        const auto origin = int64_t (b - 1) * bar;
        for (const auto& e :
             {hit (b, origin, 0, kick, 0, 100), hit (b, origin, 0, hat, 1, 82), hit (b, origin, 4, snare, 0, 104),
              hit (b, origin, 4, hat, 3, 58), hit (b, origin, 8, kick, 0, 100), hit (b, origin, 8, hat, 1, 82),
              hit (b, origin, 12, snare, 0, 104), hit (b, origin, 12, hat, 3, 58)})
        {
            expected.push_back (e);
            // Every hit of the one-section plan has the same owner: section, phrase and group 1,
            // its bar, and no optional hat.
            owners.push_back ({e.id, 1, 1, 1, b, false});
        }
    }

    EXPECT_EQ (p.events, expected);
    EXPECT_EQ (p.owners, owners);
}

TEST (GrooveMaterializer, DenseHatAndItsDetails)
{
    struct Case
    {
        uint64_t h;
        std::set<int> accents;
        int optionalSlot; // -1 none
    };

    // Each case gives the accented hat slots and the one optional off-beat hat that a detail draw
    // adds. Detail 0 adds none, detail 1 adds slot 1 and detail 2 adds slot 11.
    const Case cases[] = {{0, {0, 8}, -1}, {1, {4, 12}, 1}, {2, {0, 12}, 11}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "h = " << c.h);
        // A chorus with intensity 0.7 and confidence 0.8 qualifies for dense hats, so hats fall on
        // every eighth.
        const auto plan = groovePlanWithHatDetail (oneSection ({"chorus", 8, 0.7f, 0.8f}), c.h);
        ASSERT_TRUE (plan.sections[0].denseHat);
        ASSERT_EQ (plan.phrases.size(), 1u); // one phrase: every bar draws the same detail

        const auto p = materializeGroove (plan);
        EXPECT_TRUE (p.decisions.empty());

        for (const auto& b : plan.bars)
        {
            SCOPED_TRACE (testing::Message() << "bar " << b.id);
            ASSERT_TRUE (b.allowOptionalHat);

            std::vector<PerformanceEvent> hats;
            std::vector<EventOwner> hatOwners;

            for (int slot = 0; slot < 16; ++slot)
            {
                // Odd slots carry a hat only when they are the optional slot.
                if (slot % 2 != 0 && slot != c.optionalSlot)
                    continue;

                const bool optional = slot == c.optionalSlot;
                const bool accent = c.accents.count (slot) != 0;
                hats.push_back (hit (b.id, b.origin, slot, hat, accent ? 1 : 3, accent ? 82 : 58));
                // Only the optional hat's owner row has the last flag set. Later tests use this
                // flag to find the hat.
                hatOwners.push_back ({hats.back().id, 1, 1, 1, b.id, optional});
            }

            std::vector<PerformanceEvent> barHats;
            for (const auto& e : rowsOfBar (p.events, b.id))
                if (e.instrument == hat)
                    barHats.push_back (e);

            std::vector<EventOwner> barHatOwners;
            for (const auto& o : rowsOfBar (p.owners, b.id))
                if (eventWithId (p, o.id)->instrument == hat)
                    barHatOwners.push_back (o);

            EXPECT_EQ (barHats, hats);
            EXPECT_EQ (barHatOwners, hatOwners);
            // Four non-hat rows per bar: the template's two kicks and two snares, which dense hats
            // leave unchanged.
            EXPECT_EQ (rowsOfBar (p.events, b.id).size(), hats.size() + 4); // the template's kicks and snares
        }
    }
}

TEST (GrooveMaterializer, SpaceBreakAndQuietOrchestration)
{
    const auto r1 = "clear break: beat-four snare only; bar-start kick";
    const auto r2 = "clear break: ordinary snare omitted; bar-start kick";

    struct Lane
    {
        int lane;
        int slot;
    };

    struct Case
    {
        const char* name;
        // A mode of -1 means the plan has no orchestration at all. Otherwise every phrase gets an
        // entry, and the first phrase's entry takes these snare and kick modes.
        int snareMode, kickMode; // -1: no orchestration
        const char* reason;
        uint16_t space;
        std::vector<Lane> kept; // kick and snare; the hats at 0, 4, 8 and 12 always stay
        std::vector<std::pair<Lane, std::string>> refused;
    };

    // In the SPACE-break cases only the bar-start kick survives, and the other kick and both
    // snares are refused with action 5 and the break reason. The last case shows that the break
    // reason wins over a quiet orchestration.
    const Case cases[] = {
        {"SPACE break",
         -1,
         -1,
         "",
         0,
         {{kick, 0}},
         {{{snare, 4}, spaceReason}, {{kick, 8}, spaceReason}, {{snare, 12}, spaceReason}}},
        {"beat-four snare, bar-start kick",
         1,
         1,
         r1,
         500,
         {{kick, 0}, {snare, 12}},
         {{{snare, 4}, r1}, {{kick, 8}, r1}}},
        {"snare omitted, groove kick", 2, 0, r2, 500, {{kick, 0}, {kick, 8}}, {{{snare, 4}, r2}, {{snare, 12}, r2}}},
        {"quiet released by SPACE", 1, 1, r1, 1000, {{kick, 0}, {snare, 4}, {kick, 8}, {snare, 12}}, {}},
        {"SPACE break before quiet",
         1,
         1,
         r1,
         0,
         {{kick, 0}},
         {{{snare, 4}, spaceReason}, {{kick, 8}, spaceReason}, {{snare, 12}, spaceReason}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto plan = groovePlanWithHatDetail (oneSection ({"break", 4, 0.2f, 0.8f}), 0);

        if (c.snareMode >= 0)
        {
            orchestrateEveryPhrase (plan);
            plan.orchestration[0].snare = uint8_t (c.snareMode);
            plan.orchestration[0].kick = uint8_t (c.kickMode);
            plan.orchestration[0].reason = c.reason;
            // Editing the orchestration invalidates the plan's fingerprint. Without re-keying, the
            // materializer would refuse the plan the way the stale plan at the end of this file is
            // refused.
            rekeySongPlan (plan);
        }

        // A SPACE value of 500 is neutral and leaves the bar decisions alone. Values below 500 add
        // a break and values above 500 release quiet, as the next checks assert.
        if (c.space != 500)
            applyControlResponse (plan, {1, c.space, 500, 500});

        for (const auto& d : plan.barDecisions)
        {
            EXPECT_EQ (d.addBreak, c.space < 500);
            EXPECT_EQ (d.releaseQuiet, c.space > 500);
        }

        const auto p = materializeGroove (plan);

        for (const auto& b : plan.bars)
        {
            SCOPED_TRACE (testing::Message() << "bar " << b.id);
            std::vector<PerformanceEvent> expected;
            std::vector<MaterializerDecision> decisions;

            // Kept kick or snare rows come before the hat at the same slot, in the same order the
            // materializer writes them.
            for (int slot = 0; slot < 16; slot += 4)
            {
                for (const auto& k : c.kept)
                    if (k.slot == slot)
                        expected.push_back (hit (b.id, b.origin, slot, k.lane, 0, k.lane == kick ? 100 : 104));

                for (const auto& [r, reason] : c.refused)
                    if (r.slot == slot)
                        decisions.push_back (decision (b.id, b.origin, slot, r.lane, 5, reason));

                const bool accent = slot == 0 || slot == 8;
                expected.push_back (hit (b.id, b.origin, slot, hat, accent ? 1 : 3, accent ? 82 : 58));
            }

            EXPECT_EQ (rowsOfBar (p.events, b.id), expected);
            EXPECT_EQ (decisionsOfBar (p, b.id), decisions);
        }
    }
}

// A grid phase of 62,500 puts bar 1's origin at -62,500, so four analysis bars need five host
// bars.
TEST (GrooveMaterializer, CaptureStartSectionBoundaryAndMusicalEnd)
{
    // The host grid starts 62,500 before the capture, so bars straddle the analysis bars:
    // bar 3 opens 62,500 before the second section and bar 5 62,500 before the end.
    GroovePlanSpec spec;
    spec.sections = {{"verse", 2, 0.4f, 0.8f}, {"verse", 2, 0.4f, 0.8f}};
    spec.gridPhase = 62'500;
    const auto plan = groovePlanWithHatDetail (spec, 0);
    ASSERT_EQ (plan.bars.size(), 5u);
    ASSERT_EQ (plan.bars[2].detailPhrase, 1u);

    const auto p = materializeGroove (plan);

    const auto o1 = -62'500;
    const auto o3 = 7'937'500;
    const auto o5 = 15'937'500;
    // Bar 1's downbeat comes before the capture (action 0). The downbeats of bars 3 and 5 would
    // cross the section boundary at 8,000,000 and the end at 16,000,000, so their gates are cut to
    // 62,500 (action 3). Everything after bar 5's downbeat is at or past the end (action 1).
    const std::vector<MaterializerDecision> expected{
        decision (1, o1, 0, kick, 0, "grid candidate before capture not scheduled; onset unchanged"),
        decision (1, o1, 0, hat, 0, "grid candidate before capture not scheduled; onset unchanged"),
        decision (3, o3, 0, kick, 3, shortened),
        decision (3, o3, 0, hat, 3, shortened),
        decision (5, o5, 0, kick, 3, shortened),
        decision (5, o5, 0, hat, 3, shortened),
        decision (5, o5, 4, snare, 1, "grid candidate at/after selected end not scheduled"),
        decision (5, o5, 4, hat, 1, "grid candidate at/after selected end not scheduled"),
        decision (5, o5, 8, kick, 1, "grid candidate at/after selected end not scheduled"),
        decision (5, o5, 8, hat, 1, "grid candidate at/after selected end not scheduled"),
        decision (5, o5, 12, snare, 1, "grid candidate at/after selected end not scheduled"),
        decision (5, o5, 12, hat, 1, "grid candidate at/after selected end not scheduled"),
    };
    EXPECT_EQ (p.decisions, expected);

    // The shortened hits keep their onset and belong to the section they sound in.
    const std::pair<uint64_t, uint64_t> shortenedHits[] = {
        {idOf (3, kick, 0), 1}, {idOf (3, hat, 0), 1}, {idOf (5, kick, 0), 2}, {idOf (5, hat, 0), 2}};
    for (const auto& [id, section] : shortenedHits)
    {
        SCOPED_TRACE (id);
        const auto* e = eventWithId (p, id);
        ASSERT_NE (e, nullptr);
        EXPECT_EQ (e->duration, 62'500);
        EXPECT_EQ (e->onset, e->nominal);
        // A shortened downbeat belongs to the section it sounds in, section 1 for bar 3 and
        // section 2 for bar 5. Both verses share group 1.
        EXPECT_EQ (*ownerWithId (p, id), (EventOwner{id, section, section, 1, barOf (id), false}));
    }

    // Bar 3's slot-4 snare at 8,937,500 already lies in section 2 and its phrase, so it keeps the
    // full gate even though the bar opened in section 1.
    EXPECT_EQ (*ownerWithId (p, idOf (3, snare, 4)), (EventOwner{idOf (3, snare, 4), 2, 2, 1, 3, false}));
    EXPECT_EQ (eventWithId (p, idOf (3, snare, 4))->duration, 125'000);
    // That leaves 40 template hits minus bar 1's two pre-capture hits and bar 5's six hits past
    // the end, which is 32.
    EXPECT_EQ (p.events.size(), 5u * 8 - 2 - 6);
}

TEST (GrooveMaterializer, PlannedSilenceAndGateRounding)
{
    auto spec = oneSection ({"verse", 4, 0.4f, 0.8f});
    // The analysis covers four bars, so the fixture adds the fifth bar as tail silence. No bar is
    // planned to play in it.
    spec.musicalEnd = 5 * bar; // the fifth bar is tail silence, owned by no phrase
    spec.silence = {
        {4'062'500, 5'500'000},   // 62,500 after bar 2 opens, through its second beat
        {8'001'000, 8'500'000},   // bar 3's downbeat rounds to the last tick before it
        {12'002'000, 12'500'000}, // bar 4's gate rounds past the last tick, down to its onset
    };
    const auto plan = groovePlanWithHatDetail (spec, 0);
    ASSERT_EQ (plan.bars.size(), 5u);
    ASSERT_EQ (plan.bars[4].detailPhrase, 0u);

    const auto p = materializeGroove (plan);

    // Bar 2's downbeat gate is cut to 62,500 by the first silence, and its slot-4 snare and hat
    // fall inside it (action 2). The downbeats of bars 3 and 4 are refused for tick-rounding
    // reasons (action 4) rather than moved.
    const std::vector<MaterializerDecision> expected{
        decision (2, bar, 0, kick, 3, shortened),
        decision (2, bar, 0, hat, 3, shortened),
        decision (2, bar, 4, snare, 2, "whole-song plan owns explicit silence"),
        decision (2, bar, 4, hat, 2, "whole-song plan owns explicit silence"),
        decision (3, 2 * bar, 0, kick, 4, roundsOutside),
        decision (3, 2 * bar, 0, hat, 4, roundsOutside),
        decision (4, 3 * bar, 0, kick, 4, noGate),
        decision (4, 3 * bar, 0, hat, 4, noGate),
    };
    EXPECT_EQ (p.decisions, expected);

    EXPECT_EQ (eventWithId (p, idOf (2, kick, 0))->duration, 62'500);
    EXPECT_EQ (eventWithId (p, idOf (2, hat, 0))->duration, 62'500);
    EXPECT_EQ (eventWithId (p, idOf (2, kick, 8))->duration, 125'000); // after the silence
    // 32 hits minus the two silenced at bar 2's slot 4 and the two downbeats each of bars 3 and 4.
    EXPECT_EQ (p.events.size(), 4u * 8 - 2 - 4);
    EXPECT_TRUE (rowsOfBar (p.events, 5).empty());
}

TEST (GrooveMaterializer, FoundationWithholdsAndNarrowsKickAndSnare)
{
    auto plan = groovePlanWithHatDetail (oneSection ({"verse", 4, 0.4f, 0.8f}), 0);

    auto& e = plan.foundation;
    e.rhythmPolicy = 1;
    e.audioFingerprint = plan.request.audio;
    e.sampleRate = 48'000;
    e.captureFrames = 384'000;
    e.lastActiveFrameExclusive = 384'000;
    e.lastActiveMicroQn = 16'000'000;
    e.detectedEndMicroQn = 16'000'000;
    // The backbeat run ends at 3,062,500, which is 62,500 past bar 1's slot-12 snare onset at
    // 3,000,000. The following window covers all of bar 2.
    e.windows = {{{0, 3'062'500}, true, 300, 0, 0, 0, "backbeat"},
                 {{3'062'500, 2 * bar}, false, 900, 0, 0, 0, "no backbeat"},
                 {{2 * bar, 4 * bar}, true, 300, 0, 0, 0, "backbeat"}};
    // The foundation is part of the keyed plan, so it must be re-keyed after being set by hand.
    rekeySongPlan (plan);

    const auto p = materializeGroove (plan);
    const auto withheld = "foundation-v1: ordinary kick/snare withheld before materialization";

    // Action 6 withholds every kick and snare of bar 2, which lies wholly in the no-backbeat
    // window. Bar 1's last snare is narrowed instead of withheld because it starts inside the
    // backbeat run.
    const std::vector<MaterializerDecision> expected{
        decision (1, 0, 12, snare, 3, shortened),  decision (2, bar, 0, kick, 6, withheld),
        decision (2, bar, 4, snare, 6, withheld),  decision (2, bar, 8, kick, 6, withheld),
        decision (2, bar, 12, snare, 6, withheld),
    };
    EXPECT_EQ (p.decisions, expected);

    // The backbone ends with the backbeat run; the hat beside it keeps its full gate.
    EXPECT_EQ (eventWithId (p, idOf (1, snare, 12))->duration, 62'500);
    EXPECT_EQ (eventWithId (p, idOf (1, hat, 12))->duration, 125'000);
    // Only bar 2's four quarter hats remain, since the foundation limits kick and snare but never
    // hats.
    EXPECT_EQ (rowsOfBar (p.events, 2).size(), 4u);
    for (const auto& ev : rowsOfBar (p.events, 2))
        EXPECT_EQ (ev.instrument, hat);
}

TEST (GrooveMaterializer, OptionalHatAboveTheRepetitionRate)
{
    // A sixteenth between two hats is the fastest the repetition rate allows at 180 BPM;
    // plain dense eighths reach it at 360 BPM.
    struct Case
    {
        uint64_t h;
        int optionalSlot;
        uint32_t bpm;
        bool optionalKept;
        const char* refusal; // nullptr: generation passes
    };

    // At 180 BPM the optional hat survives. Just above that it is dropped, and at 400 BPM even the
    // ordinary dense hats break the rate, so the whole generation is refused.
    const Case cases[] = {
        {2, 11, 180'000, true, nullptr},  {2, 11, 180'001, false, nullptr},
        {2, 11, 181'000, false, nullptr}, {1, 1, 181'000, false, nullptr},
        {1, 1, 360'000, false, nullptr},  {2, 11, 400'000, false, "Repetition exceeds explicit tempo-dependent rate"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "h = " << c.h << " at " << c.bpm << " milli-BPM");
        auto spec = oneSection ({"chorus", 8, 0.7f, 0.8f});
        // The reference is drawn at the fixture's default 120 BPM, where no decision is made. Its
        // event times equal those at the faster tempo, so it serves as the expected groove.
        const auto reference = materializeGroove (groovePlanWithHatDetail (spec, c.h));

        spec.bpm = c.bpm;
        const auto plan = groovePlanWithHatDetail (spec, c.h);

        if (c.refusal != nullptr)
        {
            EXPECT_EQ (refusalOf ([&] { materializeGroove (plan); }), c.refusal);
            continue;
        }

        const auto p = materializeGroove (plan);

        // Everything else is the groove of the slower tempo, hit for hit.
        std::vector<PerformanceEvent> events;
        std::vector<EventOwner> owners;
        std::vector<MaterializerDecision> decisions;

        for (size_t i = 0; i < reference.events.size(); ++i)
        {
            // Dropping the optional hat removes exactly one event and its owner row, and records
            // action 7 at the hat's nominal time.
            if (reference.owners[i].optionalHat && !c.optionalKept)
            {
                const auto& hatEvent = reference.events[i];
                decisions.push_back (
                    {hatEvent.id, hatEvent.nominal, 7,
                     "optional hat not scheduled: neighbouring hat above tempo-dependent repetition rate; "
                     "ordinary hats retained"});
                continue;
            }

            events.push_back (reference.events[i]);
            owners.push_back (reference.owners[i]);
        }

        // There is one optional hat per bar, so a dropped hat gives one decision per bar, which is
        // eight for this eight-bar chorus.
        EXPECT_EQ (decisions.size(), c.optionalKept ? 0u : plan.bars.size());
        EXPECT_EQ (p.events, events);
        EXPECT_EQ (p.owners, owners);
        EXPECT_EQ (p.decisions, decisions);
        EXPECT_TRUE (reference.decisions.empty());

        // The remainder mod 256 is 64 for the hat lane plus the slot plus 1, which confirms that
        // only the optional hat was refused.
        for (const auto& d : p.decisions)
            EXPECT_EQ (d.candidate % 256, uint64_t (64 + c.optionalSlot + 1));
    }
}

TEST (GrooveMaterializer, RefusesWhatThePlanValidatorRefuses)
{
    auto plan = groovePlan (oneSection ({"verse", 4, 0.4f, 0.8f}));
    // Re-keying makes the fingerprint consistent again, so the refusal below comes from the
    // backbone rule and not from a stale key.
    plan.groups[0].grooveId = 1; // the first group always plays the main backbone, 0 here
    rekeySongPlan (plan);

    const auto copy = plan;
    EXPECT_EQ (refusalOf ([&] { materializeGroove (plan); }), "group backbone differs from fixed identity choice");
    // A refusal leaves the caller's plan unchanged.
    EXPECT_EQ (plan, copy);

    auto stale = groovePlan (oneSection ({"verse", 4, 0.4f, 0.8f}));
    // This plan is left un-keyed on purpose. The materializer must give the same first message as
    // the plan validator.
    stale.bars[0].allowOptionalHat = true;
    EXPECT_EQ (refusalOf ([&] { materializeGroove (stale); }), validateSongPlan (stale).front());
}

TEST (GrooveMaterializer, GroovesAPlanOfTheWholeSongPlanner)
{
    // This plan is built by the whole-song planner rather than by the small fixture.
    const auto plan = plannerInputs().build();
    const auto p = materializeGroove (plan);
    ASSERT_FALSE (p.events.empty());
    ASSERT_EQ (p.owners.size(), p.events.size());

    // Every hit belongs to the section and phrase it sounds in, and stays inside both.
    for (size_t i = 0; i < p.events.size(); ++i)
    {
        const auto& e = p.events[i];
        const auto& o = p.owners[i];
        SCOPED_TRACE (e.id);
        // Owner rows run parallel to events, index for index.
        ASSERT_EQ (o.id, e.id);
        EXPECT_EQ (barOf (e.id), o.bar);

        const auto* section = plan.sectionWithId (o.section);
        const auto* phrase = plan.phraseWithId (o.phrase);
        ASSERT_TRUE (section != nullptr && phrase != nullptr);
        EXPECT_EQ (o.group, section->group);
        // The whole gate, not just the onset, must fit inside the section window. This is what
        // gate shortening at boundaries ensures.
        EXPECT_TRUE (e.nominal >= section->window.start && e.nominal + e.duration <= section->window.end);
        EXPECT_TRUE (e.nominal >= phrase->window.start && e.nominal + e.duration <= phrase->window.end);
    }
}
