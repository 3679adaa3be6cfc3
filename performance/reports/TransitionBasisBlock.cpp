/*
 * Serialises a TransitionPlan, with the replacement and reference lists from an ExpressionResult,
 * into the transition basis block. buildTransitionBasisJson first computes the request keys. It
 * then adds the optional fill-use, cadence and rise-response blocks that the plan's options switch
 * on, and embeds the song plan through buildSongPlanCaseJson with a groove materialised for this
 * call. Next come the keys, the policies, the optional rise block and the arrays of transitions,
 * decisions, replacements and references. The helpers in the anonymous namespace write each record
 * type's fields in a fixed member order. transitionKindName supplies the kind text for decisions
 * and transitions alike.
 */
#include "performance/reports/TransitionBasisBlock.h"

#include "analysis/PolicyKeys.h"
#include "performance/reports/ReportValues.h"
#include "performance/reports/SongPlanBlock.h"
#include "performance/transitions/GrooveMaterializer.h"

namespace quellmarks::live
{
namespace
{
// Shared by the fill-use and rise-response arrays, so rows in both lists have the same shape,
// baseline and threshold included.
juce::var fillDecisionJson (const FillDecision& d)
{
    return jsonObjectOf ({
        {"boundary", jsonInteger (d.boundary)},
        {"fillStart", jsonInteger (d.fillStart)},
        {"kind", jsonText (transitionKindName (d.kind))},
        {"baseline", d.baseline},
        {"qualified", d.qualified},
        {"selected", d.selected},
        {"threshold", jsonInteger (d.threshold)},
        {"reason", jsonText (d.reason)},
    });
}

juce::var cadenceDecisionJson (const CadenceDecision& d)
{
    // Unlike a fill decision, it has no baseline or threshold member.
    return jsonObjectOf ({
        {"boundary", jsonInteger (d.boundary)},
        {"fillStart", jsonInteger (d.fillStart)},
        {"kind", jsonText (transitionKindName (d.kind))},
        {"qualified", d.qualified},
        {"selected", d.selected},
        {"reason", jsonText (d.reason)},
    });
}

juce::var riseDecisionJson (const RiseDecision& d)
{
    return jsonObjectOf ({
        {"boundary", jsonInteger (d.boundary)},
        {"section", jsonId (d.section)},
        {"phrase", jsonId (d.phrase)},
        {"selected", d.selected},
        {"reason", jsonText (d.reason)},
    });
}

juce::var fillUseJson (const TransitionPlan& plan)
{
    const auto amount = plan.options.fillAmount;
    auto o = newJsonObject();
    setJsonProperty (o, "policy", jsonText ("fill-use-v1"));
    setJsonProperty (o, "version", jsonInteger (1));
    setJsonProperty (o, "amount", jsonInteger (amount));
    // off is derived rather than stored: an amount of 0 writes true, any other amount writes
    // false.
    setJsonProperty (o, "off", amount == 0);
    setJsonProperty (o, "policyHex", jsonHex (encodeFillUsePolicy (plan.options)));
    setJsonProperty (o, "planHex", jsonHex (encodeFillUsePlan (plan)));
    // These two limits are written as constants here; they are not read from the options.
    setJsonProperty (o, "maximumPerEightBars", jsonInteger (4));
    setJsonProperty (o, "minimumSpacingBars", jsonInteger (2));
    setJsonProperty (o, "decisions", jsonArray (plan.fillUseDecisions, fillDecisionJson));
    return jsonObjectValue (o);
}

juce::var cadenceJson (const TransitionPlan& plan)
{
    // Only gridSource 2 selects the fallback text; every other value reports the known-bar anchor.
    const auto* anchorReason =
        plan.songPlan.gridSource == 2
            ? "unknown host alignment; capture-relative fallback, fills refused"
            : "known bar containing first stored sample; four-bar phase never reset by analysis sections";
    return jsonObjectOf ({
        {"policy", jsonText ("musical-cadence-v3")},
        {"anchor", jsonInteger (plan.cadenceAnchor)},
        {"anchorReason", jsonText (anchorReason)},
        {"decisions", jsonArray (plan.cadenceDecisions, cadenceDecisionJson)},
    });
}

juce::var riseResponseJson (const TransitionPlan& plan)
{
    // Its decisions reuse fillDecisionJson, so rows carry the fill members.
    return jsonObjectOf ({
        {"version", jsonInteger (plan.options.riseResponseVersion)},
        {"amount", jsonInteger (plan.options.riseResponseAmount)},
        {"decisions", jsonArray (plan.riseResponseDecisions, fillDecisionJson)},
    });
}

juce::var riseJson (const TransitionPlan& plan)
{
    // Called only when risePolicy is nonzero; 3 and 2 get their own names and versions, and any
    // other value is written as "phrase-v1" with version 1.
    const auto policy = plan.options.risePolicy;
    auto o = newJsonObject();
    setJsonProperty (o, "policy",
                     jsonText (policy == 3   ? "musical-cadence-v3"
                               : policy == 2 ? "centered-phrase-v2"
                                             : "phrase-v1"));
    setJsonProperty (o, "version", jsonInteger (policy == 3 ? 3 : policy == 2 ? 2 : 1));
    setJsonProperty (o, "amount", jsonInteger (plan.options.riseAmount));
    // The level is not stored; riseLevel derives it from the policy and the amount.
    setJsonProperty (o, "level", jsonInteger (riseLevel (policy, plan.options.riseAmount)));
    setJsonProperty (o, "policyHex", jsonHex (encodeRisePolicy (plan.options)));
    setJsonProperty (o, "planHex", jsonHex (encodeRisePlan (plan)));
    setJsonProperty (o, "decisions", jsonArray (plan.riseDecisions, riseDecisionJson));
    return jsonObjectValue (o);
}

// withKind adds "kind" as the last member, after "reason"; without it the member is absent.
juce::var transitionJson (const PlannedTransition& t, bool withKind)
{
    auto o = newJsonObject();
    setJsonProperty (o, "id", jsonId (t.id));
    setJsonProperty (o, "sourcePhrase", jsonId (t.sourcePhrase));
    setJsonProperty (o, "targetPhrase", jsonId (t.targetPhrase));
    setJsonProperty (o, "sourceSection", jsonId (t.sourceSection));
    setJsonProperty (o, "targetSection", jsonId (t.targetSection));
    // The fill span is written as [fillStart, landing], the same two-integer form as the other
    // windows.
    setJsonProperty (o, "fill", jsonTimeRange ({t.fillStart, t.landing}));
    setJsonProperty (o, "family", jsonInteger (t.family));
    setJsonProperty (o, "ownedInstruments", jsonInteger (t.ownedInstruments));
    setJsonProperty (o, "maxHits", jsonInteger (t.maxHits));
    setJsonProperty (o, "maxHands", jsonInteger (t.maxHands));
    setJsonProperty (o, "retainKick", t.retainKick);
    setJsonProperty (o, "landingBar", jsonTimeRange (t.landingBar));
    // kick and hat may use all 64 bits, so they go out as decimal strings.
    setJsonProperty (o, "kick", jsonInt64String (t.kick));
    setJsonProperty (o, "hat", jsonInt64String (t.hat));
    setJsonProperty (o, "crash", t.crash);
    setJsonProperty (o, "reason", jsonText (t.reason));
    if (withKind)
        setJsonProperty (o, "kind", jsonText (transitionKindName (t.kind)));
    return jsonObjectValue (o);
}

juce::var transitionDecisionJson (const TransitionDecision& d)
{
    return jsonObjectOf ({
        {"phrase", jsonId (d.phrase)},
        {"boundary", jsonInteger (d.boundary)},
        {"selected", d.selected},
        {"reason", jsonText (d.reason)},
    });
}

// Fill-owned event ids carry the top bit, so they are written as decimal strings.
juce::var replacementJson (const GrooveReplacement& r)
{
    return jsonObjectOf ({
        {"event", jsonInt64String (r.event)},
        {"transition", jsonId (r.transition)},
        {"reason", jsonText (r.reason)},
    });
}

juce::var referenceJson (const FillReference& r)
{
    return jsonObjectOf ({
        {"event", jsonInt64String (r.event)},
        {"transition", jsonId (r.transition)},
        {"contribution", jsonInteger (r.contribution)},
    });
}
} // namespace

// section gives "transition" and returnPickup gives "return"; every other code, unknown ones
// included, gives "periodic".
const char* transitionKindName (uint8_t kind)
{
    return kind == transitionKind::section        ? "transition"
           : kind == transitionKind::returnPickup ? "return"
                                                  : "periodic";
}

juce::var buildTransitionBasisJson (const std::string& caseName, const TransitionPlan& plan,
                                    const ExpressionResult& expression)
{
    // Computed before the block is created, so if the keys throw, nothing is built.
    const auto keys = computeRequestKeys (plan.request);
    const auto& options = plan.options;

    auto block = newJsonObject();
    setJsonProperty (block, "case", jsonText (caseName));
    // Only fill-use version 1 has a serialiser; any other version leaves "fillUse" absent.
    if (options.fillUseVersion == 1)
        setJsonProperty (block, "fillUse", fillUseJson (plan));
    // The cadence block is written only under rise policy 3.
    if (options.risePolicy == 3)
        setJsonProperty (block, "cadence", cadenceJson (plan));
    if (options.riseResponseVersion != 0)
        setJsonProperty (block, "riseResponse", riseResponseJson (plan));

    // A groove of its own, of which only the decision log enters the block.
    setJsonProperty (block, "foundation",
                     buildSongPlanCaseJson (caseName, plan.songPlan, materializeGroove (plan.songPlan)));

    // These keys come from the transition plan's request; the foundation block computes its own
    // from the song plan's request.
    setJsonProperty (block, "identity", jsonInt64String (keys.identity));
    setJsonProperty (block, "variation", jsonInt64String (keys.variation));
    setJsonProperty (block, "structuralFingerprint", jsonInt64String (plan.structuralFingerprint));
    setJsonProperty (block, "policy", jsonInt64String (plan.request.transitionPolicy));
    setJsonProperty (block, "keyPolicy", jsonInteger (plan.request.keyPolicy));
    setJsonProperty (block, "engineVersion", jsonInteger (plan.request.engineVersion));
    setJsonProperty (block, "enabled", options.enabled != 0);
    setJsonProperty (block, "crashPolicy", jsonInteger (options.crashPolicy));
    if (options.risePolicy != 0)
        setJsonProperty (block, "rise", riseJson (plan));

    // "kind" appears on every transition or on none: on all of them when rise policy is 3 or fill
    // use is version 1.
    const auto withKind = options.risePolicy == 3 || options.fillUseVersion == 1;
    setJsonProperty (
        block, "transitions",
        jsonArray (plan.transitions, [withKind] (const PlannedTransition& t) { return transitionJson (t, withKind); }));
    setJsonProperty (block, "decisions", jsonArray (plan.decisions, transitionDecisionJson));
    // Replacements and references come from the expression, not the plan; their event ids are
    // written as decimal strings.
    setJsonProperty (block, "replacements", jsonArray (expression.basis.replacements, replacementJson));
    setJsonProperty (block, "references", jsonArray (expression.basis.references, referenceJson));
    return jsonObjectValue (block);
}

} // namespace quellmarks::live
