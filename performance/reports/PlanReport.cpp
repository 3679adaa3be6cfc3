/*
 * Builds the JSON plan report in two layers. buildExpressionJson wraps the transition basis block
 * with the request keys, versions and divisor attempts of one expression result. buildPlanJson
 * then has addRunMembers attach the run's foundation fingerprint, the musical identity block, the
 * audio evidence block and the adapter block to that same object. The helpers in the anonymous
 * namespace each turn one record into an object. Which optional blocks appear is decided by the
 * identity, analysis and rhythm policy codes read from the plan and the expressed request.
 */
#include "performance/reports/PlanReport.h"

#include "analysis/FoundationEvidence.h"
#include "analysis/PolicyKeys.h"
#include "performance/reports/ReportValues.h"
#include "performance/reports/TransitionBasisBlock.h"
#include "performance/transitions/MusicalPlanProjection.h"

namespace quellmarks::live
{
namespace
{
juce::var texts (const std::vector<std::string>& list)
{
    return jsonArray (list, [] (const std::string& t) { return jsonText (t); });
}

// Written only when a control leaves 500, as buildExpressionJson decides; the rejected fill styles
// are listed as ids.
juce::var expressionControlsJson (const ExpressionResult& e)
{
    return jsonObjectOf ({
        {"version", jsonInteger (1)},
        {"timing", jsonInteger (e.timingControl)},
        {"fillStyle", jsonInteger (e.fillStyleControl)},
        {"timingDivisor", jsonInteger (e.timingDivisor)},
        {"fillStyleRejected", jsonArray (e.fillStyleRejected, jsonId)},
    });
}

juce::var attemptJson (const ExpressionAttempt& a)
{
    return jsonObjectOf ({
        {"divisor", jsonInteger (a.divisor)},
        {"errors", texts (a.errors)},
    });
}

// The owned item's id as an id, and the choice it resolved to as a 64-bit decimal string.
juce::var ownerJson (uint64_t id, uint64_t choiceId)
{
    return jsonObjectOf ({
        {"id", jsonId (id)},
        {"choiceId", jsonInt64String (choiceId)},
    });
}

juce::var musicalIdentityJson (const SongPlan& songPlan, const TransitionPlan& transitionPlan)
{
    const auto& request = songPlan.request;
    // Motif keys come from the song plan's request, while the plan key and projection bytes come
    // from the transition plan, so the block mixes both sources.
    const auto motif = computeMotifKeys (request);
    const auto projection = encodeMusicalPlanProjection (transitionPlan);

    auto o = newJsonObject();
    setJsonProperty (o, "policy", jsonText ("SeparatedV1"));
    setJsonProperty (o, "motifVersion", jsonInteger (1));
    setJsonProperty (o, "variationVersion", jsonInteger (1));
    setJsonProperty (o, "ownerVersion", jsonInteger (1));
    // Projection version 2 for any nonzero analysis policy, while the analysis trailer below
    // appears only for policy 1; the sampler policy is written as 2 whatever the request holds.
    setJsonProperty (o, "projectionVersion", jsonInteger (request.analysisPolicy != 0 ? 2 : 1));
    setJsonProperty (o, "samplerPolicy", jsonInteger (2));
    setJsonProperty (o, "motifKey", jsonInt64String (motif.identity));
    setJsonProperty (o, "variationKey", jsonInt64String (motif.variation));
    setJsonProperty (o, "musicalPlanKey", jsonInt64String (projection.hash));
    setJsonProperty (o, "projectionHex", jsonHex (projection.bytes));
    setJsonProperty (o, "bindingTrailerHex", jsonHex (musicalBindingTrailer (request)));
    if (request.analysisPolicy == 1)
        setJsonProperty (o, "analysisBindingTrailerHex", jsonHex (analysisPolicyBindingTrailer (request)));

    // Owners follow the order of the groups, phrases and transitions lists. A transition's owner
    // is looked up from its source and target sections, its landing and its id, not from the id
    // alone.
    setJsonProperty (o, "groupOwners",
                     jsonArray (songPlan.groups,
                                [&] (const MotifGroup& g) { return ownerJson (g.id, songPlan.groupOwner (g.id)); }));
    setJsonProperty (o, "phraseOwners",
                     jsonArray (songPlan.phrases, [&] (const PlannedPhrase& p)
                                { return ownerJson (p.id, songPlan.phraseOwner (p.id)); }));
    setJsonProperty (o, "transitionOwners",
                     jsonArray (transitionPlan.transitions,
                                [&] (const PlannedTransition& t) {
                                    return ownerJson (t.id, songPlan.transitionOwner (t.sourceSection, t.targetSection,
                                                                                      t.landing, t.id));
                                }));
    return jsonObjectValue (o);
}

juce::var foundationWindowJson (const FoundationWindow& w)
{
    return jsonObjectOf ({
        {"window", jsonTimeRange (w.window)},
        {"ordinaryBackbeat", w.ordinaryBackbeat},
        {"lowRatioPermille", jsonInteger (w.lowRatioPermille)},
        {"lowRmsMillionths", jsonInteger (w.lowRmsMillionths)},
        {"lowAttacks", jsonInteger (w.lowAttacks)},
        {"highAttacks", jsonInteger (w.highAttacks)},
        {"reason", jsonText (w.reason)},
    });
}

juce::var returnProbeJson (const ReturnProbe& p)
{
    return jsonObjectOf ({
        {"window", jsonTimeRange (p.window)},
        {"lowRatioPermille", jsonInteger (p.lowRatioPermille)},
        {"lowRmsMillionths", jsonInteger (p.lowRmsMillionths)},
        {"lowAttacks", jsonInteger (p.lowAttacks)},
        {"highAttacks", jsonInteger (p.highAttacks)},
        {"nearLowAttack", p.nearLowAttack},
        {"nearHighAttack", p.nearHighAttack},
        {"recentLowAttack", p.recentLowAttack},
        {"recentHighAttack", p.recentHighAttack},
        {"percussive", p.percussive},
    });
}

// evidence and allowed are written as two separate flags beside the reason text.
juce::var returnDecisionJson (const ReturnDecision& d)
{
    return jsonObjectOf ({
        {"at", jsonInteger (d.at)},
        {"section", jsonId (d.section)},
        {"phrase", jsonId (d.phrase)},
        {"previouslyEstablished", d.previouslyEstablished},
        {"evidence", d.evidence},
        {"allowed", d.allowed},
        {"reason", jsonText (d.reason)},
    });
}

juce::var continuityJson (const ContinuityWindow& c)
{
    return jsonObjectOf ({
        {"window", jsonTimeRange (c.window)},
        {"fullRms", jsonInteger (c.fullRms)},
        {"bandRms", jsonInteger (c.bandRms)},
        {"bandRatio", jsonInteger (c.bandRatio)},
        {"modulation", jsonInteger (c.modulation)},
        {"referenceFull", jsonInteger (c.referenceFull)},
        {"referenceBand", jsonInteger (c.referenceBand)},
        {"positive", c.positive},
        {"reduced", c.reduced},
        {"established", c.established},
        {"allowed", c.allowed},
        {"reason", jsonText (c.reason)},
    });
}

// evidenceBytes is the encoding addRunMembers already made, written as hex rather than encoded a
// second time.
juce::var audioEvidenceJson (const SongPlan& songPlan, const CanonicalBytes& evidenceBytes)
{
    const auto& e = songPlan.foundation;

    auto o = newJsonObject();
    setJsonProperty (o, "rhythmPolicy", jsonInteger (e.rhythmPolicy));
    setJsonProperty (o, "endPolicy", jsonInteger (e.endPolicy));
    setJsonProperty (o, "evidenceHex", jsonHex (evidenceBytes));
    setJsonProperty (o, "audioFingerprint", jsonInt64String (e.audioFingerprint));
    setJsonProperty (o, "lastActiveFrameExclusive", jsonInteger (e.lastActiveFrameExclusive));
    setJsonProperty (o, "sampleRate", jsonInteger (e.sampleRate));
    setJsonProperty (o, "captureFrames", jsonInteger (e.captureFrames));
    setJsonProperty (o, "lastActiveMicroQn", jsonInteger (e.lastActiveMicroQn));
    setJsonProperty (o, "detectedEndMicroQn", jsonInteger (e.detectedEndMicroQn));
    setJsonProperty (o, "terminalSilence", e.terminalSilence);
    // The selected end is the song plan's musical end, written beside the foundation's detected
    // end so the two can differ.
    setJsonProperty (o, "selectedEndMicroQn", jsonInteger (songPlan.musicalEnd));
    setJsonProperty (o, "spaceAmount", jsonInteger (songPlan.spaceAmount));
    setJsonProperty (o, "windows", jsonArray (e.windows, foundationWindowJson));

    // Rhythm policies 2 and 3 add the return probes and decisions, and policy 3 alone adds the
    // continuity windows on top. A policy 3 report therefore carries both blocks, and policies 0
    // and 1 carry neither.
    if (e.rhythmPolicy == 2 || e.rhythmPolicy == 3)
    {
        setJsonProperty (o, "returnPolicy", jsonText ("foundation-return-v2"));
        setJsonProperty (o, "returnProbes", jsonArray (e.returnProbes, returnProbeJson));
        setJsonProperty (o, "returnDecisions", jsonArray (e.returnDecisions, returnDecisionJson));
    }
    if (e.rhythmPolicy == 3)
    {
        setJsonProperty (o, "continuityPolicy", jsonText ("foundation-continuity-v3"));
        setJsonProperty (o, "continuity", jsonArray (e.continuity, continuityJson));
    }
    return jsonObjectValue (o);
}

juce::var adapterJson (const TrackModel& m)
{
    // Absent tri-state flags become void vars, so partialFirst and partialLast read true, false or
    // nothing.
    const auto boolean = [] (const std::optional<bool>& v) { return v.has_value() ? juce::var (*v) : juce::var(); };
    // requestedEnd stays void when the model holds none. The end deviation is an integer numerator
    // over a denominator written as a 64-bit string.
    return jsonObjectOf ({
        {"canonicalContextHex", jsonHex (m.canonicalContextBytes)},
        {"captureDuration", jsonInteger (m.request.captureDuration)},
        {"analysisDuration", jsonInteger (m.request.analysisDuration)},
        {"musicalEnd", jsonInteger (m.musicalEnd)},
        {"requestedEnd", m.requestedEnd.has_value() ? jsonInteger (*m.requestedEnd) : juce::var()},
        {"endDeviationNumerator", jsonInteger (m.endDeviationNumerator)},
        {"endDeviationDenominator", jsonInt64String (m.endDeviationDenominator)},
        {"partialFirst", boolean (m.partialFirst)},
        {"partialLast", boolean (m.partialLast)},
        {"analysisGridMatchesHost", m.analysisGridMatchesHost},
        {"meterSource", jsonInteger (m.meterSource)},
        {"diagnostics", texts (m.diagnostics)},
        {"captureBars", jsonArray (m.captureBars,
                                   [] (const CaptureBarWindow& b)
                                   {
                                       // Each capture bar becomes its window, rebuilt from start
                                       // and end, and its partial flag.
                                       return jsonObjectOf ({
                                           {"window", jsonTimeRange ({b.start, b.end})},
                                           {"partial", b.partial},
                                       });
                                   })},
    });
}
} // namespace

juce::var buildExpressionJson (const std::string& caseName, const TransitionPlan& transitionPlan,
                               const ExpressionResult& expression)
{
    // The basis block is built first and nested whole under "basis"; the rest describes the
    // expressed request and the expression result.
    const auto basis = buildTransitionBasisJson (caseName, transitionPlan, expression);
    const auto& head = expression.expressed.request;
    // Identity and variation keys are recomputed from the expressed request head, not taken from
    // the basis.
    const auto keys = computeRequestKeys (head);

    auto o = newJsonObject();
    setJsonProperty (o, "basis", basis);
    setJsonProperty (o, "identity", jsonInt64String (keys.identity));
    setJsonProperty (o, "variation", jsonInt64String (keys.variation));
    setJsonProperty (o, "policy", jsonInt64String (head.expressionPolicy));
    setJsonProperty (o, "keyPolicy", jsonInteger (head.keyPolicy));
    setJsonProperty (o, "engineVersion", jsonInteger (head.engineVersion));
    setJsonProperty (o, "expressionVersion", jsonInteger (1));
    setJsonProperty (o, "dynamicsVersion", jsonInteger (1));
    setJsonProperty (o, "timingVersion", jsonInteger (1));
    setJsonProperty (o, "dynamics", expression.dynamics);
    setJsonProperty (o, "timing", expression.timing);
    setJsonProperty (o, "globalDivisor", jsonInteger (expression.globalDivisor));
    // The controls block appears only when timing or fill style differs from 500; with both at 500
    // the member is absent.
    if (expression.timingControl != 500 || expression.fillStyleControl != 500)
        setJsonProperty (o, "expressionControls", expressionControlsJson (expression));
    setJsonProperty (o, "attempts", jsonArray (expression.attempts, attemptJson));
    return jsonObjectValue (o);
}

void addRunMembers (const juce::var& tree, const OfflinePerformance& performance)
{
    const auto& songPlan = performance.songPlan;
    // Members are added to the object the var already holds, so the caller's tree changes in
    // place. buildPlanJson passes the object that buildExpressionJson returns.
    const juce::DynamicObject::Ptr o = tree.getDynamicObject();
    setJsonProperty (o, "foundationFingerprint", jsonInt64String (performance.foundationFingerprint));

    // The identity block depends on the expressed request's identity policy, not on the song
    // plan's request.
    if (performance.expression.expressed.request.identityPolicy == 1)
        setJsonProperty (o, "musicalIdentity", musicalIdentityJson (songPlan, performance.transitionPlan));

    const auto evidence = encodeFoundationEvidence (songPlan.foundation);
    // An empty evidence encoding leaves out the whole audioEvidence member.
    if (!evidence.empty())
        setJsonProperty (o, "audioEvidence", audioEvidenceJson (songPlan, evidence));

    // The adapter block is written for every run.
    setJsonProperty (o, "adapter", adapterJson (performance.trackModel));
}

juce::var buildPlanJson (const std::string& caseName, const OfflinePerformance& performance)
{
    // writeExpressionBundle stores this same expression tree as the first-pass plan; the run
    // members are what make it complete.
    auto tree = buildExpressionJson (caseName, performance.transitionPlan, performance.expression);
    addRunMembers (tree, performance);
    return tree;
}

} // namespace quellmarks::live
