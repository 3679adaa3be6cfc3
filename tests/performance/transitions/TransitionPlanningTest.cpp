// The transition planning driver: its FILLS and RISE response routes on the standard and
// cadence fixtures against the independent reference of golden/make_fill_use_goldens.py
// (every fill, row, text and fingerprint); the FILLS threshold table; the route each set of
// options takes and what it fills; the refusals; and the frozen-plan check.

#include "CadenceFixture.h"
#include "golden/FillUseGoldens.h"

#include "../../analysis/Refusal.h"
#include "analysis/PolicyKeys.h"
#include "performance/plan/SongPlanValidator.h"
#include "performance/transitions/CadenceFills.h"
#include "performance/transitions/StandardTransitions.h"
#include "performance/transitions/TransitionPlanning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using namespace quellmarks::live;
using namespace quellmarks::live::test;

namespace
{
// Golden fixtureCase names carrying this prefix name a standard case. All other names are looked
// up among the cadence cases.
constexpr std::string_view standardPrefix = "standard: ";

// The reason texts are compared exactly, so any change to the engine's wording fails these tests.
const char* const retained = "beta006 fill retained; fixed return/section/periodic priority";
const char* const dropped = "FILLS OFF/reduced amount; ordinary groove rematerialized, fill-owned crash removed";
const char* const selectionSuffix = "; FillUseV1 selection applies";
const char* const changed = "transition plan changed or contradicts qualification/ownership/landing policy";
const char* const requestDiffers = "transition request differs from frozen foundation/options";

// A linear search by name. An unknown name throws rather than returning an empty plan, so a
// misspelt case fails loudly instead of testing a default SongPlan.
SongPlan standardPlan (std::string_view name)
{
    for (const auto& c : standardCases())
        if (c.name == name)
            return c.plan();

    throw std::logic_error ("no such standard case");
}

// For example, "standard: base" becomes standardPlan("base"), while "base" alone resolves through
// cadenceCaseNamed.
SongPlan fixturePlan (std::string_view name)
{
    if (name.starts_with (standardPrefix))
        return standardPlan (name.substr (standardPrefix.size()));

    return cadenceCaseNamed (std::string{name}).plan();
}

// Returns a reference into the static golden array, so the result outlives the call.
const fillusegoldens::RouteCase& routeCase (std::string_view name)
{
    for (const auto& c : fillusegoldens::routeCases)
        if (c.name == name)
            return c;

    throw std::logic_error ("no such route case");
}

// Turns on fill-use version 1 with the given amount over any base options, by default the standard
// ones.
TransitionOptions fillsOptions (uint16_t amount, TransitionOptions options = standardOptions())
{
    options.fillUseVersion = 1;
    options.fillAmount = amount;
    return options;
}

// Turns on the RISE response at the given amount, by default over riseOptions(3, 1000).
TransitionOptions riseResponseOptions (uint16_t amount, TransitionOptions options = riseOptions (3, 1000))
{
    options.riseResponseVersion = 1;
    options.riseResponseAmount = amount;
    return options;
}

bool endsWith (const std::string& text, std::string_view tail)
{
    return std::string_view{text}.ends_with (tail);
}

bool contains (const std::vector<std::string>& texts, std::string_view text)
{
    return std::find (texts.begin(), texts.end(), text) != texts.end();
}
} // namespace

TEST (TransitionPlanning, RoutesPlanEveryCaseAsTheReference)
{
    // Every golden route case is planned from its fixture, and each output list, the fingerprint
    // and the echoed inputs are compared in full.
    for (const auto& golden : fillusegoldens::routeCases)
    {
        SCOPED_TRACE (golden.name);
        const auto songPlan = fixturePlan (golden.fixtureCase);
        const auto plan = planTransitions (songPlan, golden.options);

        EXPECT_EQ (plan.transitions, golden.transitions);
        EXPECT_EQ (plan.decisions, golden.decisions);
        EXPECT_EQ (plan.cadenceDecisions, golden.cadenceDecisions);
        EXPECT_EQ (plan.riseDecisions, golden.riseDecisions);
        EXPECT_EQ (plan.fillUseDecisions, golden.fillUseDecisions);
        EXPECT_EQ (plan.riseResponseDecisions, golden.riseResponseDecisions);
        EXPECT_EQ (plan.structuralFingerprint, golden.fingerprint);
        // The stored fingerprint must also equal the encoding of the plan's own content, not just
        // the reference value.
        EXPECT_EQ (plan.structuralFingerprint, encodeTransitionPlan (plan));
        EXPECT_EQ (plan.options, golden.options) << "the caller's options, never the derived ones";
        EXPECT_EQ (plan.songPlan, songPlan);

        // The request head is only compared when the route rewrites it.
        // WithoutFillsOnlyTheFillsRouteRekeysTheHead checks that the other routes leave it as the
        // song plan's.
        if (golden.options.enabled != 0 || golden.options.fillUseVersion == 1)
        {
            EXPECT_EQ (plan.request.transitionPolicy, golden.transitionPolicy);
            EXPECT_EQ (plan.request.engineVersion, 3u);
            EXPECT_EQ (plan.request.keyPolicy, 4u);
        }

        // A freshly planned plan passes the frozen check with no errors.
        // TheFrozenCheckFindsEveryChange relies on this as its starting point.
        EXPECT_EQ (verifyFrozenTransitionPlan (plan), std::vector<std::string>{});
    }
}

TEST (TransitionPlanning, TheFillsAmountKeepsAGrowingPrefixOfTheFourBaselineFills)
{
    const auto songPlan = standardPlan ("base");
    const auto baseline = planTransitions (songPlan, standardOptions());
    ASSERT_EQ (baseline.transitions.size(), 4u);

    struct Amount
    {
        uint16_t amount;
        size_t kept;
    };

    // A row is kept when its threshold is at most the amount. At 300, the thresholds 125 and 250
    // pass and 375 does not, so 2 are kept. At 1000 all four are kept because no other fill
    // qualifies.
    for (const auto [amount, kept] : {Amount{0, 0}, Amount{300, 2}, Amount{500, 4}, Amount{1000, 4}})
    {
        SCOPED_TRACE (amount);
        const auto plan = planTransitions (songPlan, fillsOptions (amount));
        ASSERT_GE (plan.fillUseDecisions.size(), 4u);

        // The first four rows are the baseline in fill-use order, thresholds ceil((i+1) x 500 / 4).
        const uint16_t thresholds[] = {125, 250, 375, 500};
        std::vector<int64_t> keptLandings;

        for (size_t i = 0; i < 4; ++i)
        {
            const auto& row = plan.fillUseDecisions[i];
            EXPECT_TRUE (row.baseline && row.qualified);
            EXPECT_EQ (row.threshold, thresholds[i]);
            EXPECT_EQ (row.selected, i < kept);
            EXPECT_EQ (row.reason, i < kept ? retained : dropped);
            if (row.selected)
                keptLandings.push_back (row.boundary);
        }

        // Rows are in fill-use order but transitions are in landing order, so the kept boundaries
        // are sorted before comparison.
        std::sort (keptLandings.begin(), keptLandings.end());
        std::vector<int64_t> planned;
        for (const auto& t : plan.transitions)
            planned.push_back (t.landing);
        EXPECT_EQ (planned, keptLandings) << "nothing on this song qualifies beyond the baseline";

        // Off neutral every section decision follows the selection; at neutral the rows stay.
        for (size_t i = 0; i < plan.decisions.size(); ++i)
        {
            const auto& d = plan.decisions[i];
            const auto& before = baseline.decisions[i];
            // A section decision counts as kept when some planned transition's id equals its
            // phrase.
            const bool isKept = std::any_of (plan.transitions.begin(), plan.transitions.end(),
                                             [&d] (const PlannedTransition& t) { return t.id == d.phrase; });

            if (amount == 500)
                EXPECT_EQ (d, before);
            else if (isKept)
                EXPECT_TRUE (d.selected && d.reason == before.reason);
            else
                EXPECT_TRUE (!d.selected && d.reason == before.reason + selectionSuffix) << d.reason;
        }
    }
}

TEST (TransitionPlanning, ReturnsRankFirstAndPeriodicFillsLast)
{
    // Under RISE policy 1 the baseline's kinds come from ids and reasons: the RISE phrase fill
    // (id 2^32 + 24) ranks after the four section fills, so 300 of five keeps three of them.
    const auto plan = planTransitions (standardPlan ("RISE level 1"), fillsOptions (300, riseOptions (1, 600)));
    ASSERT_GE (plan.fillUseDecisions.size(), 5u);
    EXPECT_EQ (plan.fillUseDecisions[4].kind, transitionKind::periodic);
    EXPECT_EQ (plan.fillUseDecisions[4].boundary, 96'000'000);
    EXPECT_EQ (plan.transitions.size(), 3u);
    for (const auto& t : plan.transitions)
        EXPECT_EQ (t.kind, transitionKind::section);

    // Every RISE decision is deselected with the selection suffix, since the one periodic fill was
    // dropped.
    for (const auto& r : plan.riseDecisions)
        EXPECT_TRUE (!r.selected && endsWith (r.reason, selectionSuffix)) << r.reason;

    // On the cadence fixture the bridge's return pickup comes first: 50 keeps only it.
    const auto cadence = planTransitions (cadenceCaseNamed ("base").plan(), fillsOptions (50, riseOptions (3, 1000)));
    ASSERT_FALSE (cadence.fillUseDecisions.empty());
    EXPECT_EQ (cadence.fillUseDecisions.front().kind, transitionKind::returnPickup);
    ASSERT_EQ (cadence.transitions.size(), 1u);
    EXPECT_EQ (cadence.transitions.front().kind, transitionKind::returnPickup);
}

TEST (TransitionPlanning, OpportunitiesHoldTheirRowsWhateverTheAmount)
{
    // A dropped baseline fill keeps its place and its budget: the refusals and thresholds of
    // the opportunities are the same at every amount, only their selection moves.
    const auto songPlan = cadenceCaseNamed ("base").plan();
    // Normalises the rows so that only what must not move with the amount remains: baseline rows
    // are removed, selection is cleared, and the reason is cleared for rows above 500, leaving
    // their thresholds and refusal texts.
    const auto opportunityRows = [&songPlan] (uint16_t amount)
    {
        auto rows = planTransitions (songPlan, fillsOptions (amount, riseOptions (3, 1000))).fillUseDecisions;
        std::erase_if (rows, [] (const FillDecision& r) { return r.baseline; });
        for (auto& r : rows)
            r.selected = false;
        for (auto& r : rows)
            if (r.threshold > 500)
                r.reason.clear();
        return rows;
    };

    const auto neutral = opportunityRows (500);
    // Guarantees at least one opportunity above the neutral 500, so the comparisons below are not
    // vacuous.
    ASSERT_TRUE (
        std::any_of (neutral.begin(), neutral.end(), [] (const FillDecision& r) { return r.threshold > 500; }));
    for (const uint16_t amount : {0, 300, 700, 1000})
        EXPECT_EQ (opportunityRows (amount), neutral) << amount;

    // At 1000 every accepted opportunity is selected, the last at exactly 1000.
    const auto full = planTransitions (songPlan, fillsOptions (1000, riseOptions (3, 1000)));
    // At 1000, every opportunity above 500 must be selected, and the highest threshold seen must
    // be exactly 1000.
    uint16_t highest = 0;
    for (const auto& r : full.fillUseDecisions)
        if (!r.baseline && r.threshold > 500)
        {
            EXPECT_TRUE (r.selected);
            highest = std::max (highest, r.threshold);
        }
    EXPECT_EQ (highest, 1000);

    // Off neutral each kept fill marks its cadence row, or adds one.
    for (const auto& t : full.transitions)
    {
        const auto row =
            std::find_if (full.cadenceDecisions.begin(), full.cadenceDecisions.end(),
                          [&t] (const CadenceDecision& c) { return c.boundary == t.landing && c.kind == t.kind; });
        ASSERT_NE (row, full.cadenceDecisions.end());
        EXPECT_TRUE (row->qualified && row->selected);
        EXPECT_EQ (row->reason, "FillUseV1 qualified selection");
    }
}

TEST (TransitionPlanning, EachSetOfOptionsTakesItsRoute)
{
    const auto standardSong = standardPlan ("base");
    const auto cadenceSong = cadenceCaseNamed ("base").plan();

    struct Route
    {
        const char* name;
        SongPlan songPlan;
        TransitionOptions options;
        // When expected is set, it rebuilds the plan through the route's own builder, so
        // planTransitions must dispatch to that builder and give an identical result.
        std::function<TransitionPlan()> expected; // empty: checked below
    };

    const Route routes[] = {
        {"standard", standardSong, standardOptions(),
         [&] { return planStandardTransitions (standardSong, standardOptions()); }},
        {"standard, RISE phrase fills", standardSong, riseOptions (1, 1000),
         [&] { return planStandardTransitions (standardSong, riseOptions (1, 1000)); }},
        {"musical cadence", cadenceSong, riseOptions (3, 700),
         [&] { return planCadenceAndReturnFills (cadenceSong, riseOptions (3, 700)); }},
        {"FILLS", standardSong, fillsOptions (700), [&] { return applyFillUse (standardSong, fillsOptions (700)); }},
        {"RISE response", cadenceSong, riseResponseOptions (600), {}},
        {"FILLS over the RISE response", cadenceSong, fillsOptions (300, riseResponseOptions (700)), {}},
    };

    for (const auto& r : routes)
    {
        SCOPED_TRACE (r.name);
        const auto plan = planTransitions (r.songPlan, r.options);
        EXPECT_EQ (plan.options, r.options);

        // The direct routes produce no RISE response rows. They produce FILLS rows exactly when
        // fillUseVersion is nonzero.
        if (r.expected)
        {
            EXPECT_EQ (plan, r.expected());
            EXPECT_EQ (plan.riseResponseDecisions.empty(), true);
            EXPECT_EQ (plan.fillUseDecisions.empty(), r.options.fillUseVersion == 0);
        }
    }

    // The RISE response moves its selection rows apart, prefixed, and leaves the FILLS rows empty.
    const auto response = planTransitions (cadenceSong, riseResponseOptions (600));
    EXPECT_TRUE (response.fillUseDecisions.empty());
    ASSERT_FALSE (response.riseResponseDecisions.empty());
    for (const auto& row : response.riseResponseDecisions)
        EXPECT_TRUE (row.reason.starts_with ("rise-response-v1 opportunity baseline: ")) << row.reason;

    // Its rows equal fill-use selection at the RISE response amount over full RISE.
    auto derived = riseOptions (3, 1000);
    derived.fillUseVersion = 1;
    derived.fillAmount = 600;
    const auto selection = applyFillUse (cadenceSong, derived);
    EXPECT_EQ (response.transitions, selection.transitions);
    ASSERT_EQ (response.riseResponseDecisions.size(), selection.fillUseDecisions.size());
    for (size_t i = 0; i < selection.fillUseDecisions.size(); ++i)
        EXPECT_EQ (response.riseResponseDecisions[i].reason,
                   "rise-response-v1 opportunity baseline: " + selection.fillUseDecisions[i].reason);

    // FILLS together with the RISE response takes the FILLS route over the RISE response plan.
    const auto chained = planTransitions (cadenceSong, fillsOptions (300, riseResponseOptions (700)));
    // The FILLS route applied over the RISE response keeps the response rows it would produce
    // alone, then adds its own FILLS rows.
    EXPECT_EQ (chained.riseResponseDecisions,
               planTransitions (cadenceSong, riseResponseOptions (700)).riseResponseDecisions);
    EXPECT_FALSE (chained.fillUseDecisions.empty());
}

TEST (TransitionPlanning, WithoutFillsOnlyTheFillsRouteRekeysTheHead)
{
    const auto songPlan = cadenceCaseNamed ("fills disabled").plan();

    auto off = riseOptions (3, 1000, 0, 0);
    // Without fills, the cadence, RISE response and standard routes return the song plan's request
    // untouched.
    EXPECT_EQ (planTransitions (songPlan, off).request, songPlan.request) << "musical cadence";
    EXPECT_EQ (planTransitions (songPlan, riseResponseOptions (600, off)).request, songPlan.request) << "RISE response";
    EXPECT_EQ (planTransitions (standardPlan ("fills disabled"), standardOptions (0, 0)).request,
               standardPlan ("fills disabled").request)
        << "standard";

    const auto fills = planTransitions (songPlan, fillsOptions (500, off));
    // The FILLS route replaces the request with transitionRequestHead even when it plans no
    // transitions.
    EXPECT_EQ (fills.request, transitionRequestHead (songPlan, fillsOptions (500, off)));
    EXPECT_TRUE (fills.transitions.empty());
}

TEST (TransitionPlanning, RefusesWhatNoRouteMayPlan)
{
    const auto songPlan = standardPlan ("base");

    auto broken = songPlan;
    // Flipping one fingerprint bit makes the foundation song plan invalid, and every route refuses
    // it.
    broken.structuralFingerprint ^= 1;
    EXPECT_EQ (refusalOf ([&] { planTransitions (broken, standardOptions()); }), "invalid foundation song plan");

    auto fillUse2 = fillsOptions (500);
    fillUse2.fillUseVersion = 2;
    // Version 2 and amount 1001 give the same refusal, so 1000 is the highest amount version 1
    // accepts.
    EXPECT_EQ (refusalOf ([&] { planTransitions (songPlan, fillUse2); }), "Unknown FILLS activation policy/amount");
    EXPECT_EQ (refusalOf ([&] { planTransitions (songPlan, fillsOptions (1001)); }),
               "Unknown FILLS activation policy/amount");

    auto legacy = standardOptions();
    // With fill use off, any fillAmount other than the neutral 500 is refused rather than ignored.
    legacy.fillAmount = 400;
    EXPECT_EQ (refusalOf ([&] { planTransitions (songPlan, legacy); }),
               "Legacy FILLS amount must remain inert neutral");

    // The RISE response off the musical cadence is refused while the options are checked.
    EXPECT_EQ (refusalOf ([&] { planTransitions (songPlan, riseResponseOptions (600, riseOptions (1, 600))); }),
               "Unknown RISE response version/amount/route");

    // Calling the builder directly still requires fill-use activation, unlike planTransitions,
    // which routes around it.
    EXPECT_EQ (refusalOf ([&] { applyFillUse (songPlan, standardOptions()); }),
               "FillUse builder requires explicit AmountV1 activation");
    EXPECT_EQ (refusalOf ([&] { planTransitions (standardPlan ("untyped analysis"), fillsOptions (500)); }),
               "FillUseV1 requires sampler2, separated-v1 and typed-v1");
}

TEST (TransitionPlanning, TheFrozenCheckFindsEveryChange)
{
    // The FILLS 700 golden case, planned afresh, is the untampered baseline every tamper starts
    // from.
    const auto& golden = routeCase ("FILLS 700");
    const auto plan = planTransitions (fixturePlan (golden.fixtureCase), golden.options);
    ASSERT_EQ (verifyFrozenTransitionPlan (plan), std::vector<std::string>{});

    struct Tamper
    {
        const char* name;
        std::function<void (TransitionPlan&)> change;
        std::vector<std::string> errors;
    };

    // Each tamper expects the exact error list, in order, from verifyFrozenTransitionPlan on a
    // copy.
    const Tamper tampers[] = {
        {"a fill's hit budget", [] (TransitionPlan& p) { p.transitions.front().maxHits += 1; }, {changed}},
        {"a decision's text", [] (TransitionPlan& p) { p.decisions.back().reason += "!"; }, {changed}},
        {"a FILLS row", [] (TransitionPlan& p) { p.fillUseDecisions.front().threshold -= 1; }, {changed}},
        {"a fill taken out", [] (TransitionPlan& p) { p.transitions.pop_back(); }, {changed}},
        {"the fingerprint", [] (TransitionPlan& p) { p.structuralFingerprint += 1; }, {changed}},
        {"re-keyed after a change",
         [] (TransitionPlan& p)
         {
             p.transitions.front().crash = !p.transitions.front().crash;
             p.structuralFingerprint = encodeTransitionPlan (p);
         },
         {changed}},
        {"other options, re-planned with them",
         [] (TransitionPlan& p) { p.options.fillAmount = 600; },
         {requestDiffers, changed}},
        {"the head's variant", [] (TransitionPlan& p) { p.request.variant += 1; }, {requestDiffers}},
        {"the head's transition policy",
         [] (TransitionPlan& p)
         {
             p.request.transitionPolicy ^= 1;
             p.structuralFingerprint = encodeTransitionPlan (p);
         },
         {requestDiffers, changed}},
        {"options no route accepts",
         [] (TransitionPlan& p) { p.options.fillAmount = 1001; },
         {"Unknown FILLS activation policy/amount"}},
        {"a song plan its validator refuses", [] (TransitionPlan& p) { p.songPlan.structuralFingerprint ^= 1; },
         validateSongPlan (
             [&plan]
             {
                 auto s = plan.songPlan;
                 s.structuralFingerprint ^= 1;
                 return s;
             }())},
    };

    for (const auto& t : tampers)
    {
        SCOPED_TRACE (t.name);
        auto copy = plan;
        t.change (copy);
        EXPECT_EQ (verifyFrozenTransitionPlan (copy), t.errors);
    }

    // The head is also checked against the event contract.
    auto unframed = plan;
    // With bpm 0 and the fingerprint re-encoded, there are at least two errors, including the
    // request error. This shows the head is checked on its own as well as against the options.
    unframed.request.bpm = 0;
    unframed.structuralFingerprint = encodeTransitionPlan (unframed);
    const auto errors = verifyFrozenTransitionPlan (unframed);
    EXPECT_GE (errors.size(), 2u);
    EXPECT_TRUE (contains (errors, requestDiffers));
}
