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
    const auto target = Processor::makeCaptureTempPath (".mid");
    return quellmarks::live::writeFileReplacing (midi.getData(), midi.getSize(), target) ? target : juce::File();
}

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
    if (!api::isUsableAccessToken (accessToken))
        return false;

    const juce::ScopedLock lock (stateLock);
    remoteBaseAddress = baseAddress;
    remoteAccessToken = accessToken;
    return true;
}

bool QuellmarksVornaskAudioProcessor::uploadProgressCallback (int, int) const noexcept
{
    return isJobActive();
}

void QuellmarksVornaskAudioProcessor::runApiUploadJob (const RemoteGenerationArguments& arguments)
{
    const OneShotJobReport report{*this, arguments.observer};
    const auto& wav = arguments.wav;

    if (wav.getFullPathName().isEmpty() || !wav.existsAsFile())
    {
        report.log ("API job failed before upload: temp WAV missing.");
        report.status (statusError, "Could not prepare captured audio. Please scan again.");
        return;
    }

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

    auto url = juce::URL (api::buildApiEndpoint (baseAddress));

    for (const auto& field : api::buildApiFormFields (arguments.style, arguments.controls.toArray(), arguments.context))
        url = url.withParameter (field.name, field.value);

    url = url.withFileToUpload ("file", wav, "audio/wav");

    int httpStatus = 0;
    juce::StringPairArray responseHeaders;
    // No redirect is followed: it could carry the token to another host, or down to http.
    const auto options =
        juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inPostData)
            .withHttpRequestCmd ("POST")
            .withExtraHeaders (api::buildApiHeaders (accessToken))
            .withConnectionTimeoutMs (arguments.connectionTimeoutMs)
            .withNumRedirectsToFollow (0)
            .withStatusCode (&httpStatus)
            .withResponseHeaders (&responseHeaders)
            .withProgressCallback ([this] (int sent, int total) { return uploadProgressCallback (sent, total); });

    const auto answer = url.createInputStream (options);

    if (jobCancelRequested.load())
    {
        report.log ("API job cancelled during upload.");
        return;
    }

    const auto reading = api::readApiAnswer (httpStatus, answer.get(), accessToken);

    for (const auto& line : reading.logLines)
        report.log (line);

    if (!reading.succeeded())
    {
        report.status (statusError, reading.failure);
        return;
    }

    const auto midi = writeMidiBytes (reading.midi);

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

void QuellmarksVornaskAudioProcessor::runApiUploadThread (RemoteGenerationArguments arguments) noexcept
{
    if (jobCancelRequested.load())
        return;

    const OneShotJobReport report{*this, arguments.observer};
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

bool QuellmarksVornaskAudioProcessor::startRemoteGenerationJob (RemoteGenerationArguments arguments)
{
    return startOneShotJob ([this, job = std::move (arguments)]() mutable { runApiUploadThread (std::move (job)); });
}
