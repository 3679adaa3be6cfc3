// The musical plan projection: byte goldens of two tiny hand-built plans from the reference of
// golden/make_projection_goldens.py (which the public encoder, re-planning first, refuses), a
// planner-made plan through the public encoder, the separated-identity gate, which edits move the bytes
// and which do not, and two planned songs whose phrases are numbered differently.

#include "FillFixture.h"
#include "GrooveFixture.h"
#include "TransitionFixture.h"

#include "analysis/Fnv1a.h"
#include "performance/reports/ReportValues.h"
#include "performance/transitions/MusicalPlanProjection.h"
#include "performance/transitions/TransitionPlanning.h"

#include "../../analysis/Refusal.h"
#include "golden/ProjectionGoldens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace quellmarks::live;
using quellmarks::live::test::referenceTransition;
using quellmarks::live::test::refusalOf;
namespace projection = quellmarks::live::detail;

namespace
{
// Checks the byte projection of a transition plan along two paths. The internal builder encodes
// any plan as given. The public encoder first refuses plans that fail frozen-plan verification or
// lack separated identity. Two hand-built plans, an untyped one and a typed one derived from it,
// are compared with stored hex, size and hash. A planner-made plan shows that the two paths agree
// once verification passes. A table of single edits records which fields reach the bytes, and two
// generated songs show that bars and phrases refer to each other through owner keys, not phrase
// numbers; bar is the span of each fill's landing-bar range.
constexpr int64_t bar = 4'000'000;

// Every field gets a fixed value so the goldens are reproducible; only typed sets the analysis
// policy and metadata fingerprint, and leaving them default-initialised is what makes the untyped
// plan untyped.
GenerationRequest projectionRequest (bool typed)
{
    GenerationRequest r;
    r.audio = 0xA0D10;
    r.baseSeed = 0x5EED0000CAFEull;
    r.style = 1;
    r.variant = 3;
    r.bpm = 121'000;
    r.configurationVersion = 2;
    r.identityPolicy = 1;
    r.keyPolicy = 3;
    r.engineVersion = 2;
    r.performancePolicy = 0x0303030303030303ull;

    if (typed)
    {
        r.analysisPolicy = 1;
        r.analysisMetadataFingerprint = 0x0123ABCD;
    }

    return r;
}

// Each section is four bars from startBar, with sourceIndex one below its id and a shared reason;
// reasons and intensity are among the fields the edit table shows stay out of the bytes, so fixing
// them costs nothing.
PlannedSection section (uint64_t id, uint64_t group, int32_t startBar, const char* type, TimeRange window,
                        bool denseHat, float confidence)
{
    PlannedSection s;
    s.id = id;
    s.group = group;
    s.sourceIndex = static_cast<int32_t> (id) - 1;
    s.startBar = startBar;
    s.endBar = startBar + 4;
    s.type = type;
    s.intensity = 0.5f;
    s.confidence = confidence;
    s.window = window;
    s.denseHat = denseHat;
    s.reason = "new group; source hints do not establish prior relation";
    return s;
}

/** The UNTYPED plan of the reference: a verse and two chorus sections on a grid whose bar
    lines lie 250,000 before every multiple of 4,000,000, two fills, no orchestration, no
    evidence, no RISE. */
TransitionPlan untypedPlan()
{
    SongPlan song;
    song.request = projectionRequest (false);
    // Six spans of 4,000,000; the last grid bar line at 23,750,000 leaves a 250,000 tail.
    song.musicalEnd = 24'000'000;
    song.gridPhase = 250'000;
    song.gridSource = 0;
    song.gridPolicy = 0;
    song.mainGrooveId = 2;
    // That tail is planned silence, the same range the last listed bar covers.
    song.silence = {{23'750'000, 24'000'000}};
    // Section 1 is alone in group 1, and sections 2 and 3 share group 2, matching the group fields
    // passed to section() below.
    song.groups = {{1, 2, {1}, "new motif group: no supported prior relation"},
                   {2, 3, {2, 3}, "new motif group: no supported prior relation"}};
    // Section 1 at 0.8 sits above the .5 confidence that the edit table's untyped case crosses by
    // lowering it to 0.49.
    song.sections = {section (1, 1, 0, "verse", {0, 15'750'000}, false, 0.8f),
                     section (2, 2, 4, "chorus", {15'750'000, 19'750'000}, true, 0.9f),
                     section (3, 2, 5, "chorus", {19'750'000, 24'000'000}, false, 0.4f)};
    song.phrases = {{1, 1, 1, {0, 15'750'000}, 4, true, false, "phrase slot"},
                    {2, 2, 2, {15'750'000, 19'750'000}, 4, false, true, "phrase slot"},
                    {3, 3, 2, {19'750'000, 23'750'000}, 4, false, false, "phrase slot"}};
    // Only four bars are listed: the first starts at -250,000, so just [0, 3,750,000) of it lies
    // in the song, and the last covers the 250,000 tail up to musicalEnd.
    song.bars = {{1, 1, -250'000, {0, 3'750'000}, true, false},
                 {2, 1, 3'750'000, {3'750'000, 7'750'000}, false, false},
                 {5, 2, 15'750'000, {15'750'000, 19'750'000}, false, true},
                 {7, 0, 23'750'000, {23'750'000, 24'000'000}, true, false}};
    song.diagnostics = {"hand-built"};

    TransitionPlan plan;
    plan.songPlan = song;
    plan.request = song.request;
    plan.options.enabled = 1;
    // The edit table sets this back to 0 and expects the bytes to move.
    plan.options.crashPolicy = 1;
    // Every fill gets a one-bar landing range starting at its landing and the same reason text;
    // only the arguments below differ.
    const auto fill = [] (uint64_t id, uint64_t source, uint64_t target, int64_t fillStart, int64_t landing,
                          uint8_t family, uint8_t maxHits, uint64_t barId, bool crash, uint8_t kind)
    {
        return referenceTransition (id, source, target, fillStart, landing, family, maxHits, barId,
                                    {landing, landing + bar}, crash,
                                    "qualified section boundary; explicit snare/hat ownership, kick retained", kind);
    };
    // The first fill is a section fill with crash, landing on the chorus at 15,750,000; the second
    // has an id above 2^32 and periodic kind and lands at 19,750,000, between the two chorus
    // sections, without crash.
    plan.transitions = {
        fill (1, 1, 2, 13'750'000, 15'750'000, 2, 4, 5, true, transitionKind::section),
        fill ((uint64_t{1} << 32) + 5, 2, 3, 18'750'000, 19'750'000, 0, 3, 6, false, transitionKind::periodic)};
    // One decision per phrase boundary; the second is refused with non-ASCII text, and decision
    // reasons, unlike transition reasons, do reach the bytes.
    plan.decisions = {{1, 15'750'000, true, "qualified section boundary; explicit snare/hat ownership, kick retained"},
                      {2, 19'750'000, false, "Übergang: quiet internal phrase boundary: preserve groove"}};
    return plan;
}

/** The TYPED plan: the same under typed analysis on a fallback structure, with quiet
    orchestration, terminal evidence with an end policy and centred phrase fills. */
TransitionPlan typedPlan()
{
    // Starting from the untyped plan keeps the two goldens different only in what follows.
    auto plan = untypedPlan();
    auto& song = plan.songPlan;
    song.request = projectionRequest (true);
    song.structureFallback = true;
    song.orchestrationPolicy = 2;
    song.orchestration = {{2, 2, 1, 1, "clear break: beat-four snare only; bar-start kick"},
                          {3, 3, 0, 0, "retain motif: active/uncertain section"}};

    // The evidence covers the whole song in three windows with a middle one lacking backbeat; its
    // audio fingerprint is copied from the request.
    auto& e = song.foundation;
    e.rhythmPolicy = 1;
    e.endPolicy = 1;
    e.audioFingerprint = song.request.audio;
    e.windows = {{{0, 2'000'000}, true, 300, 0, 0, 0, "backbeat"},
                 {{2'000'000, 4'000'000}, false, 900, 0, 0, 0, "no backbeat"},
                 {{4'000'000, 24'000'000}, true, 300, 0, 0, 0, "backbeat"}};

    // Copied again because song.request was replaced, so head and song carry the same typed
    // request.
    plan.request = song.request;
    plan.options.risePolicy = 2;
    plan.options.riseAmount = 1300;
    // One selected RISE decision at the verse-to-chorus boundary.
    plan.riseDecisions = {
        {15'750'000, 1, 1, true, "RISE phrase-v2: centered phrase ending; short snare, existing landing, no crash"}};
    return plan;
}

// Encodes the values with appendWords so they can be searched for as one consecutive run inside
// projection bytes.
std::vector<uint8_t> wordsOf (std::initializer_list<uint64_t> values)
{
    std::vector<uint8_t> bytes;
    appendWords (bytes, values);
    return bytes;
}

// True when run occurs contiguously in bytes; an empty run matches any non-empty bytes, since
// std::search then returns bytes.begin().
bool holds (const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& run)
{
    return std::search (bytes.begin(), bytes.end(), run.begin(), run.end()) != bytes.end();
}

// No transitions or decisions, so the projection reflects only the song plan and its request.
TransitionPlan planOfSong (const SongPlan& song)
{
    TransitionPlan plan;
    plan.songPlan = song;
    plan.request = song.request;
    return plan;
}
} // namespace

// Each hand-built plan must match its golden bytes, size and hash through the internal builder,
// while the public encoder refuses it with exactly the first problem that verification reports.
TEST (MusicalPlanProjection, ReferenceBytes)
{
    struct Case
    {
        const char* name;
        TransitionPlan plan;
        const char* hex;
        uint64_t size;
        uint64_t hash;
    };

    const Case cases[] = {
        {"untyped", untypedPlan(), projectiongoldens::untypedHex, projectiongoldens::untypedSize,
         projectiongoldens::untypedHash},
        {"typed", typedPlan(), projectiongoldens::typedHex, projectiongoldens::typedSize, projectiongoldens::typedHash},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto p = projection::buildMusicalPlanProjection (c.plan);
        EXPECT_EQ (toLowerHex (p.bytes), c.hex);
        EXPECT_EQ (p.bytes.size(), c.size);
        EXPECT_EQ (p.hash, c.hash);
        // Ties the stored hash to the bytes themselves through FNV-1a 64.
        EXPECT_EQ (p.hash, fnv1a64 (p.bytes));

        // The public encoder re-plans first: no planner made these plans.
        EXPECT_EQ (refusalOf ([&c] { encodeMusicalPlanProjection (c.plan); }),
                   verifyFrozenTransitionPlan (c.plan).front());
    }

    // A planner-made plan projects as it is, and is refused once changed.
    TransitionOptions options;
    options.enabled = 1;
    // verseChorusSpec (0) passed through groovePlan gives a song the planner fills; the non-empty
    // assertion makes sure at least one fill is compared.
    const auto planned = planTransitions (test::groovePlan (test::verseChorusSpec (0)), options);
    ASSERT_FALSE (planned.transitions.empty());
    // Once verification passes, the public encoder returns the internal projection unchanged.
    EXPECT_EQ (encodeMusicalPlanProjection (planned), projection::buildMusicalPlanProjection (planned));

    auto stale = planned;
    // Appending one character to a decision reason is enough for the encoder to refuse the plan.
    stale.decisions.front().reason += ".";
    EXPECT_EQ (refusalOf ([&stale] { encodeMusicalPlanProjection (stale); }),
               "transition plan changed or contradicts qualification/ownership/landing policy");
}

// Identity policy 0 on the request head alone, or on the song request with the head copied from
// it, makes the public encoder refuse; the internal builder, which does not run this check,
// reports accepted for both.
TEST (MusicalPlanProjection, RequiresSeparatedIdentity)
{
    const auto legacyHead = []
    {
        auto plan = untypedPlan();
        plan.request.identityPolicy = 0;
        return plan;
    }();

    const auto legacySong = []
    {
        auto plan = untypedPlan();
        plan.songPlan.request.identityPolicy = 0;
        plan.songPlan.request.configurationVersion = 1;
        plan.request = plan.songPlan.request;
        return plan;
    }();

    for (const auto* plan : {&legacyHead, &legacySong})
    {
        EXPECT_EQ (refusalOf ([plan] { encodeMusicalPlanProjection (*plan); }),
                   "Projection requires separated identity");
        EXPECT_EQ (refusalOf ([plan] { projection::buildMusicalPlanProjection (*plan); }), "accepted");
    }
}

// Each case edits a copy of a hand-built plan and states whether the bytes, and with them the
// hash, change.
TEST (MusicalPlanProjection, WhatMovesTheBytes)
{
    struct Case
    {
        const char* name;
        bool typed;
        std::function<void (TransitionPlan&)> edit;
        bool moves;
    };

    const Case cases[] = {
        {"a section's reason", true, [] (TransitionPlan& p) { p.songPlan.sections[1].reason = "edited"; }, false},
        {"a transition's reason", true, [] (TransitionPlan& p) { p.transitions[0].reason = "edited"; }, false},
        {"a transition's kind outside the cadence plan", true,
         [] (TransitionPlan& p) { p.transitions[0].kind = transitionKind::returnPickup; }, false},
        {"a group's, a phrase's and an orchestration entry's reason", true,
         [] (TransitionPlan& p)
         {
             p.songPlan.groups[0].reason = "edited";
             p.songPlan.phrases[2].reason = "edited";
             p.songPlan.orchestration[0].reason = "edited";
         },
         false},
        {"a section's intensity and the diagnostics", true,
         [] (TransitionPlan& p)
         {
             p.songPlan.sections[0].intensity = 0.9f;
             p.songPlan.diagnostics.push_back ("more");
         },
         false},
        {"an evidence window's measurements", true,
         [] (TransitionPlan& p) { p.songPlan.foundation.windows[1].lowRatioPermille = 100; }, false},
        {"a phrase decision's reason", true, [] (TransitionPlan& p) { p.decisions[1].reason = "edited"; }, true},
        {"a transition's family", true, [] (TransitionPlan& p) { p.transitions[1].family = 1; }, true},
        {"a bar's optional hat", true, [] (TransitionPlan& p) { p.songPlan.bars[0].allowOptionalHat = true; }, true},
        {"an orchestration entry's snare", true, [] (TransitionPlan& p) { p.songPlan.orchestration[1].snare = 2; },
         true},
        {"an evidence window's backbeat", true,
         [] (TransitionPlan& p) { p.songPlan.foundation.windows[1].ordinaryBackbeat = true; }, true},
        {"a section's start bar, through the owner keys", true,
         [] (TransitionPlan& p) { p.songPlan.sections[2].startBar = 6; }, true},
        {"a member section falling below .5 confidence", false,
         [] (TransitionPlan& p) { p.songPlan.sections[0].confidence = 0.49f; }, true},
        {"the crash policy", false, [] (TransitionPlan& p) { p.options.crashPolicy = 0; }, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Both builds use the internal builder, so edits that verification would refuse still
        // project.
        const auto before = c.typed ? typedPlan() : untypedPlan();
        auto after = before;
        c.edit (after);

        const auto a = projection::buildMusicalPlanProjection (before);
        const auto b = projection::buildMusicalPlanProjection (after);
        // Bytes and hash must agree, so a field that changed the bytes but not the hash, or the
        // reverse, would fail.
        EXPECT_EQ (a.bytes != b.bytes, c.moves);
        EXPECT_EQ (a.hash != b.hash, c.moves);
    }
}

TEST (MusicalPlanProjection, RenumberedPhrasesKeepTheirOwnerKeys)
{
    // A dense eight-bar verse is one phrase, a plain one two: the chorus phrase after it is
    // phrase 2 in the first song and phrase 3 in the second, at the same place.
    const auto songOf = [] (float verseIntensity)
    {
        // Only the verse intensity differs between the two songs; the size assertions pin that 0.7
        // yields one verse phrase and 0.4 two.
        test::GroovePlanSpec spec;
        spec.sections = {{"verse", 8, verseIntensity, 0.8f}, {"chorus", 4, 0.7f, 0.8f}};
        return test::groovePlan (spec);
    };
    const auto dense = songOf (0.7f);
    const auto plain = songOf (0.4f);
    ASSERT_EQ (dense.phrases.size(), 2u);
    ASSERT_EQ (plain.phrases.size(), 3u);

    const auto& first = dense.phrases[1];
    const auto& second = plain.phrases[2];
    // Same window and same owner key are preconditions, so the byte searches below compare the
    // same chorus phrase.
    ASSERT_EQ (first.window, second.window);
    ASSERT_EQ (dense.phraseOwner (first.id), plain.phraseOwner (second.id));

    const auto a = projection::buildMusicalPlanProjection (planOfSong (dense));
    const auto b = projection::buildMusicalPlanProjection (planOfSong (plain));
    const auto owner = dense.phraseOwner (first.id);

    // The phrase record holds its own number (2 or 3), then section, group and owner key: the
    // number differs while the key matches.
    EXPECT_TRUE (holds (a.bytes, wordsOf ({2, first.section, first.group, owner})));
    EXPECT_TRUE (holds (b.bytes, wordsOf ({3, second.section, second.group, owner})));

    // The chorus bars name their detail phrase by the same key in both.
    for (const auto* song : {&dense, &plain})
    {
        // Picks the projection that belongs to the song being checked.
        const auto& bytes = song == &dense ? a.bytes : b.bytes;
        const auto* chorusBar = song->barStartingAt (first.window.start);
        ASSERT_NE (chorusBar, nullptr);
        // A bar record holds partial, the owner key of its phrase, then the optional-hat flag;
        // finding the same key in both shows bars do not refer to phrases by number.
        EXPECT_TRUE (holds (bytes, wordsOf ({static_cast<uint64_t> (chorusBar->partial), owner,
                                             static_cast<uint64_t> (chorusBar->allowOptionalHat)})));
    }

    // The projections still differ, at least through the phrase numbers.
    EXPECT_NE (a.bytes, b.bytes);
}
