/*
 * Builds the JSON analysis report from one offline analysis and writes it to a file.
 * buildAnalysisJson first binds a fixed report request to the analysis's model and evidence views.
 * It then reads two sources: the raw analysis data for the audio, input context and detected
 * structure, and the bound model for the canonical analysis bytes, the per-bar origins and audio
 * flags, and the typed metadata. Small helpers turn codes into names and optional values into void
 * vars, and the section and bar helpers shape each array element. writeAnalysisJson only stores
 * the finished tree, so every refusal comes before the file is touched.
 */
#include "performance/reports/AnalysisReport.h"

#include "analysis/AnalysisBinding.h"
#include "analysis/ControlMappings.h"
#include "analysis/RequireOrThrow.h"
#include "performance/OutputFile.h"
#include "performance/reports/ReportValues.h"

#include <algorithm>

namespace quellmarks::live
{
namespace
{
/** The request every analysis report is bound with: neutral in everything but the
    analysis schema, and one lattice step long. */
PerformanceRequest reportRequest (uint8_t analysisPolicy)
{
    // Only policy 1 selects sampler policy 2 and identity policy 1. Policy 0 and any other code
    // keep the legacy pair 1 and 0, while the code itself is passed on unchanged.
    const auto typed = analysisPolicy == 1;

    PerformanceRequest request;
    request.style = 0;
    request.samplerPolicy = typed ? 2 : 1;
    request.identityPolicy = typed ? 1 : 0;
    request.analysisPolicy = analysisPolicy;
    request.variant = 0;
    request.orchestration = {0, 1000};
    request.controlResponse = {0, 500, 500, 500};
    request.rhythmPolicy = 0;
    request.endPolicy = 0;
    request.requestedEnd = 3125;
    request.explicitSilences.clear();
    request.transitionOptions = {1, 1, 0, 500, 0, 500, 0, 500};
    request.expressionControls = {1, 1, 500, 500};
    return request;
}

// Code 1 is the only scope with a name; every other code is written as "Unknown".
const char* confidenceScopeName (uint8_t code)
{
    return code == 1 ? "GlobalLegacy" : "Unknown";
}

// Codes 1 and 2 have names; any other code, 0 included, reads "Unknown".
const char* clusterSemanticsName (uint8_t code)
{
    return code == 1 ? "SegmentOrdinal" : code == 2 ? "ReusableSimilarityHint" : "Unknown";
}

// An absent value becomes a void var, so the member stays in the object without a value instead of
// being left out.
juce::var optionalReal (const std::optional<float>& value)
{
    return value.has_value() ? jsonReal (*value) : juce::var();
}

// Same as optionalReal, for integer members of any width jsonInteger accepts.
template <typename Integer> juce::var optionalInteger (const std::optional<Integer>& value)
{
    return value.has_value() ? jsonInteger (*value) : juce::var();
}

juce::var controlsJson (const ControlValues& controls)
{
    return jsonArray (controls, [] (float c) { return jsonReal (c); });
}

// True when any one of the three origins is the host's first sample, so a capture whose tempo
// alone came from the host still counts.
bool isHostMeasurement (const OfflineAnalysisInput& input)
{
    return input.tempoOrigin == originHostFirstSample || input.meterOrigin == originHostFirstSample ||
           input.alignmentOrigin == originHostFirstSample;
}

juce::var inputContextJson (const OfflineAnalysisInput& input, const TrackModel& model)
{
    auto context = newJsonObject();
    setJsonProperty (context, "tempoOrigin", jsonText (provenanceName (input.tempoOrigin)));
    setJsonProperty (context, "meterOrigin", jsonText (provenanceName (input.meterOrigin)));
    setJsonProperty (context, "alignmentOrigin", jsonText (provenanceName (input.alignmentOrigin)));
    // milliBpm is what the input carried and may be absent; effectiveMilliBpm is the tempo the
    // binding settled on in the model.
    setJsonProperty (context, "milliBpm", optionalInteger (input.milliBpm));
    setJsonProperty (context, "effectiveMilliBpm", jsonInteger (model.request.bpm));
    // Only 4/4 is ever stored, so the text is fixed.
    setJsonProperty (context, "meter", input.meter.has_value() ? jsonText ("4/4") : juce::var());
    setJsonProperty (context, "firstSamplePpq", optionalInteger (input.firstSamplePpq));
    // The provenance member is left out entirely when empty, unlike the optional members around
    // it, which stay as void vars.
    if (!input.betaCaptureProvenance.empty())
        setJsonProperty (context, "betaCaptureProvenanceHex", jsonHex (input.betaCaptureProvenance));
    setJsonProperty (context, "lastBarStartPpq", optionalInteger (input.lastBarStartPpq));
    setJsonProperty (context, "hostMeasurement", isHostMeasurement (input));
    return jsonObjectValue (context);
}

/** The members a detected section and a plan section share, in their order. */
template <typename Section> juce::DynamicObject::Ptr sectionSpanJson (const Section& s)
{
    // Returns the object rather than a var so segmentJson and sectionJson can append their one
    // extra member after these four.
    auto o = newJsonObject();
    setJsonProperty (o, "type", s.type);
    setJsonProperty (o, "start", jsonInteger (s.start));
    setJsonProperty (o, "end", jsonInteger (s.end));
    setJsonProperty (o, "intensity", jsonReal (s.intensity));
    return o;
}

juce::var segmentJson (const SectionRecord& s)
{
    auto o = sectionSpanJson (s);
    // A segment adds its cluster and a plan section its confidence, each after the shared members.
    setJsonProperty (o, "cluster", jsonInteger (s.cluster));
    return jsonObjectValue (o);
}

juce::var sectionJson (const PlanSection& s)
{
    auto o = sectionSpanJson (s);
    setJsonProperty (o, "confidence", jsonReal (s.confidence));
    return jsonObjectValue (o);
}

juce::var audioMetricJson (const BarFeatures& f)
{
    // One object per analysed bar feature, in the analysis's own order and independent of the
    // plan's bars.
    return jsonObjectOf ({
        {"fullness", jsonReal (f.fullness)},
        {"activity", jsonReal (f.activity)},
        {"lowPulse", jsonReal (f.lowPulse)},
        {"density", jsonReal (f.density)},
        {"texture", jsonReal (f.texture)},
        {"confidence", jsonReal (f.confidence)},
        {"hasAudio", f.hasAudio},
    });
}

/** The bound model holds one origin and one optional audio flag per bar of the plan. */
juce::var barJson (const BarContext& x, uint8_t origin, const std::optional<bool>& hasAudio)
{
    // Unlike audioMetricJson, confidence here is the full breakdown, and hasAudio comes from the
    // bound model and may be void.
    return jsonObjectOf ({
        {"bar", jsonInteger (x.bar)},
        {"type", x.type},
        {"intensity", jsonReal (x.intensity)},
        {"fullness", jsonReal (x.fullness)},
        {"activity", jsonReal (x.activity)},
        {"lowPulse", jsonReal (x.lowPulse)},
        {"density", jsonReal (x.density)},
        {"texture", jsonReal (x.texture)},
        {"confidence", buildConfidenceJson (x.confidence)},
        {"origin", jsonInteger (origin)},
        {"hasAudio", hasAudio.has_value() ? juce::var (*hasAudio) : juce::var()},
    });
}
} // namespace

juce::var buildConfidenceJson (const ConfidenceBreakdown& confidence)
{
    return jsonObjectOf ({
        {"analysis", jsonReal (confidence.analysis)},
        {"structure", jsonReal (confidence.structure)},
        {"timing", jsonReal (confidence.timing)},
        {"expectation", jsonReal (confidence.expectation)},
    });
}

juce::var buildAnalysisMetadataJson (const AnalysisMetadata& m)
{
    // The quality members are collected into their own object, nested under "quality" after the
    // flat members below.
    auto quality = newJsonObject();
    setJsonProperty (quality, "version", jsonInteger (m.version));
    setJsonProperty (quality, "quiet", jsonText (triStateName (m.quiet)));
    setJsonProperty (quality, "nearFullScalePeak", jsonText (triStateName (m.nearFullScalePeak)));
    setJsonProperty (quality, "lowDynamicRange", jsonText (triStateName (m.lowDynamicRange)));
    setJsonProperty (quality, "readIncomplete", jsonText (triStateName (m.readIncomplete)));
    setJsonProperty (quality, "fallbackReason", jsonInteger (m.fallbackReason));
    setJsonProperty (quality, "peakMono", optionalReal (m.peakMono));
    setJsonProperty (quality, "medianRms", optionalReal (m.medianRms));
    setJsonProperty (quality, "robustRange", optionalReal (m.robustRange));

    auto o = newJsonObject();
    // These three version numbers are fixed by this writer, not read from the metadata.
    setJsonProperty (o, "encodingVersion", jsonInteger (1));
    setJsonProperty (o, "fillEligibilityVersion", jsonInteger (2));
    setJsonProperty (o, "relationPolicyVersion", jsonInteger (1));
    setJsonProperty (o, "confidenceScope", jsonText (confidenceScopeName (m.confidenceScope)));
    // Stored as a code; any nonzero value reads true, as with sourceLowConfidence.
    setJsonProperty (o, "calibrated", m.calibrated != 0);
    setJsonProperty (o, "localBoundaryConfidence", jsonText ("Unknown"));
    setJsonProperty (o, "confidenceScopeAppliesTo",
                     jsonText ("legacy structure/section scores; bar audio-metric heuristics are separate"));
    setJsonProperty (o, "clusterSemantics", jsonText (clusterSemanticsName (m.clusterSemantics)));
    setJsonProperty (o, "sourceLowConfidence", m.sourceLowConfidence != 0);
    setJsonProperty (o, "meterSource", jsonInteger (m.meterSource));
    setJsonProperty (o, "quality", jsonObjectValue (quality));
    // The canonical bytes and the fingerprint are computed from the metadata here, so an encoder
    // refusal throws out of the whole report.
    setJsonProperty (o, "canonicalHex", jsonHex (encodeAnalysisMetadata (m)));
    setJsonProperty (o, "fingerprint", jsonInt64String (analysisMetadataFingerprint (m)));
    return jsonObjectValue (o);
}

juce::var buildAnalysisJson (const OfflineAnalysis& analysis, const std::string& sourceMaterial, uint8_t analysisPolicy)
{
    const auto evidence = analysis.evidenceView();
    const auto modelView = analysis.modelView();
    // Binding against reportRequest yields the fingerprint, canonical analysis bytes, bar origins
    // and audio flags read below. Its refusals leave this function before any member is built.
    const auto model = bindGenerationRequest (modelView, evidence, reportRequest (analysisPolicy));

    // Each check throws through requireOrThrow with its text when the view holds nothing.
    requireOrThrow (evidence.get() != nullptr, "Moved-from evidence view");
    requireOrThrow (modelView.get() != nullptr, "Moved-from model view");
    const auto& d = analysis.data();
    // Any nonzero policy picks the v2 schema and binding version 2, though only policy 1 adds the
    // metadata member below.
    const auto typed = analysisPolicy != 0;

    auto root = newJsonObject();
    setJsonProperty (root, "schema", jsonText (typed ? "live-offline-analysis-v2" : "live-offline-analysis-v1"));
    setJsonProperty (root, "sourceMaterial", jsonText (sourceMaterial));
    setJsonProperty (root, "bindingVersion", jsonInteger (typed ? 2 : 1));
    setJsonProperty (root, "analysisVersion", jsonInteger (1));
    setJsonProperty (root, "analysisInvocations", jsonInteger (1));
    if (analysisPolicy == 1)
        setJsonProperty (root, "analysisMetadata", buildAnalysisMetadataJson (model.analysisMetadata));
    setJsonProperty (root, "foundation", jsonInt64String (analysis.foundationFingerprint (analysisPolicy)));
    setJsonProperty (root, "audioFingerprint", jsonInt64String (d.pcm.dataHash));
    setJsonProperty (root, "analysisFingerprint", jsonInt64String (model.request.analysis));
    setJsonProperty (root, "settingsFingerprint", jsonInt64String (d.settingsFingerprint));
    setJsonProperty (root, "inputContextFingerprint", jsonInt64String (d.contextFingerprint));
    setJsonProperty (root, "sampleRate", jsonInteger (d.pcm.sampleRate));
    setJsonProperty (root, "channels", jsonInteger (d.pcm.channels));
    setJsonProperty (root, "sourceBits", jsonInteger (d.pcm.sourceBits));
    setJsonProperty (root, "frames", jsonInt64String (d.pcm.frames));
    setJsonProperty (root, "canonicalSampleFormat", jsonText ("signed interleaved PCM32 little endian"));
    // Stereo at most: a 6-channel capture reports 2 analysed channels, and a mono one reports 1.
    setJsonProperty (root, "analyzedChannels", jsonInteger (std::min<uint16_t> (d.pcm.channels, 2)));
    setJsonProperty (root, "durationSeconds", jsonReal (d.analysis.durationSeconds));
    setJsonProperty (root, "totalBars", jsonInteger (d.analysis.totalBars));
    setJsonProperty (root, "usedFallbackStructure", d.analysis.usedFallbackStructure);
    setJsonProperty (root, "lowConfidence", d.analysis.lowConfidence);
    setJsonProperty (root, "summary", d.analysis.summary);
    setJsonProperty (root, "warning", d.analysis.warning);
    setJsonProperty (root, "confidence", buildConfidenceJson (d.plan.confidence));
    // Always false in this report, whatever the metadata's calibrated flag holds.
    setJsonProperty (root, "confidenceCalibrated", false);
    setJsonProperty (root, "canonicalAnalysisHex", jsonHex (model.canonicalAnalysisBytes));
    setJsonProperty (root, "inputContext", inputContextJson (d.input, model));
    setJsonProperty (root, "analysisControls", controlsJson (d.input.analysisControls));
    // Left out when zero, so an unmasked report lacks the member.
    if (d.input.analysisResponseMask != 0)
        setJsonProperty (root, "analysisResponseMask", jsonInteger (d.input.analysisResponseMask));
    if (d.input.controlMapping != 0)
    {
        // With a mapping, the raw controls above stay and the mapped ones are added beside them.
        // The mask passes into the mapping even when it was zero and not written.
        setJsonProperty (root, "controlMapping", jsonText ("centered-v1"));
        setJsonProperty (root, "effectiveAnalysisControls",
                         controlsJson (mapAnalysisControls (d.input.analysisControls, d.input.controlMapping,
                                                            d.input.analysisResponseMask)));
    }

    const auto segments = jsonArray (d.analysis.segments, segmentJson);
    const auto sections = jsonArray (d.plan.sections, sectionJson);
    const auto audioMetrics = jsonArray (d.analysis.barFeatures, audioMetricJson);

    juce::Array<juce::var> bars;
    // Bars are built by index because each plan bar pairs with the model's entry at the same
    // position. at() throws std::out_of_range when the model holds fewer origins or audio flags
    // than the plan has bars.
    for (size_t j = 0; j < d.plan.bars.size(); ++j)
        bars.add (barJson (d.plan.bars[j], model.barOrigins.at (j), model.barHasAudio.at (j)));

    setJsonProperty (root, "segments", segments);
    setJsonProperty (root, "sections", sections);
    setJsonProperty (root, "audioMetrics", audioMetrics);
    setJsonProperty (root, "bars", juce::var (std::move (bars)));
    return jsonObjectValue (root);
}

void writeAnalysisJson (const OfflineAnalysis& analysis, const std::string& sourceMaterial, const juce::File& path,
                        uint8_t analysisPolicy)
{
    const auto root = buildAnalysisJson (analysis, sourceMaterial, analysisPolicy);
    storeJsonReport (root, toStreamPath (path), "Cannot write analysis report");
}

} // namespace quellmarks::live
