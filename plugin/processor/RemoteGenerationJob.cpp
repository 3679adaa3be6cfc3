/*
 * Runs one remote MIDI generation on a job thread. The captured WAV and the form fields are posted
 * with the stored access token, and the answer is read. Any MIDI it holds is written to a
 * temporary file and published. The service address and token are set under stateLock and copied
 * out once per job. Cancelling works through jobCancelRequested and transferLock: cancelOneShotJob
 * sets the flag and aborts whatever stream admitTransfer has registered, and the upload listener
 * polls isJobActive. Each outcome is reported through OneShotJobReport as a log line and a status,
 * and runApiUploadThread turns a failure that failureOf reports into a generic error status.
 */
#include "OneShotJobReport.h"
#include "PluginProcessor.h"

#include "../../oneshot/RemoteGeneration.h"
#include "../../performance/OutputFile.h"

namespace
{
using Processor = QuellmarksVornaskAudioProcessor;
namespace api = quellmarks::live::oneshot;

/** The decoded file under a new temporary name; an empty file object when it could not be
    written whole. */
juce::File writeMidiBytes (const juce::MemoryBlock& midi)
{
    // Callers compare the result with a default juce::File to detect a failed write.
    const auto target = Processor::makeCaptureTempPath (".mid");
    return quellmarks::live::writeFileReplacing (midi.getData(), midi.getSize(), target) ? target : juce::File();
}

// Example: bpmText "128" with regenerate false gives "MIDI ready at 128 BPM. Hold and drag into
// your DAW."; an empty bpmText drops the tempo clause.
juce::String readyText (const juce::String& bpmText, bool regenerate)
{
    if (bpmText.isEmpty())
        return regenerate ? "MIDI regenerated. Hold and drag into your DAW."
                          : "MIDI ready. Hold and drag into your DAW.";

    return (regenerate ? "MIDI regenerated at " : "MIDI ready at ") + bpmText + " BPM. Hold and drag into your DAW.";
}
} // namespace

bool QuellmarksVornaskAudioProcessor::setRemoteService (const juce::String& baseAddress,
                                                        const juce::String& accessToken)
{
    // A rejected token returns false and leaves both the previous address and token in place, so
    // the pair is never half updated.
    if (!api::isUsableAccessToken (accessToken))
        return false;

    // Both fields change under one lock, so a job copying them never pairs one address with
    // another token.
    const juce::ScopedLock lock (stateLock);
    remoteBaseAddress = baseAddress;
    remoteAccessToken = accessToken;
    return true;
}

void QuellmarksVornaskAudioProcessor::cancelOneShotJob() noexcept
{
    // The flag is set before the lock is taken. A transfer admitted afterwards sees the flag and
    // is refused, and one admitted before is found below and aborted.
    jobCancelRequested.store (true);

    const juce::ScopedLock lock (transferLock);

    if (activeTransfer != nullptr)
        activeTransfer->cancel();
}

bool QuellmarksVornaskAudioProcessor::admitTransfer (juce::WebInputStream* transfer) noexcept
{
    const juce::ScopedLock lock (transferLock);

    // The flag is read under the lock: a cancel either finds this transfer or is seen here.
    activeTransfer = transfer != nullptr && !jobCancelRequested.load() ? transfer : nullptr;
    return activeTransfer != nullptr;
}

// Only job activity matters here. Once the job is no longer active, false is returned, which stops
// the upload.
bool QuellmarksVornaskAudioProcessor::uploadProgressCallback (int, int) const noexcept
{
    return isJobActive();
}

void QuellmarksVornaskAudioProcessor::runApiUploadJob (const RemoteGenerationArguments& arguments)
{
    const OneShotJobReport report{*this, arguments.observer};
    const auto& wav = arguments.wav;

    // The empty path is tested first, so existsAsFile is never asked about a default File.
    if (wav.getFullPathName().isEmpty() || !wav.existsAsFile())
    {
        report.log ("API job failed before upload: temp WAV missing.");
        report.status (statusError, "Could not prepare captured audio. Please scan again.");
        return;
    }

    // These are copied under stateLock, so a concurrent setRemoteService cannot change them
    // partway through the job.
    juce::String baseAddress, accessToken;
    {
        const juce::ScopedLock lock (stateLock);
        baseAddress = remoteBaseAddress;
        accessToken = remoteAccessToken;
    }

    // The token must not travel in clear, nor to a host the address hides.
    if (!api::isAllowedServiceAddress (baseAddress))
    {
        report.log ("API job refused: service address must use https.");
        report.status (statusError, api::apiText::couldNotConnect);
        return;
    }

    // Each form field becomes a URL parameter, and the WAV is then attached under the name "file".
    auto url = juce::URL (api::buildApiEndpoint (baseAddress));

    for (const auto& field : api::buildApiFormFields (arguments.style, arguments.controls.toArray(), arguments.context))
        url = url.withParameter (field.name, field.value);

    url = url.withFileToUpload ("file", wav, "audio/wav");

    // No redirect is followed: it could carry the token to another host, or down to http.
    juce::WebInputStream transfer (url, true);
    transfer.withExtraHeaders (api::buildApiHeaders (accessToken))
        .withCustomRequestCommand ("POST")
        .withConnectionTimeout (arguments.connectionTimeoutMs)
        .withNumRedirectsToFollow (0);

    // Forwards the stream's upload progress to uploadProgressCallback, so a cancelled job stops
    // sending data.
    struct Progress final : juce::WebInputStream::Listener
    {
        explicit Progress (const Processor& p) : processor (p) {}

        bool postDataSendProgress (juce::WebInputStream&, int bytesSent, int totalBytes) override
        {
            return processor.uploadProgressCallback (bytesSent, totalBytes);
        }

        const Processor& processor;
    } progress (*this);

    // This is checked after connecting and again after reading. A cancel in either phase ends the
    // job with a log line and no status.
    const auto cancelled = [&]
    {
        if (!jobCancelRequested.load())
            return false;

        report.log ("API job cancelled during upload.");
        return true;
    };

    // A cancel aborts the transfer while it connects, uploads and waits for the answer to
    // begin: the framework's stream is safe to abort from another thread only there.
    auto admitted = false, connected = false;
    {
        // Its destructor unregisters the transfer when this scope ends, even if connect throws.
        // After that, cancelOneShotJob can no longer reach the stream while the answer is read.
        struct Clears
        {
            Processor& processor;
            ~Clears() { processor.admitTransfer (nullptr); }
        } const clears{*this};

        // When a cancel came first, admitted stays false and connect is never called.
        admitted = admitTransfer (&transfer);
        connected = admitted && transfer.connect (&progress);
    }

    if (cancelled())
        return;

    // A status that came before a failure still names it.
    const auto httpStatus = admitted ? transfer.getStatusCode() : 0;
    // The stream is passed only when it connected without error. Otherwise readApiAnswer gets null
    // and works from the status, which is 0 if the transfer was never admitted.
    const auto reading =
        api::readApiAnswer (httpStatus, connected && !transfer.isError() ? &transfer : nullptr, accessToken);

    if (cancelled())
        return;

    for (const auto& line : reading.logLines)
        report.log (line);

    if (!reading.succeeded())
    {
        report.status (statusError, reading.failure);
        return;
    }

    const auto midi = writeMidiBytes (reading.midi);

    // A default File means writeMidiBytes could not write the whole file.
    if (midi == juce::File())
    {
        report.log (api::apiText::midiWriteFailed);
        report.status (statusError, api::apiText::couldNotPrepareMidi);
        return;
    }

    publishOneShotMidiFile (midi, nullptr);

    report.log ("API job succeeded: midi=" + midi.getFileName() + ", bytes=" + juce::String (midi.getSize()) +
                (reading.bpmText.isNotEmpty() ? ", bpm=" + reading.bpmText : juce::String()));
    report.status (statusReady, readyText (reading.bpmText, arguments.regenerate));
}

// A cancel that arrives before the thread runs skips the job and leaves no report at all.
void QuellmarksVornaskAudioProcessor::runApiUploadThread (RemoteGenerationArguments arguments) noexcept
{
    if (jobCancelRequested.load())
        return;

    const OneShotJobReport report{*this, arguments.observer};
    // The report built here is used only when the job itself failed, so a normal return has
    // already reported its own outcome.
    const auto failure = OneShotJobReport::failureOf ([&] { runApiUploadJob (arguments); });

    if (!failure)
        return;

    report.settleFailure (
        [&]
        {
            report.log ("API job failed: " + *failure);
            report.status (statusError, api::apiText::couldNotGenerate);
        });
}

// The arguments are moved into a mutable lambda so the job thread owns them, and this returns
// whatever startOneShotJob returns.
bool QuellmarksVornaskAudioProcessor::startRemoteGenerationJob (RemoteGenerationArguments arguments)
{
    return startOneShotJob ([this, job = std::move (arguments)]() mutable { runApiUploadThread (std::move (job)); });
}
