#pragma once

#include "analysis/AnalysisMetadata.h"
#include "analysis/AnalysisResult.h"
#include "analysis/BarContextPlan.h"
#include "analysis/CanonicalBytes.h"
#include "analysis/CapturePcm.h"
#include "analysis/ControlValues.h"
#include "analysis/GenerationRequest.h"
#include "analysis/HostMusicalContext.h"
#include "analysis/MusicalTime.h"
#include "analysis/RequireOrThrow.h"
#include "analysis/TimingObservation.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/** The analysis of one capture in integer musical time, sealed in canonical bytes. Every
    inconsistency between the inputs is refused, never repaired; what is kept but only
    approximate is said in the diagnostics. Pure; the capture worker's thread. */
namespace quellmarks::live
{

/** What the caller chooses for one model; the rest comes from the analysis. */
struct TrackModelParameters
{
    uint8_t style = 0; // 0 "rockpop", 1 "soulfunk"
    ControlValues controls = defaultControlValues;
    std::optional<uint64_t> requestedEnd; // micro-quarter-notes
    uint32_t analysisVersion = 1;
    uint64_t variant = 0;
    uint8_t metadataPolicy = 0;  // 0 legacy, 1 typed analysis metadata v1
    uint8_t confidenceScope = 1; // written into the typed metadata
};

/** One host bar as far as the capture covers it, in micro-quarter-notes from the first
    stored sample, end exclusive. */
struct CaptureBarWindow
{
    int64_t start = 0;
    int64_t end = 0;
    bool partial = false;

    friend bool operator== (const CaptureBarWindow&, const CaptureBarWindow&) = default;
};

/** Where a bar's features came from. */
enum BarOrigin : uint8_t
{
    barFromAnalysisRow = 0,
    barWithoutAnalysisRow = 1,
    barWithoutAnalysis = 2
};

struct TrackModel
{
    GenerationRequest request;
    TimingObservation timing;
    uint32_t sampleRate = 0;
    uint32_t sourceBits = 0;
    uint16_t channels = 0;
    uint64_t frames = 0;
    BarContextPlan plan;
    std::optional<AnalysisResult> analysisResult;
    std::vector<uint8_t> barOrigins;              // a BarOrigin per plan bar
    std::vector<std::optional<bool>> barHasAudio; // the row's flag for barFromAnalysisRow only
    std::vector<CaptureBarWindow> captureBars;
    int64_t musicalEnd = 0; // on the 3125 lattice
    std::optional<uint64_t> requestedEnd;
    int64_t endDeviationNumerator = 0; // musicalEnd minus its target, reduced
    uint64_t endDeviationDenominator = 1;
    std::optional<bool> partialFirst;
    std::optional<bool> partialLast;
    uint8_t meterSource = 2; // 0 host observation, 1 provided, 2 fallback 4/4
    bool structureFallback = false;
    bool analysisGridMatchesHost = false; // analysis bars coincide with host bars
    bool meterRenderable = false;         // 4/4
    std::vector<std::string> diagnostics;
    CanonicalBytes canonicalAnalysisBytes;
    CanonicalBytes canonicalContextBytes;
    AnalysisMetadata analysisMetadata;
};

/** Whether buildTrackModel hashes every sample again to check the PCM's dataHash, or takes
    the hash as the decoder's own of these very samples: for a PCM that the caller knows the
    decoder made and nothing changed since, hashing up to 300 s of audio once more (the
    largest single cost of a generation) can only agree. */
enum class PcmCheck
{
    rehash,
    decoderHash,
};

/** analysisResult may be null. Refuses with std::invalid_argument at the first failed
    check, in the order the steps take them. */
TrackModel buildTrackModel (const BarContextPlan& plan, const TimingObservation& timing, const CapturePcm& pcm,
                            const TrackModelParameters& parameters, const AnalysisResult* analysisResult,
                            PcmCheck pcmCheck = PcmCheck::rehash);

/** Appends the identifier and the plan ("live-track-model-v1"); buildTrackModel adds the
    analysis result and, for typed analyses, the metadata envelope. Refuses sections out of
    order, overlapping or beyond the bar count, and bar indexes that do not increase. */
void encodeTrackModel (const BarContextPlan& plan, CanonicalBytes& bytes);

/** The host tempo when given and positive, else 128 BPM. Refuses a non-finite tempo
    whether or not it is flagged as given. */
double effectiveTempo (const HostMusicalContext& context);

} // namespace quellmarks::live
