#include "analysis/OfflineAnalysis.h"

#include "analysis/AnalysisBinding.h"
#include "analysis/CaptureWavDecoder.h"
#include "analysis/ControlMappings.h"
#include "analysis/Fingerprints.h"
#include "analysis/LocalAnalysis.h"
#include "analysis/RequireOrThrow.h"

#include <vector>

namespace quellmarks::live
{
namespace
{
/** The requested end of the analysis's own models: one lattice step, a placeholder. */
constexpr uint64_t placeholderEnd = 3125;

/** Copies the source WAV into the private snapshot in blocks, the way
    juce::File::replaceWithData writes (a hidden sibling, then moved over the snapshot),
    so that no copy of the whole file is ever held in memory. The source is read once. */
void writePrivateSnapshot (const juce::File& wav, const juce::File& snapshot)
{
    constexpr auto unreadable = "Cannot read source WAV";
    constexpr auto unwritable = "Cannot create private WAV analysis snapshot";
    requireOrThrow (wav.getFullPathName().isNotEmpty() && wav.existsAsFile(), unreadable);
    const auto size = wav.getSize();
    requireOrThrow (size > 0, unreadable);

    juce::FileInputStream source (wav);
    requireOrThrow (source.openedOk(), unreadable);

    juce::TemporaryFile sibling (snapshot, juce::TemporaryFile::useHiddenFile);
    juce::int64 copied = 0;
    {
        // Unbuffered, so that every write reports its own failure; no flush, which would
        // also force the snapshot out to the disk.
        juce::FileOutputStream out (sibling.getFile(), 0);
        requireOrThrow (out.openedOk(), unwritable);
        std::vector<char> block (1 << 16);

        for (int n; (n = source.read (block.data(), static_cast<int> (block.size()))) > 0; copied += n)
            requireOrThrow (out.write (block.data(), static_cast<size_t> (n)), unwritable);
    }

    requireOrThrow (copied == size, unreadable);
    requireOrThrow (sibling.overwriteTargetFileWithTemporary(), unwritable);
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
    EvidenceView view (shared);
    sharePcmOrigin (view, *this);
    return view;
}

ModelView OfflineAnalysis::modelView() const
{
    data();
    ModelView view (shared);
    sharePcmOrigin (view, *this);
    return view;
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
    juce::TemporaryFile snapshot (".wav");
    writePrivateSnapshot (wav, snapshot.getFile());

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

    // Both invocations read the PCM decoded above, whose dataHash the decoder took of these
    // very samples; so does every later binding of this handle's requests.
    d->analysisBytesV1 = sealedTrackModel (*d, 0, placeholderEnd, 0, 0, PcmCheck::decoderHash).canonicalAnalysisBytes;
    d->foundationFingerprintV1 = detail::foundationFingerprint (1, d->pcm.dataHash, d->analysisBytesV1,
                                                                d->settingsFingerprint, d->contextFingerprint);
    d->analysisBytesV2 = sealedTrackModel (*d, 0, placeholderEnd, 0, 1, PcmCheck::decoderHash).canonicalAnalysisBytes;
    d->foundationFingerprintV2 = detail::foundationFingerprint (2, d->pcm.dataHash, d->analysisBytesV2,
                                                                d->settingsFingerprint, d->contextFingerprint);

    requireOrThrow (snapshot.deleteTemporaryFile(), "Cannot remove private analysis snapshot");
    OfflineAnalysis analysis (std::move (d));
    analysis.decodedPcm = true;
    return analysis;
}

} // namespace quellmarks::live
