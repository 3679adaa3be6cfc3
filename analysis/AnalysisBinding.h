#pragma once

#include "analysis/CanonicalBytes.h"
#include "analysis/ControlValues.h"
#include "analysis/OfflineAnalysis.h"
#include "analysis/OfflineAnalysisInput.h"
#include "analysis/TimingObservation.h"
#include "analysis/TrackModel.h"
#include "performance/PerformanceRequest.h"

#include <cstdint>
#include <optional>
#include <string_view>

/** What binds a performance to exactly one analysis: the checked capture timing, the
    fingerprints of the analysis settings and of the capture context, and the trailers that
    seal canonical bytes with them. Every integer is hashed as an 8-byte little-endian word.
    Pure; the capture worker's thread. */
namespace quellmarks::live
{

/** True for the origins 1 provided, 2 fixture and 4 host block at the first stored sample. */
bool isKnownProvenance (uint8_t code) noexcept;

/** The timing the analysis runs on. Refuses, at the first failure, a value whose origin
    does not fit it, a lone position, a zero tempo and any metre but 4/4. */
TimingObservation validateAnalysisContext (const OfflineAnalysisInput& input);

/** Refuses a control outside 0..10 and what mapAnalysisControls refuses. */
uint64_t computeSettingsFingerprint (const ControlValues& analysisControls, uint8_t controlMapping,
                                     uint8_t analysisResponseMask);

uint64_t computeContextFingerprint (const OfflineAnalysisInput& input);

/** The identifier, the words 1 and 1, then the value. */
void appendBindingTrailer (CanonicalBytes& bytes, std::string_view policyIdentifier, uint64_t value);

inline constexpr std::string_view analysisBindingPolicy = "live-offline-analysis-binding-v1";

/** The track model of the analysis's plan, timing, audio and result under its own
    (unmapped) controls, its canonical analysis bytes sealed with the settings fingerprint. */
TrackModel sealedTrackModel (const OfflineAnalysisData& data, uint8_t style, std::optional<uint64_t> requestedEnd,
                             uint64_t variant, uint8_t metadataPolicy, PcmCheck pcmCheck = PcmCheck::rehash);

/** The track model of a performance request, proven to come from the analysis that both
    views belong to: its settings, context and canonical bytes are recomputed and compared
    before its request head is bound. Throws std::invalid_argument at the first mismatch. */
TrackModel bindGenerationRequest (const ModelView& model, const EvidenceView& evidence,
                                  const PerformanceRequest& request);

} // namespace quellmarks::live
