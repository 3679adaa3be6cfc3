#include "analysis/OfflineAnalysis.h"

#include "analysis/AnalysisBinding.h"
#include "analysis/CaptureWavDecoder.h"
#include "analysis/ControlMappings.h"
#include "analysis/Fingerprints.h"
#include "analysis/LocalAnalysis.h"
#include "analysis/RequireOrThrow.h"

namespace quellmarks::live
{
namespace
{
/** The requested end of the analysis's own models: one lattice step, a placeholder. */
constexpr uint64_t placeholderEnd = 3125;

/** The WAV file's bytes, read once and whole. */
juce::MemoryBlock readSourceWav (const juce::File& wav)
{
    constexpr auto refusal = "Cannot read source WAV";
    requireOrThrow (wav.getFullPathName().isNotEmpty() && wav.existsAsFile(), refusal);

    juce::MemoryBlock bytes;
    {
        juce::FileInputStream stream (wav);
        requireOrThrow (stream.openedOk(), refusal);
        const auto read = stream.readIntoMemoryBlock (bytes);
        requireOrThrow (static_cast<juce::int64> (read) == wav.getSize() && bytes.getSize() > 0, refusal);
    }
    return bytes;
}
} // namespace

namespace detail
{
uint64_t foundationFingerprint (uint32_t version, uint64_t pcmHash, const CanonicalBytes& analysisBytes,
                                uint64_t settingsFingerprint, uint64_t contextFingerprint)
{
    auto bytes = beginCanonicalBytes (version == 1 ? "live-offline-foundation-v1" : "live-offline-foundation-v2");
    for (const uint64_t word : {uint64_t{version}, uint64_t{1}, pcmHash, fingerprintBytes (pcmHash, 1, analysisBytes),
                                settingsFingerprint, contextFingerprint})
        appendU64Le (bytes, word);
    return fingerprintBytes (0, version, bytes);
}

const OfflineAnalysisData& AnalysisDataHandle::require (const char* emptyText) const
{
    requireOrThrow (shared != nullptr, emptyText);
    return *shared;
}
} // namespace detail

const AnalysisResult& evidenceViewAnalysis (const EvidenceView& view)
{
    return view.require ("Moved-from evidence view").analysis;
}

const BarContextPlan& modelViewPlan (const ModelView& view)
{
    return view.require ("Moved-from model view").plan;
}

const OfflineAnalysisData& OfflineAnalysis::data() const
{
    return require ("Moved-from offline analysis");
}

const CapturePcm& OfflineAnalysis::pcm() const
{
    return data().pcm;
}

uint64_t OfflineAnalysis::settingsFingerprint() const
{
    return data().settingsFingerprint;
}

uint64_t OfflineAnalysis::contextFingerprint() const
{
    return data().contextFingerprint;
}

uint64_t OfflineAnalysis::foundationFingerprint (uint8_t analysisPolicy) const
{
    const auto& d = data();
    requireOrThrow (analysisPolicy <= 1, "Unknown offline analysis policy");
    return analysisPolicy == 0 ? d.foundationFingerprintV1 : d.foundationFingerprintV2;
}

EvidenceView OfflineAnalysis::evidenceView() const
{
    data();
    return EvidenceView (shared);
}

ModelView OfflineAnalysis::modelView() const
{
    data();
    return ModelView (shared);
}

OfflineAnalysis analyzeOfflineWav (const juce::File& wav, const OfflineAnalysisInput& input,
                                   const CancellationPredicate& cancelRequested)
{
    throwIfCancelled (cancelRequested);

    auto d = std::make_shared<OfflineAnalysisData>();
    d->input = input;
    d->timing = validateAnalysisContext (d->input);
    d->settingsFingerprint =
        computeSettingsFingerprint (d->input.analysisControls, d->input.controlMapping, d->input.analysisResponseMask);
    d->contextFingerprint = computeContextFingerprint (d->input);

    // Decoding and the local analysis read this private copy, never the worker's file.
    // Its owner removes it whatever ends the analysis.
    std::unique_ptr<juce::TemporaryFile> owner;
    {
        const auto bytes = readSourceWav (wav);
        owner = std::make_unique<juce::TemporaryFile> (".wav");
        requireOrThrow (owner->getFile().replaceWithData (bytes.getData(), bytes.getSize()),
                        "Cannot create private WAV analysis snapshot");
    }
    auto& snapshot = *owner;

    d->pcm = decodeCaptureWav (snapshot.getFile(), cancelRequested);

    const auto controls =
        mapAnalysisControls (d->input.analysisControls, d->input.controlMapping, d->input.analysisResponseMask);
    const HostMusicalContext& host = d->timing;
    d->analysis =
        analyzeLocalAudio (snapshot.getFile(), host,
                           {controls[spaceControl], controls[riseControl], controls[impactControl]}, cancelRequested);
    throwIfCancelled (cancelRequested);

    const auto decodedSeconds = static_cast<double> (d->pcm.frames) / static_cast<double> (d->pcm.sampleRate);
    requireOrThrow (d->analysis.durationSeconds == decodedSeconds && d->analysis.totalBars >= 1 &&
                        !d->analysis.segments.empty(),
                    "Analysis failed to consume the decoded WAV");

    d->plan = buildBarContextPlan (d->analysis, d->analysis.segments, host);
    throwIfCancelled (cancelRequested);

    d->analysisBytesV1 = sealedTrackModel (*d, 0, placeholderEnd, 0, 0).canonicalAnalysisBytes;
    d->foundationFingerprintV1 = detail::foundationFingerprint (1, d->pcm.dataHash, d->analysisBytesV1,
                                                                d->settingsFingerprint, d->contextFingerprint);
    d->analysisBytesV2 = sealedTrackModel (*d, 0, placeholderEnd, 0, 1).canonicalAnalysisBytes;
    d->foundationFingerprintV2 = detail::foundationFingerprint (2, d->pcm.dataHash, d->analysisBytesV2,
                                                                d->settingsFingerprint, d->contextFingerprint);

    requireOrThrow (snapshot.deleteTemporaryFile(), "Cannot remove private analysis snapshot");
    return OfflineAnalysis (std::move (d));
}

} // namespace quellmarks::live
