// The message-thread side of a scan: arming, the status pump, regeneration and reset.

#include "PluginProcessor.h"

#include "../CapturedAudio.h"
#include "../CapturedBasis.h"
#include "../TempFile.h"

#include <cmath>
#include <stdexcept>

namespace
{
// Longer than this without an audio callback ends a recording.
constexpr uint32_t callbackTimeoutMs = 1800;
constexpr uint32_t callbackJustHappened = 0x80000000u;
constexpr double minimumCaptureSeconds = 0.25;
} // namespace

template <typename Operation>
bool QuellmarksVornaskAudioProcessor::refuseOnFailure (Operation&& operation) noexcept
{
    try
    {
        operation();
        return true;
    }
    catch (const std::exception& e)
    {
        reportFailure (e.what());
    }
    catch (...)
    {
        reportFailure (nullptr);
    }

    return false;
}

void QuellmarksVornaskAudioProcessor::reportFailure (const char* text) noexcept
{
    try
    {
        setStatus (statusError, text != nullptr ? juce::String::fromUTF8 (text) : juce::String());
    }
    catch (...)
    {
        // Not even the message could be stored: the code alone still tells the window.
        statusCode.store (statusError);
    }
}

std::optional<uint8_t> QuellmarksVornaskAudioProcessor::parseStyleId (const juce::String& style)
{
    if (style == "rockpop")
        return 0;

    if (style == "soulfunk")
        return 1;

    return std::nullopt;
}

//==============================================================================
void QuellmarksVornaskAudioProcessor::armCapture (const juce::String& style, const DspControls& newControls)
{
    refuseOnFailure ([&] {
        const juce::ScopedLock lock (stateLock);

        if (worker == nullptr)
            return setStatus (statusError, workerFailure);

        if (! captureReady.load())
            return setStatus (statusError, "Live capture buffer unavailable; check sample rate and memory.");

        if (isNonRealtime())
            return setStatus (statusError, "Capture is disabled during offline export.");

        if (! parseStyleId (style))
            return setStatus (statusError, "Choose Rock/Pop or Soul/Funk, then scan again.");

        resetLiveState();

        selectedStyle = style;
        controls = newControls;
        armedStyle = style;
        armedControls = newControls;
        armedFillUseVersion = liveFillUseVersion;
        armedResponseMask = liveResponseMask;
        armedControlMask = liveControlMask;
        variantCounter = 0;

        currentRequestId = worker->cancel();

        // A refusal here leaves the style, controls and request id stored above.
        const auto limit =
            static_cast<int64_t> (std::floor (LiveCaptureBuffer::captureLimitSeconds * hostSampleRate.load()));
        captureBuffer.arm (currentRequestId, limit);
        setStatus (statusArmed, "Scan armed. Start playback in your DAW.");
    });
}

void QuellmarksVornaskAudioProcessor::requestCaptureStop() noexcept
{
    captureBuffer.requestStop();
}

void QuellmarksVornaskAudioProcessor::resetLiveState()
{
    const juce::ScopedLock lock (stateLock);

    if (worker != nullptr)
        worker->cancel();

    captureBuffer.disarm();

    currentRequestId = 0;
    submittedRequestId = 0;
    variantCounter = 0;
    spectrumReadFrame = 0;

    lastResult.reset();
    capturedWavFile = juce::File();
    midiFile = juce::File();
    discardOneShotMidiFile();
    arrangementSummary = ArrangementSummary();

    if (dragCopyFile != juce::File())
    {
        if (! dragCopyFile.isDirectory())
            dragCopyFile.deleteFile();

        dragCopyFile = juce::File();
    }

    hostTempo.store (0.0);
    hostNumerator.store (0);
    hostDenominator.store (0);
    resultContext = HostMusicalContext();

    frequencyHistory.resetSpectrum();

    setStatus (statusIdle, liveControlMappingVersion != 0 ? juce::String()
                                                          : juce::String ("Earlier SPACE and RISE response kept."));
}

//==============================================================================
void QuellmarksVornaskAudioProcessor::timerCallback()
{
    pollLiveCapture();
}

void QuellmarksVornaskAudioProcessor::handleAsyncUpdate()
{
    pollLiveCapture();
}

void QuellmarksVornaskAudioProcessor::pollLiveCapture()
{
    // Inside a host: whatever goes wrong in a tick must end as a status, never reach it.
    refuseOnFailure ([this] {
        const juce::ScopedLock lock (stateLock);
        runPumpTick();
    });
}

void QuellmarksVornaskAudioProcessor::runPumpTick()
{
    // Without a worker nothing is ever armed.
    if (worker == nullptr)
        return;

    auto& recorder = captureBuffer;
    const auto armed = recorder.armedCaptureId.load();
    const auto started = armed != 0 && armed == recorder.startedCaptureId.load();

    // A host that stops calling the audio callback mid-recording. The callback's time is
    // read before the clock: a callback in between makes the clock read lie just behind
    // it, and the difference wraps to 2^31 ms or more.
    if (currentRequestId != 0 && started && recorder.captureState.load() == LiveCaptureBuffer::recording)
    {
        const auto lastCallback = recorder.lastCallbackMs.load();
        const auto sinceCallback = static_cast<uint32_t> (millisecondCounter() - lastCallback);

        if (sinceCallback > callbackTimeoutMs && sinceCallback < callbackJustHappened)
            recorder.stopRequestId.exchange (armed);
    }

    // Completes a stopped capture no callback will finish, in the watchdog's own tick.
    recorder.completeStoppedCapture();

    if (currentRequestId != 0)
        feedFrequencyHistory();

    if (currentRequestId != 0 && started && submittedRequestId == 0)
    {
        const auto state = recorder.captureState.load();

        if (state == LiveCaptureBuffer::recording && getStatusCode() == statusArmed)
            setStatus (statusCapturing, "Capturing audio. Stop playback or press STOP CAPTURE to finish.");

        if (state == LiveCaptureBuffer::complete && ! handOverCapture())
            return;
    }

    auto result = worker->takeResult();

    if (! result || result->id != worker->currentGeneration())
        return; // a stale result goes with its files

    if (! result->error.empty())
    {
        // The kept result, its files and the summary stay usable.
        setStatus (statusError, juce::String::fromUTF8 (result->error.c_str()));
        return;
    }

    publishResult (std::move (*result));
}

void QuellmarksVornaskAudioProcessor::feedFrequencyHistory()
{
    spectrumReadFrame = frequencyHistory.feed (captureBuffer.buffer, captureBuffer.capturedFrames(), spectrumReadFrame,
                                              hostSampleRate.load());
}

bool QuellmarksVornaskAudioProcessor::handOverCapture()
{
    // Handled once, whatever happens below.
    submittedRequestId = currentRequestId;

    // Read after the complete state, so this is the final count. Under 4 Hz the quarter
    // second rounds to 0 frames: an empty capture is too short as well.
    const auto frames = captureBuffer.capturedFrames();
    const auto minimum = juce::jmax (1, static_cast<int> (hostSampleRate.load() * minimumCaptureSeconds));

    if (static_cast<int32_t> (frames) < minimum)
    {
        setStatus (statusError, "Capture was too short. Scan again.");
        return false;
    }

    const auto style = parseStyleId (armedStyle);

    if (! style)
        throw std::logic_error ("Armed style has no style code");

    quellmarks::beta::LiveBetaRequest request;
    request.id = currentRequestId;
    request.variant = 0;
    request.style = *style;
    request.controls = armedControls.toArray();
    request.controlMapping = liveControlMappingVersion; // as it is now, not at arming
    request.fillUse = armedFillUseVersion;
    request.responseMask = armedResponseMask;
    request.controlMask = armedControlMask;
    // The frames stay in the recorder, lent to the worker, which copies them off this
    // thread; the next arm or prepare waits for that copy or for its cancellation.
    request.capture = std::make_shared<quellmarks::beta::CapturedAudio> (captureBuffer.lend());

    setStatus (statusWorking, "Analyzing audio and building MIDI.");
    worker->submit (std::move (request));
    return true;
}

//==============================================================================
void QuellmarksVornaskAudioProcessor::publishResult (quellmarks::beta::LiveBetaResult result)
{
    // Everything is read before anything is kept, so a result that cannot be read
    // leaves the previous one in place.
    const auto facts = quellmarks::beta::readPublishedFacts (result);
    const auto context = quellmarks::beta::resultContextOf (facts.context);
    const auto id = result.id;
    const auto variant = result.variant;

    lastResult = std::move (result);
    capturedWavFile = lastResult->wav != nullptr ? lastResult->wav->file : juce::File();
    midiFile = lastResult->mid != nullptr ? lastResult->mid->file : juce::File();
    arrangementSummary = facts.summary;

    resultContext = context;
    hostTempo.store (context.tempo);
    hostNumerator.store (context.numerator);
    hostDenominator.store (context.denominator);

    const auto message = quellmarks::beta::readyMessage (
        facts.context, { liveControlMappingVersion, liveFillUseVersion, liveResponseMask, liveControlMask });

    appendLogLine ("Live control response mask=" + juce::String (liveResponseMask));
    setStatus (statusReady, message);
    appendLogLine ("Live result published: request=" + juce::String (id) + ", variant=" + juce::String (variant)
                   + ", sampler=2, identity=separated-v1, analysis=typed-v1, rhythm=foundation-continuity-v3, "
                     "end=terminal-silence-v1.");
    appendLogLine ("Live FILLS policy=" + juce::String (facts.fillUsePolicy)
                   + ", amount=" + juce::String (facts.fillsAmount));
    appendLogLine (quellmarks::beta::endDiagnosticsLine (facts.end));
}

//==============================================================================
bool QuellmarksVornaskAudioProcessor::canRegenerate() const
{
    const juce::ScopedLock lock (stateLock);
    const auto status = getStatusCode();

    return worker != nullptr && lastResult && lastResult->analysis != nullptr && lastResult->wav != nullptr
           && lastResult->wav->file.existsAsFile() && (status == statusReady || status == statusError);
}

bool QuellmarksVornaskAudioProcessor::regenerateFromLastScan()
{
    auto submitted = false;

    refuseOnFailure ([&] {
        const juce::ScopedLock lock (stateLock);

        if (! canRegenerate())
            return;

        const auto style = parseStyleId (selectedStyle);

        if (! style)
            return setStatus (statusError, "Choose Rock/Pop or Soul/Funk.");

        // The kept result stays until the new one replaces it, so a failure can be retried.
        quellmarks::beta::LiveBetaRequest request;
        request.id = worker->cancel();
        request.variant = ++variantCounter;
        request.style = *style;
        request.controls = controls.toArray();
        request.controlMapping = liveControlMappingVersion;
        request.fillUse = liveFillUseVersion;
        request.responseMask = liveResponseMask;
        request.controlMask = liveControlMask;
        request.basis = lastResult->basis;

        setStatus (statusWorking, "Generating a new MIDI variant from the last scan.");
        worker->submit (std::move (request));
        submitted = true;
    });

    return submitted;
}
