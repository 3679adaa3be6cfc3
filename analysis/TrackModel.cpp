/*
 * Builds a TrackModel from an analysis plan, the capture's timing observation and its decoded PCM.
 * buildTrackModel checks the inputs, derives tempo, meter and durations in micro-quarter-notes,
 * and fills the generation request. It places the capture on host bars when the position is known
 * and records a diagnostic for each fallback. It then serialises the plan, any analysis result and
 * optional typed metadata into canonical analysis bytes, and the adapter context into separate
 * bytes, fingerprinting both into the request. Finally, computeRequestKeys refuses any request its
 * key policy rejects.
 */
#include "TrackModel.h"

#include "ClampUnit.h"
#include "ControlMappings.h"
#include "Fingerprints.h"
#include "LocalAnalysis.h"
#include "PolicyKeys.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace quellmarks::live
{

namespace
{
// The upper tempo bound times 1000 is 4'294'967'295, the largest uint32, so the milli-BPM in
// request.bpm cannot overflow.
constexpr double minTempo = 0.001;
constexpr double maxTempo = 4'294'967.295;
// Both limits fit the uint8 numerator and denominator of the request.
constexpr int64_t maxMeterNumerator = 255;
constexpr int64_t maxMeterDenominator = 128;

bool hasPositiveTempo (const HostMusicalContext& c)
{
    return c.hasTempo && c.tempo > 0.0;
}

bool hasPositiveMeter (const HostMusicalContext& c)
{
    return c.hasTimeSignature && c.numerator > 0 && c.denominator > 0;
}

bool isFirstSampleObservation (uint8_t observationPolicy)
{
    return observationPolicy == 3;
}

bool observesPosition (uint8_t observationPolicy)
{
    return observationPolicy == 3 || observationPolicy == 4;
}

/** The codes of the request and the model: 0 host observation at the first stored
    sample, 1 provided, 2 fallback. */
uint8_t sourceOf (bool observed, uint8_t observationPolicy, bool provided)
{
    // For example, a tempo observed under policy 3 gives 0 and under policy 4 gives 1. A tempo
    // present only in the plan gives 1, and a tempo absent from both gives 2.
    if (observed)
        return isFirstSampleObservation (observationPolicy) ? 0 : 1;

    return provided ? 1 : 2;
}

void checkPcm (const CapturePcm& pcm, PcmCheck check)
{
    // The interleaved sample count must equal frames times channels, and a zero rate, channel
    // count or frame count is refused.
    requireOrThrow (pcm.sampleRate != 0 && pcm.channels != 0 && pcm.frames != 0, "inconsistent decoded capture");
    requireOrThrow (pcm.samples.size() == checkedMultiply (pcm.frames, pcm.channels), "inconsistent decoded capture");
    requireOrThrow (pcm.sourceBits == 16 || pcm.sourceBits == 24 || pcm.sourceBits == 32,
                    "unknown decoded source format");
    // With PcmCheck::decoderHash the refingerprinting is skipped. Any other mode recomputes the
    // fingerprint from the rate, channels and samples and compares it with dataHash.
    requireOrThrow (check == PcmCheck::decoderHash ||
                        fingerprintPcm (pcm.sampleRate, pcm.channels, pcm.samples) == pcm.dataHash,
                    "decoded audio fingerprint mismatch");
}

// Each section is written with its type, bar range, intensity and confidence, after the section
// count.
void appendSections (const BarContextPlan& plan, CanonicalBytes& bytes)
{
    appendU64Le (bytes, plan.sections.size());
    int32_t previousEnd = 0;

    for (const auto& s : plan.sections)
    {
        // Sections must be non-empty, ordered, non-overlapping and within totalBars, though gaps
        // are allowed. For example, [0, 4) followed by [4, 8) passes, while [0, 4) followed by [3,
        // 8) throws.
        requireOrThrow (s.start >= previousEnd && s.start < s.end && s.end <= plan.totalBars,
                        "invalid/overlapping section indices");
        previousEnd = s.end;

        appendString (bytes, s.type);
        appendU32 (bytes, static_cast<uint32_t> (s.start));
        appendU32 (bytes, static_cast<uint32_t> (s.end));
        appendFloat (bytes, s.intensity);
        appendFloat (bytes, s.confidence);
    }
}

void appendBars (const BarContextPlan& plan, CanonicalBytes& bytes)
{
    appendU64Le (bytes, plan.bars.size());
    // Starting from -1 admits bar 0. Strictly increasing indices refuse duplicates, although
    // missing bars are allowed.
    int64_t previous = -1;

    for (const auto& x : plan.bars)
    {
        requireOrThrow (x.bar > previous && x.bar < plan.totalBars, "invalid/duplicate analysis bar index");
        previous = x.bar;

        appendU32 (bytes, static_cast<uint32_t> (x.bar));
        appendString (bytes, x.type);

        for (const auto v :
             {x.intensity, x.fullness, x.activity, x.lowPulse, x.density, x.texture, x.progress, x.phrasePosition})
            appendFloat (bytes, v);

        appendU32 (bytes, static_cast<uint32_t> (x.barsRemaining));
        appendFloat (bytes, x.transitionStrength);
        appendU32 (bytes, x.sectionSignature);
        appendFloat (bytes, x.sectionNovelty);
        appendFloatQuad (bytes, x.confidence);
    }
}

void appendDescriptors (const BarContextPlan& plan, CanonicalBytes& bytes)
{
    // Descriptors are written in their stored order, without index checks.
    appendU64Le (bytes, plan.descriptors.size());

    for (const auto& d : plan.descriptors)
    {
        appendU32 (bytes, static_cast<uint32_t> (d.bar));

        for (const auto v : {d.arrangementWeight, d.cadencePressure, d.grooveContinuity, d.restraint, d.fillOpportunity,
                             d.accentOpportunity, d.drive, d.fullness, d.driveMargin, d.reliability})
            appendFloat (bytes, v);
    }
}

void appendAnalysisResult (const AnalysisResult* analysis, CanonicalBytes& bytes)
{
    // The presence byte lets an absent result encode differently from an empty one.
    appendU8 (bytes, analysis != nullptr ? 1 : 0);

    if (analysis == nullptr)
        return;

    appendDouble (bytes, analysis->durationSeconds);
    appendU32 (bytes, static_cast<uint32_t> (analysis->totalBars));
    appendU8 (bytes, analysis->usedFallbackStructure ? 1 : 0);
    appendU8 (bytes, analysis->lowConfidence ? 1 : 0);

    appendU64Le (bytes, analysis->segments.size());
    for (const auto& s : analysis->segments)
    {
        appendString (bytes, s.type);
        appendU32 (bytes, static_cast<uint32_t> (s.start));
        appendU32 (bytes, static_cast<uint32_t> (s.end));
        appendFloat (bytes, s.intensity);
        appendU32 (bytes, static_cast<uint32_t> (s.cluster));
    }

    appendU64Le (bytes, analysis->barFeatures.size());
    for (const auto& f : analysis->barFeatures)
    {
        for (const auto v : {f.fullness, f.activity, f.lowPulse, f.density, f.texture, f.confidence})
            appendFloat (bytes, v);

        appendU8 (bytes, f.hasAudio ? 1 : 0);
    }
}

void appendMetadataEnvelope (const CanonicalBytes& metadata, CanonicalBytes& bytes)
{
    // The metadata sits inside its own domain and is length-prefixed, so it cannot be read as
    // further analysis fields.
    appendLengthPrefixedString (bytes, "live-analysis-metadata-envelope-v1");
    appendU64Le (bytes, 1);
    appendU64Le (bytes, metadata.size());
    bytes.insert (bytes.end(), metadata.begin(), metadata.end());
}

CanonicalBytes encodeAdapterContext (const TrackModel& m)
{
    // Reads request.known, the end fields and the meter source, so it can run only once
    // buildTrackModel has set them.
    auto bytes = beginCanonicalBytes ("live-adapter-context-v1");
    appendU32 (bytes, m.sampleRate);
    appendLittleEndian (bytes, m.channels, 2);
    appendU64Le (bytes, m.frames);
    appendTimingContext (bytes, m.timing);
    appendU8 (bytes, m.timing.observationPolicy);

    // Under a policy that does not observe a position, a single zero byte replaces the
    // first-sample PPQ, so a cached PPQ cannot change the context.
    if (observesPosition (m.timing.observationPolicy))
        appendOptional (bytes, m.timing.firstSamplePpq);
    else
        appendU8 (bytes, 0);

    // The last-bar reference enters the context only when the start position is known.
    if (m.request.known != 0)
        appendOptional (bytes, m.timing.lastBarStartPpq);
    else
        appendU8 (bytes, 0);

    appendU8 (bytes, m.meterSource);
    appendU64Le (bytes, static_cast<uint64_t> (m.musicalEnd));
    appendOptional (bytes, m.requestedEnd);
    appendU64Le (bytes, static_cast<uint64_t> (m.endDeviationNumerator));
    appendU64Le (bytes, m.endDeviationDenominator);
    return bytes;
}

/** Exact comparison after limiting to 0..1, so a NaN row never matches. */
bool matchesRow (const BarContext& bar, const BarFeatures& row)
{
    return bar.fullness == limitUnit (row.fullness) && bar.activity == limitUnit (row.activity) &&
           bar.lowPulse == limitUnit (row.lowPulse) && bar.density == limitUnit (row.density) &&
           bar.texture == limitUnit (row.texture);
}

/** Host bars from the capture start, the first cut by the phase into its bar. */
std::vector<CaptureBarWindow> hostBarWindows (int64_t captureDuration, int64_t barLength, int64_t phase,
                                              bool partialLast)
{
    std::vector<CaptureBarWindow> windows;
    int64_t start = 0;
    // The first window ends at the first host barline after the capture start, and later windows
    // are whole bars. For example, with a bar of 4'000'000, phase 1'000'000 and duration
    // 10'000'000, the windows are [0, 3'000'000), [3'000'000, 7'000'000) and [7'000'000,
    // 10'000'000).
    int64_t end = barLength - phase;

    while (start < captureDuration)
    {
        const auto cut = std::min (end, captureDuration);
        const bool first = start == 0;
        const bool last = cut == captureDuration;
        windows.push_back ({start, cut, (first && phase != 0) || (last && partialLast)});
        start = end;
        end += barLength;
    }

    return windows;
}

void placeOnHostBars (TrackModel& m, const DurationFraction& duration, double tempo, int64_t barLength)
{
    auto& diagnostics = m.diagnostics;

    // Placement needs both a known first-sample position and a last-bar reference; without them,
    // the partial flags and captureBars are not assigned.
    if (m.request.known == 0 || !m.timing.lastBarStartPpq.has_value())
    {
        diagnostics.push_back ("partial host bars unknown without first-sample PPQ and explicit last-bar reference");
        return;
    }

    const auto lastBar = *m.timing.lastBarStartPpq;
    const auto start = m.request.startPpq;
    // Together these checks give lastBar <= start < lastBar + barLength, so the phase lies in [0,
    // barLength). The middle check keeps that sum from overflowing.
    requireOrThrow (lastBar <= start, "last-bar reference follows capture start");
    requireOrThrow (lastBar <= std::numeric_limits<int64_t>::max() - barLength, "last-bar reference out of range");
    requireOrThrow (start < lastBar + barLength, "last-bar reference is not the current bar");

    const auto phase = start - lastBar;
    // The last bar is partial when the capture ends off a barline or its exact duration is
    // fractional. For example, with a bar of 4'000'000, phase 1'000'000 and duration 7'000'000,
    // the sum is 8'000'000, whose remainder is 0, so the last bar is whole.
    const auto wholeDuration = static_cast<int64_t> (duration.numerator / duration.denominator);
    m.partialFirst = phase != 0;
    m.partialLast = (phase + wholeDuration) % barLength != 0 || duration.denominator != 1;

    // The grids match only with zero phase, an exactly quantised tempo and a whole number of
    // samples per bar. For example, 120 BPM in 4/4 at 48 kHz gives 96'000 samples per bar.
    const double samplesPerBar = 60.0 / tempo * m.request.numerator * (4.0 / m.request.denominator) * m.sampleRate;
    m.analysisGridMatchesHost = phase == 0 && tempo * 1000.0 == static_cast<double> (m.request.bpm) &&
                                std::isfinite (samplesPerBar) && std::floor (samplesPerBar) == samplesPerBar;

    m.captureBars = hostBarWindows (m.request.captureDuration, barLength, phase, *m.partialLast);

    if (!m.analysisGridMatchesHost)
        diagnostics.push_back ("analysis windows remain capture-relative; host-bar coverage is separate, no feature "
                               "realignment performed");
}

// Section bar edges become micro-QN times measured from the capture start, capped at the analysis
// duration. Sorting and removing duplicates lets touching sections share one boundary; for
// example, [0, 4) and [4, 8) with a bar of 4'000'000 give 0, 16'000'000 and 32'000'000.
std::vector<int64_t> sectionBoundaries (const BarContextPlan& plan, int64_t barLength, int64_t analysisDuration)
{
    std::vector<int64_t> boundaries;
    boundaries.reserve (2 * plan.sections.size());

    for (const auto& s : plan.sections)
    {
        boundaries.push_back (std::min (s.start * barLength, analysisDuration));
        boundaries.push_back (std::min (s.end * barLength, analysisDuration));
    }

    std::sort (boundaries.begin(), boundaries.end());
    boundaries.erase (std::unique (boundaries.begin(), boundaries.end()), boundaries.end());
    return boundaries;
}

void recordBarOrigins (TrackModel& m, const AnalysisResult* analysis)
{
    m.barOrigins.reserve (m.plan.bars.size());
    m.barHasAudio.reserve (m.plan.bars.size());

    // Each plan bar adds one origin and one audio entry, so barOrigins and barHasAudio stay
    // parallel to plan.bars.
    for (const auto& bar : m.plan.bars)
    {
        if (analysis == nullptr)
        {
            m.barOrigins.push_back (barWithoutAnalysis);
            m.barHasAudio.emplace_back();
        }
        else if (bar.bar < 0 || static_cast<size_t> (bar.bar) >= analysis->barFeatures.size())
        {
            m.barOrigins.push_back (barWithoutAnalysisRow);
            m.barHasAudio.emplace_back();
        }
        else
        {
            const auto& row = analysis->barFeatures[static_cast<size_t> (bar.bar)];
            // A bar with an analysis row must carry that row's limited feature values exactly.
            requireOrThrow (matchesRow (bar, row), "bar metrics disagree with supplied evidence");
            m.barOrigins.push_back (barFromAnalysisRow);
            m.barHasAudio.emplace_back (row.hasAudio);
        }
    }
}

AnalysisMetadata typedMetadata (const TrackModel& m, uint8_t confidenceScope, const AnalysisResult* analysis)
{
    AnalysisMetadata metadata;
    metadata.confidenceScope = confidenceScope;
    metadata.sourceLowConfidence = m.plan.lowConfidence ? 1 : 0;
    metadata.meterSource = m.meterSource;

    // Without an analysis result, only the scope, the low-confidence flag and the meter source are
    // filled.
    if (analysis != nullptr)
    {
        metadata.version = static_cast<uint32_t> (analysis->qualityVersion);
        metadata.quiet = analysis->quiet;
        metadata.nearFullScalePeak = analysis->nearFullScalePeak;
        metadata.lowDynamicRange = analysis->lowDynamicRange;
        metadata.readIncomplete = analysis->readIncomplete;
        metadata.fallbackReason = analysis->fallbackReason;
        metadata.peakMono = analysis->peakMono;
        metadata.medianRms = analysis->medianRms;
        metadata.robustRange = analysis->robustRange;
        metadata.clusterSemantics = analysis->clusterSemantics;
    }

    return metadata;
}
} // namespace

double effectiveTempo (const HostMusicalContext& context)
{
    // A NaN or infinite tempo throws even when hasTempo is false; a zero or negative tempo falls
    // back to 128 BPM.
    requireOrThrow (std::isfinite (context.tempo), "non-finite tempo");
    return hasPositiveTempo (context) ? context.tempo : 128.0;
}

void encodeTrackModel (const BarContextPlan& plan, CanonicalBytes& bytes)
{
    // The field order is part of the canonical form, because these bytes feed the analysis
    // fingerprint.
    appendLengthPrefixedString (bytes, "live-track-model-v1");
    appendDouble (bytes, plan.durationSeconds);
    appendU32 (bytes, static_cast<uint32_t> (plan.totalBars));
    appendTimingContext (bytes, plan.hostContext);
    appendU8 (bytes, plan.usedFallbackStructure ? 1 : 0);
    appendU8 (bytes, plan.lowConfidence ? 1 : 0);
    appendFloatQuad (bytes, plan.confidence);

    for (const auto* stats : {&plan.fullnessStats, &plan.activityStats, &plan.lowPulseStats, &plan.densityStats,
                              &plan.textureStats, &plan.analysisConfidenceStats})
        appendFloatTriple (bytes, *stats);

    const auto& summary = plan.descriptorSummary;
    appendFloatTriple (bytes, summary.driveStats);
    appendFloatTriple (bytes, summary.driveMarginStats);
    appendFloatTriple (bytes, summary.reliabilityStats);

    for (const auto* bars : {&summary.pushBars, &summary.holdBars, &summary.restraintBars, &summary.fillBars,
                             &summary.accentBars, &summary.leastReliableBars})
        appendU32Vector (bytes, *bars);

    appendSections (plan, bytes);
    appendBars (plan, bytes);
    appendDescriptors (plan, bytes);
}

TrackModel buildTrackModel (const BarContextPlan& plan, const TimingObservation& timing, const CapturePcm& pcm,
                            const TrackModelParameters& parameters, const AnalysisResult* analysisResult,
                            PcmCheck pcmCheck)
{
    // All input checks run before the model is built.
    checkPcm (pcm, pcmCheck);
    requireOrThrow (plan.totalBars >= 0, "negative analysis bar count");
    requireOrThrow (parameters.analysisVersion > 0, "analysis version must be positive");
    requireOrThrow (parameters.style <= 1, "unsupported explicit Live style");
    requireOrThrow (timing.observationPolicy <= 4, "unknown capture observation policy");

    const auto tempo = effectiveTempo (plan.hostContext);
    requireOrThrow (tempo >= minTempo && tempo <= maxTempo, "tempo out of representable range");
    // A capture tempo that is present must equal the plan's effective tempo exactly, with no
    // tolerance.
    if (hasPositiveTempo (timing))
        requireOrThrow (timing.tempo == tempo, "capture/analysis tempo disagreement requires explicit reanalysis");

    const int64_t numerator = effectiveNumerator (plan.hostContext);
    const int64_t denominator = effectiveDenominator (plan.hostContext);
    // The bit test admits only power-of-two denominators; for example, 8 passes and 6 fails.
    requireOrThrow (numerator <= maxMeterNumerator && denominator <= maxMeterDenominator &&
                        (denominator & (denominator - 1)) == 0,
                    "unrepresentable meter");
    if (timing.hasTimeSignature)
        requireOrThrow (effectiveNumerator (timing) == numerator && effectiveDenominator (timing) == denominator,
                        "capture/analysis meter disagreement requires explicit reanalysis");

    // The bar length is numerator * 4 / denominator quarters in micro-QN, so 4/4 gives four
    // quarters and 6/8 gives three.
    const int64_t barLength = numerator * 4 * microQnPerQuarter / denominator;

    TrackModel m;
    m.plan = plan;
    m.timing = timing;
    m.sampleRate = pcm.sampleRate;
    m.sourceBits = pcm.sourceBits;
    m.channels = pcm.channels;
    m.frames = pcm.frames;

    auto& request = m.request;
    auto& diagnostics = m.diagnostics;
    request.style = parameters.style;
    request.variant = parameters.variant;
    // Key policy 2 admits the adapter context, which is filled in at the end, but none of the
    // later policy fields.
    request.keyPolicy = 2;
    // Milli-BPM rounded half up; for example, 128 BPM gives 128000.
    request.bpm = static_cast<uint32_t> (std::floor (tempo * 1000.0 + 0.5));
    request.numerator = static_cast<uint8_t> (numerator);
    request.denominator = static_cast<uint8_t> (denominator);
    for (size_t i = 0; i < request.controls.size(); ++i)
        request.controls[i] = quantizeControl (parameters.controls[i]);

    m.meterRenderable = numerator == 4 && denominator == 4;
    if (!m.meterRenderable)
        diagnostics.push_back ("meter preserved; milestone-1 Live renderer supports only 4/4");
    if (tempo * 1000.0 != static_cast<double> (request.bpm))
        diagnostics.push_back (
            "tempo quantized to nearest milli-BPM, ties toward later/higher value; raw BPM retained");

    // The capture duration follows the quantised request.bpm, not the raw tempo.
    const auto duration = exactCaptureDuration (pcm.frames, request.bpm, pcm.sampleRate);
    request.captureDuration = checkedMidiTime (roundHalfUp (duration));

    const auto seconds = plan.durationSeconds;
    requireOrThrow (std::isfinite (seconds) && seconds > 0.0, "analysis duration must be finite and positive");
    // Milli-BPM times seconds divided by 60'000 gives quarters, which are then scaled to micro-QN.
    // For example, 120000 milli-BPM over 10 s gives 20 quarters, or 20'000'000.
    const double analysisTime = static_cast<double> (request.bpm) * seconds / 60'000.0 * 1'000'000.0;
    requireOrThrow (analysisTime >= 1.0 && analysisTime <= static_cast<double> (midiTimeLimit),
                    "analysis duration out of range");
    request.analysisDuration = static_cast<int64_t> (std::floor (analysisTime + 0.5));
    if (request.analysisDuration != request.captureDuration)
        diagnostics.push_back ("analysis duration differs from decoded capture duration; both preserved");

    const auto end = selectMusicalEnd (parameters.requestedEnd, duration);
    m.musicalEnd = end.end;
    m.requestedEnd = parameters.requestedEnd;
    m.endDeviationNumerator = end.deviationNumerator;
    m.endDeviationDenominator = end.deviationDenominator;
    if (end.deviationNumerator != 0)
        diagnostics.push_back ("musical end selected on 3125 micro-QN lattice; exact signed deviation retained");

    const auto policy = timing.observationPolicy;
    // Tempo and meter sources use the same codes: an observation takes precedence over the plan's
    // context, which takes precedence over the fallback.
    request.tempoSource = sourceOf (hasPositiveTempo (timing), policy, hasPositiveTempo (plan.hostContext));
    m.meterSource = sourceOf (hasPositiveMeter (timing), policy, hasPositiveMeter (plan.hostContext));
    if (request.tempoSource == 2)
        diagnostics.push_back ("tempo fallback 128 BPM, matching legacy analysis; not an estimate");
    if (m.meterSource == 2)
        diagnostics.push_back ("one or more meter components use legacy fallback 4; raw flags/values retained");
    if (policy == 1 || policy == 2)
        diagnostics.push_back ("cached/arming context is not a first-stored-sample observation");

    // Only policies 3 and 4 with a stored PPQ make the position known; a PPQ under any other
    // policy is never used as startPpq.
    if (observesPosition (policy) && timing.firstSamplePpq.has_value())
    {
        request.known = 1;
        request.startPpq = *timing.firstSamplePpq;
        request.positionSource = isFirstSampleObservation (policy) ? 0 : 1;
    }
    else
    {
        diagnostics.push_back ("first stored sample PPQ unknown; no downbeat inferred");
        if (timing.firstSamplePpq.has_value())
            diagnostics.push_back ("non-sample-start PPQ excluded from alignment");
    }

    const auto timingConfidence = plan.confidence.timing;
    requireOrThrow (std::isfinite (timingConfidence) && timingConfidence >= 0.0f && timingConfidence <= 1.0f,
                    "invalid timing confidence heuristic");
    // Timing confidence becomes thousandths, rounded half up, but only with a known position;
    // otherwise it is 0. For example, 0.8 gives 800.
    request.confidence =
        request.known != 0 ? static_cast<uint16_t> (std::floor (static_cast<double> (timingConfidence) * 1000.0 + 0.5))
                           : 0;
    diagnostics.push_back ("confidence scores are legacy rule heuristics, not calibrated probabilities");

    // Runs after known and startPpq are set, because placeOnHostBars reads them.
    placeOnHostBars (m, duration, tempo, barLength);

    m.structureFallback = plan.usedFallbackStructure;
    if (m.structureFallback)
        diagnostics.push_back ("source sections/phrases are fallback rules, not measured structure");
    if (plan.sections.empty())
        diagnostics.push_back ("section information missing; no sections or boundaries fabricated");

    // Boundaries are computed whether or not host bars were placed.
    request.boundaries = sectionBoundaries (plan, barLength, request.analysisDuration);

    if (analysisResult != nullptr)
    {
        // The supplied evidence must repeat the plan's header fields exactly before it is kept.
        requireOrThrow (analysisResult->durationSeconds == plan.durationSeconds &&
                            analysisResult->totalBars == plan.totalBars &&
                            analysisResult->usedFallbackStructure == plan.usedFallbackStructure &&
                            analysisResult->lowConfidence == plan.lowConfidence,
                        "analysis evidence does not match TrackModel");
        m.analysisResult = *analysisResult;
    }

    // Must follow the evidence check, because it reads the result's rows by bar index.
    recordBarOrigins (m, analysisResult);

    if (analysisResult == nullptr && !plan.bars.empty())
        diagnostics.push_back ("TrackModel alone cannot distinguish DSP features from rule substitutes; feature "
                               "provenance unknown");

    requireOrThrow (parameters.metadataPolicy <= 1, "unknown analysis metadata policy");

    CanonicalBytes bytes;
    encodeTrackModel (plan, bytes);
    appendAnalysisResult (analysisResult, bytes);

    // Typed metadata switches the request to separated identity and configuration 2, as the
    // analysis-binding trailer requires.
    if (parameters.metadataPolicy == 1)
    {
        m.analysisMetadata = typedMetadata (m, parameters.confidenceScope, analysisResult);
        // The metadata enters the analysis bytes here and is also bound to the identity key
        // through its fingerprint.
        appendMetadataEnvelope (encodeAnalysisMetadata (m.analysisMetadata), bytes);
        request.analysisPolicy = 1;
        request.analysisMetadataFingerprint = analysisMetadataFingerprint (m.analysisMetadata);
        request.identityPolicy = 1;
        request.configurationVersion = 2;
        diagnostics.push_back (parameters.confidenceScope == 1
                                   ? "typed analysis metadata v1; global legacy confidence is uncalibrated; local "
                                     "boundary confidence remains unknown"
                                   : "typed analysis metadata v1; confidence scope and local boundary confidence are "
                                     "unknown; no local scores inferred");
    }

    m.canonicalAnalysisBytes = std::move (bytes);
    request.audio = pcm.dataHash;
    request.analysisVersion = parameters.analysisVersion;
    // The analysis fingerprint is taken from the audio hash, the analysis version and the finished
    // canonical bytes, so every byte must be appended before this line.
    request.analysis = fingerprintBytes (request.audio, request.analysisVersion, m.canonicalAnalysisBytes);
    request.baseSeed = deriveSeed (request.audio, request.seedPolicy);

    // The context is encoded last, after the position, end and meter-source fields it reads are
    // settled.
    m.canonicalContextBytes = encodeAdapterContext (m);
    request.context = fingerprintBytes (0, 1, m.canonicalContextBytes);

    // The keys are discarded; the call only makes a request that the gates or the trailers refuse
    // throw before the model is returned.
    computeRequestKeys (request);
    return m;
}

} // namespace quellmarks::live
