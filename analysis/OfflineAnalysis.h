#pragma once

#include "analysis/AnalysisResult.h"
#include "analysis/BarContextPlan.h"
#include "analysis/Cancellation.h"
#include "analysis/CanonicalBytes.h"
#include "analysis/CapturePcm.h"
#include "analysis/OfflineAnalysisInput.h"
#include "analysis/TimingObservation.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

/** One analysis of a capture WAV: decoded audio, local analysis, plan, the canonical
    track-model bytes and the fingerprints that bind them. Built on the capture worker's
    thread and never changed afterwards, so handles may be read from any thread. */
namespace quellmarks::live
{

struct OfflineAnalysisData
{
    OfflineAnalysisInput input;
    CapturePcm pcm;
    AnalysisResult analysis;
    BarContextPlan plan;
    TimingObservation timing;
    uint64_t settingsFingerprint = 0;
    uint64_t contextFingerprint = 0;
    uint64_t foundationFingerprintV1 = 0;
    CanonicalBytes analysisBytesV1; // untyped track model, then the binding trailer
    CanonicalBytes analysisBytesV2; // typed analysis metadata, then the binding trailer
    uint64_t foundationFingerprintV2 = 0;
};

namespace detail
{
/** A shared, read-only reference to one analysis's data; empty when default or moved from. */
class AnalysisDataHandle
{
public:
    AnalysisDataHandle() = default;
    explicit AnalysisDataHandle (std::shared_ptr<const OfflineAnalysisData> d) noexcept : shared (std::move (d)) {}

    /** Null for an empty handle. Two handles of one analysis return the same address. */
    const OfflineAnalysisData* get() const noexcept { return shared.get(); }

    /** The data is what analyzeOfflineWav made: its PCM is the one decoded there, read-only
        since, so its dataHash is the decoder's hash of these very samples. False for data
        built anywhere else. */
    bool holdsDecodedPcm() const noexcept { return decodedPcm && shared != nullptr; }

protected:
    const OfflineAnalysisData& require (const char* emptyText) const;

    /** Gives `to` the same knowledge of the PCM as `from`. */
    static void sharePcmOrigin (AnalysisDataHandle& to, const AnalysisDataHandle& from) noexcept
    {
        to.decodedPcm = from.decodedPcm && to.shared == from.shared;
    }

    std::shared_ptr<const OfflineAnalysisData> shared;
    bool decodedPcm = false;
};

/** The foundation fingerprint of version 1 (the untyped analysis bytes) or 2 (the typed
    ones): "live-offline-foundation-v<version>" over the version, 1, the PCM's hash, the
    fingerprint of the analysis bytes under that hash, and the settings and context
    fingerprints; fingerprinted with the same version. */
uint64_t foundationFingerprint (uint32_t version, uint64_t pcmHash, const CanonicalBytes& analysisBytes,
                                uint64_t settingsFingerprint, uint64_t contextFingerprint);
} // namespace detail

/** What the performance stage reads of the analysis result. */
class EvidenceView : public detail::AnalysisDataHandle
{
public:
    using AnalysisDataHandle::AnalysisDataHandle;
    friend const AnalysisResult& evidenceViewAnalysis (const EvidenceView& view);
};

/** What the performance stage reads of the plan. */
class ModelView : public detail::AnalysisDataHandle
{
public:
    using AnalysisDataHandle::AnalysisDataHandle;
    friend const BarContextPlan& modelViewPlan (const ModelView& view);
};

/** Throws std::invalid_argument "Moved-from evidence view" for an empty view. */
const AnalysisResult& evidenceViewAnalysis (const EvidenceView& view);

/** Throws std::invalid_argument "Moved-from model view" for an empty view. */
const BarContextPlan& modelViewPlan (const ModelView& view);

/** A cheap handle on one analysis; copies share it. Every accessor refuses an empty
    handle with std::invalid_argument "Moved-from offline analysis". */
class OfflineAnalysis : public detail::AnalysisDataHandle
{
public:
    using AnalysisDataHandle::AnalysisDataHandle;

    const OfflineAnalysisData& data() const;
    const CapturePcm& pcm() const;
    uint64_t settingsFingerprint() const;
    uint64_t contextFingerprint() const;

    /** Policy 0 the untyped, 1 the typed analysis; any other gives std::invalid_argument
        "Unknown offline analysis policy". */
    uint64_t foundationFingerprint (uint8_t analysisPolicy) const;

    EvidenceView evidenceView() const;
    ModelView modelView() const;

private:
    friend OfflineAnalysis analyzeOfflineWav (const juce::File&, const OfflineAnalysisInput&,
                                              const CancellationPredicate&);
};

/** Analyses the capture WAV through a private snapshot of it in the temporary folder,
    which is gone again when this returns or throws; the file itself is read once and
    never changed. An empty predicate never cancels. Throws std::invalid_argument for
    refused input (the stages' own refusals pass through), quellmarks::WorkCancelled.
    Capture worker thread; takes no lock. */
OfflineAnalysis analyzeOfflineWav (const juce::File& wav, const OfflineAnalysisInput& input,
                                   const CancellationPredicate& cancelRequested);

} // namespace quellmarks::live
