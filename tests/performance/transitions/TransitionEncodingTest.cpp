// The RISE level, the option refusals and the canonical transition policy and plan
// encodings against the independent reference of golden/make_transition_goldens.py.

#include "TransitionFixture.h"
#include "golden/TransitionGoldens.h"

#include "analysis/Fnv1a.h"
#include "analysis/PolicyKeys.h"
#include "performance/transitions/TransitionPlan.h"

#include "../../analysis/Refusal.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

using namespace quellmarks::live;
using quellmarks::live::test::referenceTransition;
using quellmarks::live::test::refusalOf;
namespace g = transitiongoldens;

namespace
{
// Builds options positionally in TransitionOptions' member order: enabled, crash policy, RISE
// policy and amount, FILLS version and amount, then RISE response version and amount. The response
// defaults, 0 and 500, are the pair the "neutral" case accepts.
TransitionOptions makeOptions (uint8_t enabled, uint8_t crash, uint8_t rise, uint16_t riseAmount, uint8_t fillUse,
                               uint16_t fillAmount, uint8_t rr = 0, uint16_t rrAmount = 500)
{
    return {enabled, crash, rise, riseAmount, fillUse, fillAmount, rr, rrAmount};
}

// ---- the hand-built plans of the reference ------------------------------------------

GenerationRequest referenceRequest()
{
    // These values mirror the reference generator's hand-built request. The plan fingerprints
    // depend on them; changing the audio field, for one, moves the legacy fingerprint.
    GenerationRequest r;
    r.audio = 0x00A0D10;
    r.baseSeed = 0x5EED;
    r.keyPolicy = 4;
    r.engineVersion = 3;
    r.context = 0xC0;
    r.performancePolicy = 0x0303030303030303ull;
    r.transitionPolicy = 0x0404040404040404ull;
    r.bpm = 121'000;
    return r;
}

TransitionPlan referenceBase()
{
    // The part the three reference plans share: two transitions and two decision rows, the first
    // selected and the second not. Each builder adds its own options and route rows on top.
    TransitionPlan p;
    p.request = referenceRequest();
    p.songPlan.structuralFingerprint = 0x1111222233334444ull;
    p.transitions = {
        referenceTransition (3, 3, 2, 14'000'000, 16'000'000, 1, 5, 5, {16'000'000, 20'000'000}, true,
                             "qualified section boundary; explicit snare/hat ownership, kick retained",
                             transitionKind::section),
        referenceTransition (
            periodicTransitionIdBase + 8, 6, 3, 31'000'000, 32'000'000, 0, 3, 9, {32'000'000, 35'500'000}, false,
            "cadence-v3 periodic: anchored fourth-bar ending; short snare; no crash", transitionKind::periodic),
    };
    // The escapes are split from the following text because a \x escape consumes every hex digit
    // after it, and b is one. As written, the first two bytes are exactly those escapes.
    p.decisions = {
        {3, 16'000'000, true, "qualified section boundary; explicit snare/hat ownership, kick retained"},
        {4, 24'000'000, false,
         "\xc3\x9c"
         "bergang: quiet internal phrase boundary: preserve groove"},
    };
    return p;
}

TransitionPlan legacyPlan()
{
    auto p = referenceBase();
    // Historical RISE at its only accepted amount, 500, with no FILLS version and no response.
    // Under these options no route rows are selected, as the stray-row check below relies on.
    p.options = makeOptions (1, 1, 0, 500, 0, 500);
    return p;
}

TransitionPlan phraseFillsPlan()
{
    auto p = referenceBase();
    // RISE policy 2 at 1300 is level 5, since 1251 to 1500 maps to 5 in the level table. FILLS
    // version 1 at 700 lies within 0 to 1000, so both the RISE and the fill-use rows belong to
    // selected routes.
    p.options = makeOptions (1, 0, 2, 1300, 1, 700);
    p.riseDecisions = {
        {8'000'000, 2, 2, false, "RISE: outside current musical phrase cadence"},
        {24'000'000, 4, 5, true, "RISE phrase-v1: musical phrase ending; short snare, existing landing, no crash"},
    };
    p.fillUseDecisions = {
        {16'000'000, 14'000'000, 0, true, true, true, 250,
         "beta006 fill retained; fixed return/section/periodic priority"},
        {40'000'000, 39'000'000, 1, false, true, false, 1000,
         "qualified extension awaits its fixed positive FILLS threshold"},
    };
    return p;
}

TransitionPlan cadencePlan()
{
    auto p = referenceBase();
    // Policy 3 is the musical cadence, with response version 1 at amount 300. Under it each
    // transition's kind enters the bytes, which the rekinded checks below show.
    p.options = makeOptions (1, 0, 3, 1000, 0, 500, 1, 300);
    p.cadenceAnchor = -1'000'000;
    p.cadenceDecisions = {
        {7'000'000, 6'000'000, 1, false, false, "fills disabled"},
        {32'000'000, 31'000'000, 1, true, true,
         "cadence-v3 periodic: anchored fourth-bar ending; short snare; no crash"},
    };
    p.riseResponseDecisions = {
        {32'000'000, 31'000'000, 1, true, true, true, 500,
         "rise-response-v1 opportunity baseline: beta006 fill retained; fixed return/section/periodic priority"},
    };
    return p;
}

SongPlan policySongPlan (uint8_t analysisPolicy, uint8_t rhythmPolicy)
{
    // Only the analysis and rhythm policy fields are set; the rest of the plan keeps its defaults.
    SongPlan plan;
    plan.request.analysisPolicy = analysisPolicy;
    plan.foundation.rhythmPolicy = rhythmPolicy;
    return plan;
}

uint64_t fnv64 (const CanonicalBytes& bytes)
{
    // FNV-1a over the canonical bytes, starting from the standard offset basis. The goldens store
    // these 64-bit hashes and the byte sizes rather than the raw bytes.
    return fnvAppendBytes (fnvOffsetBasis(), bytes);
}
} // namespace

TEST (TransitionEncoding, RiseLevelBoundariesAndRefusals)
{
    struct Case
    {
        uint8_t policy;
        uint16_t amount;
        int level; // -1 refused
    };

    // Policy 0 accepts only 500, as level 0. Policy 1 maps 0-500 to 0, 501-666 to 1, 667-833 to 2
    // and 834-1000 to 3. Policy 2 continues with 1001-1250 at 4 and 1251-1500 at 5. Policy 3 also
    // reaches 5 at 1500, while policies 4 and 255 are refused at 500.
    const Case cases[] = {
        {0, 500, 0},   {0, 501, -1}, {0, 499, -1}, {0, 0, -1},    {1, 0, 0},    {1, 500, 0},
        {1, 501, 1},   {1, 666, 1},  {1, 667, 2},  {1, 833, 2},   {1, 834, 3},  {1, 1000, 3},
        {1, 1001, -1}, {2, 1001, 4}, {2, 1250, 4}, {2, 1251, 5},  {2, 1500, 5}, {2, 1501, -1},
        {3, 500, 0},   {3, 834, 3},  {3, 1500, 5}, {3, 1501, -1}, {4, 500, -1}, {255, 500, -1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "policy " << int (c.policy) << " amount " << c.amount);

        // Refusal is by exception, so a refused case never compares a returned level.
        if (c.level < 0)
            EXPECT_EQ (refusalOf ([&] { riseLevel (c.policy, c.amount); }),
                       "Unknown RISE policy/amount; historical policy uses neutral 500");
        else
            EXPECT_EQ (riseLevel (c.policy, c.amount), c.level);
    }
}

TEST (TransitionEncoding, OptionRefusals)
{
    // The five refusal texts exactly as the encoders throw them, compared character for character.
    const auto riseText = "Unknown RISE policy/amount; historical policy uses neutral 500";
    const auto legacyText = "Legacy FILLS amount must remain inert neutral";
    const auto fillsText = "Unknown FILLS activation policy/amount";
    const auto responseText = "Unknown RISE response version/amount/route";
    const auto unboundText = "Unbound RISE response amount";

    struct Case
    {
        const char* name;
        TransitionOptions options;
        const char* text; // of encodeTransitionPolicy
    };

    const Case cases[] = {
        {"neutral", makeOptions (0, 0, 0, 500, 0, 500), "accepted"},
        {"historical RISE off neutral", makeOptions (1, 0, 0, 501, 0, 500), riseText},
        {"phrase v1 above 1000", makeOptions (1, 0, 1, 1001, 0, 500), riseText},
        {"unknown RISE policy", makeOptions (1, 0, 4, 500, 0, 500), riseText},
        {"legacy FILLS below neutral", makeOptions (1, 0, 0, 500, 0, 499), legacyText},
        {"FILLS v1 above 1000", makeOptions (1, 0, 0, 500, 1, 1001), fillsText},
        {"FILLS v1 at 1000", makeOptions (1, 0, 0, 500, 1, 1000), "accepted"},
        {"unknown FILLS version", makeOptions (1, 0, 0, 500, 2, 500), fillsText},
        {"RISE response off the cadence", makeOptions (1, 0, 2, 700, 0, 500, 1, 700), responseText},
        {"RISE response above 1000", makeOptions (1, 0, 3, 700, 0, 500, 1, 1001), responseText},
        {"RISE response version 2", makeOptions (1, 0, 3, 700, 0, 500, 2, 500), responseText},
        {"RISE response on the cadence", makeOptions (1, 0, 3, 700, 0, 500, 1, 0), "accepted"},
        {"unbound RISE response amount", makeOptions (1, 0, 3, 700, 0, 500, 0, 501), unboundText},
        // The RISE block is encoded before the FILLS block, and both before the response.
        {"RISE refusal first", makeOptions (1, 0, 1, 1001, 0, 499, 0, 501), riseText},
        {"FILLS refusal before the response", makeOptions (1, 0, 3, 700, 0, 499, 1, 2000), legacyText},
    };

    // A typed analysis (1) with rhythm policy 3. Every case encodes against this same song plan,
    // so only the options decide the outcome.
    const auto songPlan = policySongPlan (1, 3);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (refusalOf ([&] { encodeTransitionPolicy (songPlan, c.options); }), c.text);
    }

    // The fill-use encoder refuses bad FILLS options even with fills disabled, and the RISE
    // encoder refuses 1501 under policy 2 on its own.
    EXPECT_EQ (refusalOf ([] { encodeFillUsePolicy (makeOptions (0, 0, 0, 500, 0, 499)); }), legacyText);
    EXPECT_EQ (refusalOf ([] { encodeFillUsePolicy (makeOptions (0, 0, 0, 500, 1, 1001)); }), fillsText);
    EXPECT_EQ (refusalOf ([] { encodeRisePolicy (makeOptions (0, 0, 2, 1501, 0, 500)); }), riseText);

    // Both RISE encoders run the level first, the plan encoder under every policy.
    for (const uint8_t policy : {0, 3})
    {
        TransitionPlan plan;
        plan.options.risePolicy = policy;
        // 501 and 1501 are each one past what their policy accepts, so an otherwise default plan
        // is refused by both encoders.
        plan.options.riseAmount = policy == 0 ? 501 : 1501;
        EXPECT_EQ (refusalOf ([&] { encodeRisePlan (plan); }), riseText);
        EXPECT_EQ (refusalOf ([&] { encodeTransitionPlan (plan); }), riseText);
    }
}

TEST (TransitionEncoding, PolicyGoldens)
{
    struct Case
    {
        const char* name;
        uint8_t analysisPolicy, rhythmPolicy;
        TransitionOptions options;
        uint64_t policy, riseBytes, riseSize, fillsBytes, fillsSize;
    };

    const Case cases[] = {
        {"untypedNeutral", 0, 0, makeOptions (0, 0, 0, 500, 0, 500), g::untypedNeutralPolicy,
         g::untypedNeutralRisePolicyBytes, g::untypedNeutralRisePolicySize, g::untypedNeutralFillUsePolicyBytes,
         g::untypedNeutralFillUsePolicySize},
        {"typedReturnPhraseV1", 1, 2, makeOptions (1, 1, 1, 600, 0, 500), g::typedReturnPhraseV1Policy,
         g::typedReturnPhraseV1RisePolicyBytes, g::typedReturnPhraseV1RisePolicySize,
         g::typedReturnPhraseV1FillUsePolicyBytes, g::typedReturnPhraseV1FillUsePolicySize},
        {"typedContinuityFills", 1, 3, makeOptions (1, 0, 2, 1500, 1, 0), g::typedContinuityFillsPolicy,
         g::typedContinuityFillsRisePolicyBytes, g::typedContinuityFillsRisePolicySize,
         g::typedContinuityFillsFillUsePolicyBytes, g::typedContinuityFillsFillUsePolicySize},
        {"terminalCadenceResponse", 0, 1, makeOptions (1, 0, 3, 834, 1, 1000, 1, 1000),
         g::terminalCadenceResponsePolicy, g::terminalCadenceResponseRisePolicyBytes,
         g::terminalCadenceResponseRisePolicySize, g::terminalCadenceResponseFillUsePolicyBytes,
         g::terminalCadenceResponseFillUsePolicySize},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each policy block is checked by size and hash before the combined key, so a mismatch
        // points at the block that moved.
        const auto rise = encodeRisePolicy (c.options);
        const auto fills = encodeFillUsePolicy (c.options);
        EXPECT_EQ (rise.size(), c.riseSize);
        EXPECT_EQ (fnv64 (rise), c.riseBytes);
        EXPECT_EQ (fills.size(), c.fillsSize);
        EXPECT_EQ (fnv64 (fills), c.fillsBytes);
        // The song plan's analysis and rhythm policies go in with the options. The four cases pair
        // typed and untyped analyses with rhythm policies 0 to 3.
        EXPECT_EQ (encodeTransitionPolicy (policySongPlan (c.analysisPolicy, c.rhythmPolicy), c.options), c.policy);
    }
}

TEST (TransitionEncoding, PlanGoldens)
{
    struct Case
    {
        const char* name;
        TransitionPlan plan;
        uint64_t fingerprint, riseBytes, riseSize, fillsBytes, fillsSize;
    };

    const Case cases[] = {
        {"legacy", legacyPlan(), g::legacyPlan, g::legacyRisePlanBytes, g::legacyRisePlanSize,
         g::legacyFillUsePlanBytes, g::legacyFillUsePlanSize},
        {"phraseFills", phraseFillsPlan(), g::phraseFillsPlan, g::phraseFillsRisePlanBytes, g::phraseFillsRisePlanSize,
         g::phraseFillsFillUsePlanBytes, g::phraseFillsFillUsePlanSize},
        {"cadence", cadencePlan(), g::cadencePlan, g::cadenceRisePlanBytes, g::cadenceRisePlanSize,
         g::cadenceFillUsePlanBytes, g::cadenceFillUsePlanSize},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto rise = encodeRisePlan (c.plan);
        const auto fills = encodeFillUsePlan (c.plan);
        EXPECT_EQ (rise.size(), c.riseSize);
        EXPECT_EQ (fnv64 (rise), c.riseBytes);
        EXPECT_EQ (fills.size(), c.fillsSize);
        EXPECT_EQ (fnv64 (fills), c.fillsBytes);
        // encodeTransitionPlan returns the 64-bit plan fingerprint, compared with the reference's
        // value for the whole plan.
        EXPECT_EQ (encodeTransitionPlan (c.plan), c.fingerprint);
    }

    // Under the musical cadence the RISE plan bytes are the cadence plan bytes.
    const auto cadence = cadencePlan();
    // The RISE plan bytes are compared whole here, not hashed.
    EXPECT_EQ (encodeRisePlan (cadence), encodeFillCadencePlan (cadence));
}

TEST (TransitionEncoding, EveryRecordedFieldMovesThePlanFingerprint)
{
    using Change = std::function<void (TransitionPlan&)>;

    // Each change moves one recorded field away from the legacy plan's value: a field of the first
    // transition, the second decision row, the song plan fingerprint, the request audio or the
    // crash policy.
    const std::pair<const char*, Change> transitionFields[] = {
        {"id", [] (TransitionPlan& p) { p.transitions[0].id += 1; }},
        {"sourcePhrase", [] (TransitionPlan& p) { p.transitions[0].sourcePhrase += 1; }},
        {"targetPhrase", [] (TransitionPlan& p) { p.transitions[0].targetPhrase += 1; }},
        {"sourceSection", [] (TransitionPlan& p) { p.transitions[0].sourceSection += 1; }},
        {"targetSection", [] (TransitionPlan& p) { p.transitions[0].targetSection += 1; }},
        {"fillStart", [] (TransitionPlan& p) { p.transitions[0].fillStart -= 1; }},
        {"landing", [] (TransitionPlan& p) { p.transitions[0].landing += 1; }},
        {"family", [] (TransitionPlan& p) { p.transitions[0].family = 2; }},
        {"ownedInstruments", [] (TransitionPlan& p) { p.transitions[0].ownedInstruments = 119; }},
        {"maxHits", [] (TransitionPlan& p) { p.transitions[0].maxHits = 4; }},
        {"maxHands", [] (TransitionPlan& p) { p.transitions[0].maxHands = 2; }},
        {"retainKick", [] (TransitionPlan& p) { p.transitions[0].retainKick = false; }},
        {"landingBar start", [] (TransitionPlan& p) { p.transitions[0].landingBar.start += 1; }},
        {"landingBar end", [] (TransitionPlan& p) { p.transitions[0].landingBar.end += 1; }},
        {"kick", [] (TransitionPlan& p) { p.transitions[0].kick += 1; }},
        {"hat", [] (TransitionPlan& p) { p.transitions[0].hat += 1; }},
        {"crash", [] (TransitionPlan& p) { p.transitions[0].crash = false; }},
        {"reason", [] (TransitionPlan& p) { p.transitions[0].reason += "."; }},
        {"decision", [] (TransitionPlan& p) { p.decisions[1].selected = true; }},
        {"song plan", [] (TransitionPlan& p) { p.songPlan.structuralFingerprint += 1; }},
        {"request", [] (TransitionPlan& p) { p.request.audio += 1; }},
        {"crash policy", [] (TransitionPlan& p) { p.options.crashPolicy = 0; }},
    };

    const auto base = legacyPlan();
    const auto fingerprint = encodeTransitionPlan (base);

    for (const auto& [name, change] : transitionFields)
    {
        SCOPED_TRACE (name);
        auto changed = base;
        change (changed);
        // A field that stopped entering the bytes would leave the fingerprint equal and fail here.
        EXPECT_NE (encodeTransitionPlan (changed), fingerprint);
    }

    // The variant enters only the variation key, and the kind only the cadence bytes.
    auto regenerated = base;
    regenerated.request.variant = 9;
    // Variant 9, against the default variant, leaves the fingerprint unchanged.
    EXPECT_EQ (encodeTransitionPlan (regenerated), fingerprint);

    auto rekinded = base;
    // Under the legacy options the kind alone does not move the fingerprint; under the cadence
    // options below, the same change must move it.
    rekinded.transitions[0].kind = transitionKind::returnPickup;
    EXPECT_EQ (encodeTransitionPlan (rekinded), fingerprint);

    const auto cadence = cadencePlan();
    auto cadenceRekinded = cadence;
    cadenceRekinded.transitions[0].kind = transitionKind::returnPickup;
    EXPECT_NE (encodeTransitionPlan (cadenceRekinded), encodeTransitionPlan (cadence));

    // Rows of a route the options do not select stay out of the bytes.
    auto stray = base;
    // The legacy options set RISE policy 0, FILLS version 0 and response version 0. None of these
    // four routes is therefore selected, and their rows must not reach the bytes.
    stray.riseDecisions.push_back ({8'000'000, 1, 1, false, "stray"});
    stray.fillUseDecisions.push_back ({8'000'000, 7'000'000, 0, true, true, true, 500, "stray"});
    stray.riseResponseDecisions.push_back ({8'000'000, 7'000'000, 0, true, true, true, 500, "stray"});
    stray.cadenceDecisions.push_back ({8'000'000, 7'000'000, 0, true, true, "stray"});
    EXPECT_EQ (encodeTransitionPlan (stray), fingerprint);
}

TEST (TransitionEncoding, TransitionRequestHead)
{
    // An older head (key policy 3, engine version 2) with a performance policy of 77 shows which
    // fields the head replaces and which it carries over.
    auto songPlan = policySongPlan (0, 0);
    songPlan.request.keyPolicy = 3;
    songPlan.request.engineVersion = 2;
    songPlan.request.performancePolicy = 77;
    const auto options = makeOptions (1, 1, 0, 500, 0, 500);

    const auto head = transitionRequestHead (songPlan, options);
    // Replaced with 3 and 4, the same values that PlansEveryCaseAsTheReference expects on the head
    // of an enabled plan.
    EXPECT_EQ (head.engineVersion, 3u);
    EXPECT_EQ (head.keyPolicy, 4u);
    EXPECT_EQ (head.transitionPolicy, encodeTransitionPolicy (songPlan, options));
    EXPECT_EQ (head.performancePolicy, 77u);
    EXPECT_NO_THROW (computeRequestKeys (head));
}
