/*
 * Serialises a SongPlan, the request it answers and a groove's decision log into the plan report's
 * foundation block. buildSongPlanCaseJson computes the request keys first. It then sets the scalar
 * members and the request, built by requestJson with alignmentJson, followed by the row arrays,
 * silence, diagnostics and the materialiser's decisions. The optional orchestration and SPACE
 * control-response members come last. Each row type has a helper in the anonymous namespace that
 * writes its fields in a fixed member order. controlBarDecisionReason derives a SPACE bar
 * decision's text from its flags.
 */
#include "performance/reports/SongPlanBlock.h"

#include "analysis/PolicyKeys.h"
#include "performance/plan/ControlResponsePolicy.h"
#include "performance/plan/SpaceBarPlan.h"
#include "performance/reports/AnalysisReport.h"
#include "performance/reports/ReportValues.h"

namespace quellmarks::live
{
namespace
{
// The stored known byte is written as a JSON boolean: any nonzero value gives true.
juce::var alignmentJson (const GenerationRequest& r)
{
    return jsonObjectOf ({
        {"captureDuration", jsonInteger (r.captureDuration)},
        {"analysisDuration", jsonInteger (r.analysisDuration)},
        {"startPpq", jsonInteger (r.startPpq)},
        {"known", r.known != 0},
        {"positionSource", jsonInteger (r.positionSource)},
        {"tempoSource", jsonInteger (r.tempoSource)},
        {"confidence", jsonInteger (r.confidence)},
    });
}

// Each element passes through jsonInteger by value, so any integral element type works and is
// widened to 64 bits.
juce::var integers (const auto& values)
{
    return jsonArray (values, [] (auto v) { return jsonInteger (v); });
}

juce::var windows (const std::vector<TimeRange>& ranges)
{
    // jsonTimeRange is passed directly as the element function, so each window becomes a
    // two-integer array.
    return jsonArray (ranges, jsonTimeRange);
}

juce::var requestJson (const GenerationRequest& r)
{
    // Built member by member rather than through jsonObjectOf because three members are
    // conditional and must keep their place among the others.
    auto o = newJsonObject();
    // 64-bit keys, fingerprints, seeds and the variant go out as decimal strings; versions and
    // small policies go out as integers.
    setJsonProperty (o, "audio", jsonInt64String (r.audio));
    setJsonProperty (o, "analysis", jsonInt64String (r.analysis));
    setJsonProperty (o, "analysisVersion", jsonInteger (r.analysisVersion));
    setJsonProperty (o, "context", jsonInt64String (r.context));
    setJsonProperty (o, "performancePolicy", jsonInt64String (r.performancePolicy));
    setJsonProperty (o, "baseSeed", jsonInt64String (r.baseSeed));
    setJsonProperty (o, "seedPolicy", jsonInteger (r.seedPolicy));
    setJsonProperty (o, "engineVersion", jsonInteger (r.engineVersion));
    setJsonProperty (o, "configurationVersion", jsonInteger (r.configurationVersion));
    setJsonProperty (o, "profileVersion", jsonInteger (r.profileVersion));
    setJsonProperty (o, "keyPolicy", jsonInteger (r.keyPolicy));
    setJsonProperty (o, "variant", jsonInt64String (r.variant));
    // identityPolicy is written only when it is exactly 1; any other value, 0 included, leaves the
    // member absent.
    if (r.identityPolicy == 1)
        setJsonProperty (o, "identityPolicy", jsonInteger (1));
    // When analysisPolicy is 1, both the policy and its metadata fingerprint appear; for any other
    // value neither does.
    if (r.analysisPolicy == 1)
    {
        setJsonProperty (o, "analysisPolicy", jsonInteger (1));
        setJsonProperty (o, "analysisMetadataFingerprint", jsonInt64String (r.analysisMetadataFingerprint));
    }
    setJsonProperty (o, "bpm", jsonInteger (r.bpm));
    setJsonProperty (o, "numerator", jsonInteger (r.numerator));
    setJsonProperty (o, "denominator", jsonInteger (r.denominator));
    setJsonProperty (o, "style", jsonInteger (r.style));
    setJsonProperty (o, "feel", jsonInteger (r.feel));
    setJsonProperty (o, "alignment", alignmentJson (r));
    setJsonProperty (o, "controls", integers (r.controls));
    setJsonProperty (o, "boundaries", integers (r.boundaries));
    return jsonObjectValue (o);
}

// Section ids go through jsonId directly, so each element follows the same integer-or-string rule
// as the group's own id.
juce::var groupJson (const MotifGroup& g)
{
    return jsonObjectOf ({
        {"id", jsonId (g.id)},
        {"grooveId", jsonInteger (g.grooveId)},
        {"sections", jsonArray (g.sections, jsonId)},
        {"reason", jsonText (g.reason)},
    });
}

juce::var plannedSectionJson (const PlannedSection& s)
{
    // A missing cluster becomes a null var, so the member is always present and holds JSON null
    // when there is no cluster.
    return jsonObjectOf ({
        {"id", jsonId (s.id)},
        {"group", jsonId (s.group)},
        {"sourceIndex", jsonInteger (s.sourceIndex)},
        {"startBar", jsonInteger (s.startBar)},
        {"endBar", jsonInteger (s.endBar)},
        {"type", jsonText (s.type)},
        {"cluster", s.cluster.has_value() ? jsonInteger (*s.cluster) : juce::var()},
        {"intensity", jsonReal (s.intensity)},
        {"confidence", jsonReal (s.confidence)},
        {"window", jsonTimeRange (s.window)},
        {"denseHat", s.denseHat},
        {"reason", jsonText (s.reason)},
    });
}

juce::var phraseJson (const PlannedPhrase& p)
{
    return jsonObjectOf ({
        {"id", jsonId (p.id)},
        {"section", jsonId (p.section)},
        {"group", jsonId (p.group)},
        {"window", jsonTimeRange (p.window)},
        {"targetBars", jsonInteger (p.targetBars)},
        {"partialStart", p.partialStart},
        {"partialEnd", p.partialEnd},
        {"reason", jsonText (p.reason)},
    });
}

juce::var plannedBarJson (const PlannedBar& b)
{
    return jsonObjectOf ({
        {"id", jsonId (b.id)},
        {"origin", jsonInteger (b.origin)},
        {"coverage", jsonTimeRange (b.coverage)},
        {"partial", b.partial},
        {"detailPhrase", jsonId (b.detailPhrase)},
        {"allowOptionalHat", b.allowOptionalHat},
    });
}

// Records the groove materialiser's action at one onset; these rows feed "boundaryDecisions".
juce::var grooveDecisionJson (const MaterializerDecision& d)
{
    return jsonObjectOf ({
        {"candidate", jsonId (d.candidate)},
        {"onset", jsonInteger (d.onset)},
        {"action", jsonInteger (d.action)},
        {"reason", jsonText (d.reason)},
    });
}

juce::var orchestrationJson (const OrchestrationEntry& e)
{
    return jsonObjectOf ({
        {"phrase", jsonId (e.phrase)},
        {"section", jsonId (e.section)},
        {"snare", jsonInteger (e.snare)},
        {"kick", jsonInteger (e.kick)},
        {"reason", jsonText (e.reason)},
    });
}

// The reason is not a stored field: it is recomputed from the flags, so editing
// controlBarDecisionReason changes every report's text.
juce::var barDecisionJson (const ControlBarDecision& d)
{
    return jsonObjectOf ({
        {"window", jsonTimeRange (d.window)},
        {"threshold", jsonInteger (d.threshold)},
        {"addBreak", d.addBreak},
        {"releaseQuiet", d.releaseQuiet},
        {"reason", jsonText (controlBarDecisionReason (d))},
    });
}

// version is the constant 1 whatever the mask holds; the two hex members come from the encoders,
// and any exception they throw passes through.
juce::var controlResponseJson (const SongPlan& plan)
{
    const auto& r = plan.controlResponse;
    return jsonObjectOf ({
        {"version", jsonInteger (1)},
        {"mask", jsonInteger (r.mask)},
        {"space", jsonInteger (r.space)},
        {"rise", jsonInteger (r.rise)},
        {"impact", jsonInteger (r.impact)},
        {"policyHex", jsonHex (encodeControlResponsePolicy (r))},
        {"planHex", jsonHex (encodeControlBarPlan (plan))},
        {"barDecisions", jsonArray (plan.barDecisions, barDecisionJson)},
        {"audibleGrooveHolds", windows (plan.audibleGrooveHolds)},
    });
}
} // namespace

// addBreak is tested first, so a decision with both flags set reports the break text; with neither
// flag set, the retain text is reported.
const char* controlBarDecisionReason (const ControlBarDecision& decision)
{
    if (decision.addBreak)
        return "SPACE negative: music-ranked sparse two-bar cell; hat and allowed bar-start kick retained";
    if (decision.releaseQuiet)
        return "SPACE positive: quiet orchestration released; foundation hold requires prior groove and measured "
               "audible level";
    return "retain beta007 texture; effective threshold not crossed";
}

juce::var buildSongPlanCaseJson (const std::string& caseName, const SongPlan& plan, const DrumPerformance& groove)
{
    // The keys are computed before the block exists, so if computeRequestKeys throws, nothing is
    // built.
    const auto keys = computeRequestKeys (plan.request);

    auto block = newJsonObject();
    setJsonProperty (block, "case", jsonText (caseName));
    // The block's identity and variation come from the keys of plan.request, which are also
    // written, differently shaped, inside "request".
    setJsonProperty (block, "structuralFingerprint", jsonInt64String (plan.structuralFingerprint));
    setJsonProperty (block, "identity", jsonInt64String (keys.identity));
    setJsonProperty (block, "variation", jsonInt64String (keys.variation));
    setJsonProperty (block, "musicalEnd", jsonInteger (plan.musicalEnd));
    setJsonProperty (block, "gridPhase", jsonInteger (plan.gridPhase));
    setJsonProperty (block, "gridSource", jsonInteger (plan.gridSource));
    setJsonProperty (block, "mainGrooveId", jsonInteger (plan.mainGrooveId));
    setJsonProperty (block, "gridPolicy", jsonInteger (plan.gridPolicy));
    setJsonProperty (block, "structureFallback", plan.structureFallback);
    // analysisMetadata follows the same analysisPolicy == 1 rule that requestJson uses for its two
    // conditional members.
    if (plan.request.analysisPolicy == 1)
        setJsonProperty (block, "analysisMetadata", buildAnalysisMetadataJson (plan.analysisMetadata));
    setJsonProperty (block, "request", requestJson (plan.request));

    // The row arrays keep the plan's own order; ids inside them go through jsonId.
    setJsonProperty (block, "groups", jsonArray (plan.groups, groupJson));
    setJsonProperty (block, "sections", jsonArray (plan.sections, plannedSectionJson));
    setJsonProperty (block, "phrases", jsonArray (plan.phrases, phraseJson));
    setJsonProperty (block, "bars", jsonArray (plan.bars, plannedBarJson));
    setJsonProperty (block, "silence", windows (plan.silence));
    setJsonProperty (block, "diagnostics",
                     jsonArray (plan.diagnostics, [] (const std::string& t) { return jsonText (t); }));
    // Only the groove's decision log is read; its events never enter the block.
    setJsonProperty (block, "boundaryDecisions", jsonArray (groove.decisions, grooveDecisionJson));

    // The name and version are chosen by testing 3, then 2, then falling back; any other nonzero
    // value, for example 7, is written as "quiet-v1" with version 1.
    if (plan.orchestrationPolicy != 0)
    {
        const auto policy = plan.orchestrationPolicy;
        setJsonProperty (block, "orchestrationPolicy",
                         jsonText (policy == 3   ? "quiet-evidence-v3"
                                   : policy == 2 ? "quiet-space-v2"
                                                 : "quiet-v1"));
        setJsonProperty (block, "orchestrationVersion", jsonInteger (policy == 3 ? 3 : policy == 2 ? 2 : 1));
        setJsonProperty (block, "orchestration", jsonArray (plan.orchestration, orchestrationJson));
    }

    // A zero mask leaves "controlResponse" absent altogether; it is not written as an empty
    // object.
    if (plan.controlResponse.mask != 0)
        setJsonProperty (block, "controlResponse", controlResponseJson (plan));
    return jsonObjectValue (block);
}

} // namespace quellmarks::live
