/*
 * Serialises the transition policy and transition plans into canonical byte strings, each opening
 * with a versioned tag, and hashes them into 64-bit fingerprints. encodeTransitionPolicy covers
 * the options and planning constants; transitionRequestHead stores its result in the request.
 * encodeTransitionPlan covers the outcome: the request identity, the song fingerprint, the
 * transitions, the decisions, and the optional RISE, fill-use and rise-response sections. Inactive
 * optional sections return an empty block, which appends nothing. Field order, tag text and every
 * written constant are part of the hash, so changing any of them changes every fingerprint.
 */
#include "TransitionPlan.h"

#include "ShortFills.h"
#include "analysis/Fingerprints.h"
#include "analysis/PolicyKeys.h"
#include "performance/DrumVocabulary.h"
#include "performance/plan/HostGrid.h"

#include <stdexcept>
#include <string_view>

namespace quellmarks::live
{

namespace
{
// Host-tick spans written as words into the policy encoding.
constexpr uint64_t twoBars = 2 * hostBarLength;
constexpr uint64_t eightBars = 8 * hostBarLength;
// 650 permille, the same 0.65 section confidence the standard walk requires.
constexpr uint64_t minimumConfidencePermille = 650;

// Both the policy and plan fingerprints pass through this one call, so they share the same hashing
// parameters.
uint64_t fingerprintTransitionBytes (const CanonicalBytes& bytes)
{
    return fingerprintBytes (0, 1, bytes);
}

void appendBlock (CanonicalBytes& bytes, const CanonicalBytes& block)
{
    bytes.insert (bytes.end(), block.begin(), block.end());
}

void appendText (CanonicalBytes& bytes, std::string_view text)
{
    appendLengthPrefixedString (bytes, text);
}

// The row count is written before the rows, and each reason is length-prefixed, so neighbouring
// rows cannot run together.
void appendFillDecisions (CanonicalBytes& bytes, const std::vector<FillDecision>& rows)
{
    appendU64Le (bytes, rows.size());

    for (const auto& r : rows)
    {
        // Tick positions may be negative, so they go through signedWord.
        appendWords (bytes, {signedWord (r.boundary), signedWord (r.fillStart), r.kind, r.baseline, r.qualified,
                             r.selected, r.threshold});
        appendText (bytes, r.reason);
    }
}

void appendTransitions (CanonicalBytes& bytes, const std::vector<PlannedTransition>& transitions)
{
    appendU64Le (bytes, transitions.size());

    for (const auto& t : transitions)
    {
        // The landing bar's time range sits between the two word groups, so these three appends
        // must keep their order.
        appendWords (bytes,
                     {t.id, t.sourcePhrase, t.targetPhrase, t.sourceSection, t.targetSection, signedWord (t.fillStart),
                      signedWord (t.landing), t.family, t.ownedInstruments, t.maxHits, t.maxHands, t.retainKick});
        appendTimeRange (bytes, t.landingBar);
        appendWords (bytes, {t.kick, t.hat, t.crash});
        appendText (bytes, t.reason);
    }
}

void appendTransitionDecisions (CanonicalBytes& bytes, const std::vector<TransitionDecision>& rows)
{
    appendU64Le (bytes, rows.size());

    for (const auto& r : rows)
    {
        appendWords (bytes, {r.phrase, signedWord (r.boundary), r.selected});
        appendText (bytes, r.reason);
    }
}

/** Phrase fills v1 and v2 share their layout and differ in their version. */
bool isPhraseFillPolicy (uint8_t risePolicy)
{
    return risePolicy == 1 || risePolicy == 2;
}
} // namespace

// Validates and then maps the amount to a level. Policies up to 1 are capped at fullAmount and
// later policies at extendedAmount. The historical policy must stay at neutral and always yields
// level 0. Example: policy 1 with amount 700 is above 666 and at most 833, so it gives level 2.
// Any amount up to 500 gives level 0 under every policy.
uint8_t riseLevel (uint8_t risePolicy, uint16_t riseAmount)
{
    const auto ceiling = risePolicy <= 1 ? fullAmount : extendedAmount;

    if (risePolicy > musicalCadencePolicy || riseAmount > ceiling || (risePolicy == 0 && riseAmount != neutralAmount))
        throw std::invalid_argument ("Unknown RISE policy/amount; historical policy uses neutral 500");

    if (risePolicy == 0 || riseAmount <= 500)
        return 0;
    if (riseAmount <= 666)
        return 1;
    if (riseAmount <= 833)
        return 2;
    if (riseAmount <= 1000)
        return 3;
    if (riseAmount <= 1250)
        return 4;

    return 5;
}

CanonicalBytes encodeRisePolicy (const TransitionOptions& options)
{
    const auto level = riseLevel (options.risePolicy, options.riseAmount);
    const auto policy = options.risePolicy;

    // Both phrase-fill versions write the same fields and differ only in their tag. The constant
    // row records the planner's thresholds, so changing one changes the policy fingerprint.
    if (isPhraseFillPolicy (policy))
    {
        auto bytes = beginCanonicalBytes (policy == 1 ? "live-rise-policy-v1" : "live-rise-policy-v2");
        appendWords (bytes, {policy, options.riseAmount, level});
        appendWords (bytes, {500, 666, 833, 450, 650, 4, 2, 8, 1, 2, 4});
        return bytes;
    }

    if (policy == musicalCadencePolicy)
    {
        auto bytes = beginCanonicalBytes ("live-rise-musical-cadence-v3");
        appendWords (bytes, {musicalCadencePolicy, options.riseAmount, level});
        appendWords (bytes, {4, 4, 2, 8, 4, 650, 750, 3000, 2, 100, 2});
        return bytes;
    }

    // The historical policy contributes an empty block.
    return {};
}

// Only each transition's id and kind are written here, because encodeTransitionPlan already writes
// the full transitions ahead of this block.
CanonicalBytes encodeFillCadencePlan (const TransitionPlan& plan)
{
    auto bytes = beginCanonicalBytes ("live-fill-cadence-plan-v3");
    appendWords (bytes, {musicalCadencePolicy, signedWord (plan.cadenceAnchor), 2, plan.cadenceDecisions.size()});

    for (const auto& r : plan.cadenceDecisions)
    {
        appendWords (bytes, {signedWord (r.boundary), signedWord (r.fillStart), r.kind, r.qualified, r.selected});
        appendText (bytes, r.reason);
    }

    appendU64Le (bytes, plan.transitions.size());

    for (const auto& t : plan.transitions)
        appendWords (bytes, {t.id, t.kind});

    return bytes;
}

CanonicalBytes encodeRisePlan (const TransitionPlan& plan)
{
    const auto& options = plan.options;
    // Computed before the branches, so an invalid policy or amount throws even on the routes that
    // return an empty block.
    const auto level = riseLevel (options.risePolicy, options.riseAmount);

    if (options.risePolicy == musicalCadencePolicy)
        return encodeFillCadencePlan (plan);

    if (!isPhraseFillPolicy (options.risePolicy))
        return {};

    auto bytes = beginCanonicalBytes (options.risePolicy == 1 ? "live-rise-plan-v1" : "live-rise-plan-v2");
    appendWords (bytes, {options.risePolicy, level, plan.riseDecisions.size()});

    for (const auto& r : plan.riseDecisions)
    {
        appendWords (bytes, {signedWord (r.boundary), r.section, r.phrase, r.selected});
        appendText (bytes, r.reason);
    }

    return bytes;
}

CanonicalBytes encodeFillUsePolicy (const TransitionOptions& options)
{
    // Version 0 insists on the neutral amount and encodes nothing; version 1 accepts amounts up to
    // fullAmount.
    if (options.fillUseVersion == 0)
    {
        if (options.fillAmount != neutralAmount)
            throw std::invalid_argument ("Legacy FILLS amount must remain inert neutral");

        return {};
    }

    if (options.fillUseVersion != 1 || options.fillAmount > fullAmount)
        throw std::invalid_argument ("Unknown FILLS activation policy/amount");

    auto bytes = beginCanonicalBytes ("live-fill-use-policy-v1");
    appendWords (bytes, {1, options.fillAmount, 500, 1000, 8, 4, 2, 1, 1});
    return bytes;
}

CanonicalBytes encodeFillUsePlan (const TransitionPlan& plan)
{
    if (plan.options.fillUseVersion == 0)
        return {};

    auto bytes = beginCanonicalBytes ("live-fill-use-plan-v1");
    appendWords (bytes, {1, plan.options.fillAmount});
    appendFillDecisions (bytes, plan.fillUseDecisions);
    return bytes;
}

// Throws through its sub-encoders, so invalid fill-use or rise-response options are refused when
// the request head is built.
uint64_t encodeTransitionPolicy (const SongPlan& songPlan, const TransitionOptions& options)
{
    auto bytes = beginCanonicalBytes ("live-transition-policy-v1");
    appendWords (bytes, {1, 1, 1, options.enabled, options.crashPolicy, eightBars, twoBars, minimumConfidencePermille,
                         thirtySecondLength, fillOwnedInstruments});
    appendWords (bytes, {shortFillVelocity (instrument::snare, eventRole::main),
                         shortFillVelocity (instrument::floorTom, eventRole::main),
                         shortFillVelocity (instrument::snare, eventRole::support),
                         shortFillVelocity (instrument::crash1, eventRole::accent)});

    // Only typed analyses add the eligibility block.
    if (songPlan.request.analysisPolicy == 1)
    {
        appendText (bytes, "live-fill-eligibility-v2");
        appendWords (bytes, {2, 1});
    }

    appendBlock (bytes, encodeRisePolicy (options));

    // Rhythm policies 2 and 3 each add their own eligibility block; any other value adds none.
    if (songPlan.foundation.rhythmPolicy == 2)
    {
        appendText (bytes, "live-return-fill-eligibility-v1");
        appendWords (bytes, {1, hostBeatLength, 3, eightBars, twoBars, 4, 210});
    }
    else if (songPlan.foundation.rhythmPolicy == 3)
    {
        appendText (bytes, "live-continuity-fill-eligibility-v1");
        appendWords (bytes, {1});
    }

    appendBlock (bytes, encodeFillUsePolicy (options));

    // Response version 1 is accepted only on the musical cadence route. With version 0, the amount
    // must stay neutral.
    if (options.riseResponseVersion != 0)
    {
        if (options.riseResponseVersion != 1 || options.riseResponseAmount > fullAmount ||
            options.risePolicy != musicalCadencePolicy)
            throw std::invalid_argument ("Unknown RISE response version/amount/route");

        appendText (bytes, "live-rise-opportunity-response-v1");
        appendWords (bytes, {1, options.riseResponseAmount, 500, 1000, 4, 2});
    }
    else if (options.riseResponseAmount != neutralAmount)
    {
        throw std::invalid_argument ("Unbound RISE response amount");
    }

    return fingerprintTransitionBytes (bytes);
}

uint64_t encodeTransitionPlan (const TransitionPlan& plan)
{
    auto bytes = beginCanonicalBytes ("live-transition-plan-v1");
    // The request identity is taken from plan.request, which for enabled options already holds the
    // policy fingerprint, so the plan fingerprint depends on the policy too.
    appendWords (bytes, {computeRequestKeys (plan.request).identity, plan.songPlan.structuralFingerprint,
                         plan.options.enabled, plan.options.crashPolicy});
    appendTransitions (bytes, plan.transitions);
    appendTransitionDecisions (bytes, plan.decisions);
    appendBlock (bytes, encodeRisePlan (plan));
    appendBlock (bytes, encodeFillUsePlan (plan));

    if (plan.options.riseResponseVersion != 0)
    {
        appendText (bytes, "live-rise-response-plan-v1");
        appendWords (bytes, {plan.options.riseResponseVersion, plan.options.riseResponseAmount});
        appendFillDecisions (bytes, plan.riseResponseDecisions);
    }

    return fingerprintTransitionBytes (bytes);
}

// Copies the song's request and overwrites the engine version, the key policy and the transition
// policy fingerprint.
GenerationRequest transitionRequestHead (const SongPlan& songPlan, const TransitionOptions& options)
{
    auto request = songPlan.request;
    request.engineVersion = 3;
    request.keyPolicy = 4;
    request.transitionPolicy = encodeTransitionPolicy (songPlan, options);
    return request;
}

} // namespace quellmarks::live
