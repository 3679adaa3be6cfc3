// The worker job: capture WAV, analysis (or the kept one), performance, MIDI and reports.

#include "plugin/AnalysisReuse.h"
#include "plugin/CaptureContextBuilder.h"
#include "plugin/CaptureWavWriter.h"
#include "plugin/CapturedAudio.h"
#include "plugin/CapturedBasis.h"
#include "plugin/LentFrames.h"
#include "plugin/LiveBetaWorker.h"
#include "plugin/PerformanceRequestBuilder.h"
#include "plugin/TempFile.h"

#include <stdexcept>

namespace quellmarks::beta
{

LiveBetaResult LiveBetaWorker::runJob (LiveBetaRequest& request, const CancellationPredicate& isCancelled) const
{
    // Everything this result holds is deleted with it if the job ends early.
    LiveBetaResult result;
    result.id = request.id;
    result.variant = request.variant;
    result.controls = request.controls;
    result.controlMask = request.controlMask;

    if ((request.capture != nullptr) == (request.basis != nullptr))
        throw std::invalid_argument ("Request requires exactly one new capture or bound cached capture");

    if (request.fillUse > 1)
        throw std::invalid_argument ("Unknown FILLS state version");

    const auto basis = request.basis;
    std::optional<live::OfflineAnalysisInput> kept;

    if (basis != nullptr)
    {
        if (basis->analysis == nullptr)
            throw std::invalid_argument ("Moved-from offline analysis");

        kept = stages.analysisInput (basis->analysis);
    }

    const auto analysisControls = formAnalysisControls (request, kept ? &*kept : nullptr);
    live::OfflineAnalysisInput input;

    if (request.capture != nullptr)
    {
        checkpoint ("capture_wav", isCancelled);
        // A capture handed over with its frames still in the recorder: copied here, off
        // the message thread.
        takeLentFrames (*request.capture, isCancelled);
        result.wav = TempFile::create (".wav");
        input = buildCaptureContext (*request.capture, analysisControls);
        writeCaptureWav (*request.capture, result.wav->file, isCancelled);
        // Up to 300 s of audio: gone before the analysis starts.
        request.capture.reset();
    }
    else
    {
        // The kept input carries the first capture's timing context and provenance.
        result.wav = basis->wav;
        input = *kept;
        input.analysisControls = analysisControls;
    }

    input.controlMapping = request.controlMapping;
    input.analysisResponseMask = request.responseMask;

    checkpoint ("analysis", isCancelled);

    if (kept && canReuseAnalysis (*kept, request.responseMask, request.controlMapping, analysisControls))
        result.analysis = basis->analysis;
    else
        result.analysis = stages.analyse (result.wav->file, input, isCancelled);

    if (basis != nullptr && basis->analysis == result.analysis)
        result.basis = basis;
    else
        result.basis = std::make_shared<const CapturedBasis> (result.wav, result.analysis);

    const auto performanceRequest = buildPerformanceRequest (request);

    checkpoint ("performance", isCancelled);
    result.performance = stages.perform (result.analysis, performanceRequest, isCancelled);

    // A successful result holds every record; publishing reads them all.
    if (result.performance == nullptr)
        throw std::logic_error ("Performance stage gave no performance");

    // From here a failure deletes the new MIDI file with whatever reports were written.
    checkpoint ("midi", isCancelled);
    result.mid = TempFile::create (".mid");
    stages.writePerformanceOutputs (result.performance, result.mid->file);
    stages.writeAnalysisJson (result.analysis, "host-capture", result.mid->file.withFileExtension (".analysis.json"),
                              performanceRequest.analysisPolicy);

    checkpoint ("before_publish", isCancelled);
    return result;
}

} // namespace quellmarks::beta
