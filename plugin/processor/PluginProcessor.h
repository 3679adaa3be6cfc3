#pragma once

#include "../../analysis/HostMusicalContext.h"
#include "../ArrangementSummary.h"
#include "../FrequencyHistory.h"
#include "../LiveBetaWorker.h"
#include "../LiveCaptureBuffer.h"
#include "../PublishedResult.h"
#include "../UiSnapshot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

/** The plug-in instance. It never changes the audio.

    Threads:
    - the host's audio thread runs processBlock only, without locks or allocation;
    - the message thread runs both timers (the status pump) and the editor's calls;
    - host threads call prepareToPlay, releaseResources and the state functions;
    - the worker thread touches no member of this object.

    Lock order: stateLock first, then the worker's mutex or the spectrum lock.
*/
namespace quellmarks::live::oneshot
{
struct LocalPattern;
}

class QuellmarksVornaskAudioProcessor : public juce::AudioProcessor,
                                        private juce::AsyncUpdater,
                                        private juce::Timer
{
public:
    /** The six user controls on the 0..10 scale; every record with six values uses this order. */
    struct DspControls
    {
        float breakSensitivity = 5.0f; // SPACE
        float buildSensitivity = 5.0f; // RISE
        float dropSensitivity = 5.0f;  // IMPACT
        float creativity = 5.0f;       // FILL STYLE
        float stability = 5.0f;        // TIMING
        float fillFrequency = 5.0f;    // FILLS

        quellmarks::beta::ControlValues toArray() const noexcept;
        static DspControls fromArray (const quellmarks::beta::ControlValues& values) noexcept;
    };

    /** Tempo and time signature as the processor knows them; the engine's own record. */
    using HostMusicalContext = quellmarks::live::HostMusicalContext;

    struct ControlPresetSlot
    {
        bool hasValue = false;
        juce::String style { "edm" };
        DspControls controls;
    };

    enum StatusCode : int32_t
    {
        statusIdle = 0,
        statusArmed = 1,
        statusCapturing = 2,
        statusAnalysing = 3,
        statusGenerating = 4,
        statusWorking = 5,
        statusReady = 6,
        statusError = 7
    };

    //==============================================================================
    QuellmarksVornaskAudioProcessor();

    /** For a host that runs the plug-in in-process: its worker runs these stages after the
        capture WAV and reports its checkpoints to the callback. */
    QuellmarksVornaskAudioProcessor (quellmarks::beta::GenerationStages stages,
                                     quellmarks::beta::LiveBetaWorker::ProgressCallback progress);

    ~QuellmarksVornaskAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    /** Stores the message under stateLock, then the code without it. */
    void setStatus (int32_t code, const juce::String& message);

    /** The stored code when it is 1 to 7, else 0. Lock-free. */
    int32_t getStatusCode() const noexcept;

    static int32_t statusCodeOrZero (int32_t code) noexcept;
    static juce::String statusMessageFor (int32_t code);

    HostMusicalContext getHostMusicalContext() const noexcept;

    /** A copy of the spectrogram history for the editor; takes the spectrum lock only. */
    SpectrumSnapshot getSpectrumSnapshot() const;

    //==============================================================================
    // Scan control, message thread. None of these lets an exception out: a failure
    // becomes status 7 with its text.

    /** One tick of the status pump: watchdog, spectrum feed, hand-over of a finished
        capture to the worker, and the worker's result. Both timers run it. */
    void pollLiveCapture();

    /** Arms a new scan with this style word and these controls (stored as given). */
    void armCapture (const juce::String& style, const DspControls& newControls);

    /** Ends the armed capture so that it goes on to generation. Lock-free. */
    void requestCaptureStop() noexcept;

    /** Asks the worker for a new variant of the kept capture; true when submitted. */
    bool regenerateFromLastScan();

    /** Whether regenerateFromLastScan would act. No side effect. */
    bool canRegenerate() const;

    /** Discards the scan, the running request and the last result. Any thread but audio. */
    void resetLiveState();

    /** 0 for "rockpop", 1 for "soulfunk", compared exactly; nothing for any other word. */
    static std::optional<uint8_t> parseStyleId (const juce::String& style);

    /** Everything the window shows, read consistently. Message thread. */
    UiSnapshot getUiSnapshot() const;

    //==============================================================================
    // The window's setters; each takes stateLock.

    /** Stores the word as given; an empty word becomes "edm". */
    void setSelectedStyle (const juce::String& style);

    /** Clamps each control to 0..10. */
    void setDspControls (const DspControls& newControls);

    /** Stores into slot 0..2 (clamped) and makes its style and controls current. */
    void storeControlPreset (int slot, const juce::String& style, const DspControls& presetControls);

    /** Makes slot 0..2 (clamped) active; when it holds a preset, makes that current and
        returns it through the arguments. */
    bool recallControlPreset (int slot, juce::String& style, DspControls& presetControls);

    void setEnginePreview();

    // The response flags only gain bits while the plug-in runs; a state restore alone
    // clears them.
    void activateLiveFillUse();
    bool isLiveFillUseActive() const;
    /** 1 TIMING or 2 FILL STYLE; any other value is ignored. */
    void activateLiveControlVersion (int bit);
    bool isLiveControlVersionActive (int bits) const;
    /** 1 SPACE, 2 RISE or 4 IMPACT; any other value is ignored. */
    void activateLiveResponseVersion (int bit);
    bool isLiveResponseVersionActive (int bits) const;

    /** Message thread or host threads; never the audio thread. */
    bool isCaptureReady() const noexcept { return captureReady.load(); }
    double getHostSampleRate() const noexcept { return hostSampleRate.load(); }

    // Read-only views for the editor and tests; each takes stateLock.
    juce::String getSelectedStyle() const;
    DspControls getDspControls() const;
    int32_t getEngineMode() const;
    int32_t getActiveControlPresetSlot() const;
    ControlPresetSlot getControlPreset (int slot) const;
    juce::String getStatusMessage() const;
    uint8_t getLiveControlMappingVersion() const;
    uint8_t getLiveFillUseVersion() const;
    uint8_t getLiveResponseMask() const;
    uint8_t getLiveControlMask() const;

    juce::CriticalSection& getStateLock() noexcept { return stateLock; }

    //==============================================================================
    /** Appends one line to the diagnostic log shared by every instance. Never throws. */
    static void appendLogLine (const juce::String& message);

    /** The diagnostic log file, after creating its folder. */
    static juce::File getLogFile();

    /** Copies the current MIDI file to a time-stamped drag copy, replacing the previous
        one. Message thread. False when no copy could be made; the argument is then left
        as it was. */
    bool prepareMidiDragCopy (juce::File& copy);

    /** A time-stamped file name in the drag folder for the one-shot jobs; the file itself
        is left to the caller. */
    static juce::File makeCaptureTempPath (const juce::String& extension);

    /** The folder of the drag copies, "QuellmarksVornask" under the temporary folder. */
    static juce::File getDragFolder();

    //==============================================================================
    // The one-shot local generation job (LocalGenerationJob.cpp). No user action or timer
    // starts it.

    /** Told each status and log line of a one-shot job (local or remote) as it is set or
        written, on the job's thread. */
    struct LocalJobObserver
    {
        std::function<void (int32_t code, const juce::String& message)> status;
        std::function<void (const juce::String& line)> logLine;
    };

    /** What a job is given; its thread owns a copy. */
    struct LocalGenerationArguments
    {
        juce::File wav;
        juce::String style;
        DspControls controls;
        HostMusicalContext context;
        int32_t engineMode = 1; // 1 "Preview", any other value "Stable"
        bool regenerate = false;
        LocalJobObserver observer;
    };

    /** Analyses the WAV, generates a pattern, writes its MIDI file and publishes it with the
        pattern's summary, on the calling thread; true when a file was published. Takes
        stateLock only to set a status message and to publish. */
    bool runLocalGenerationJob (const juce::File& wav, const juce::String& style, const DspControls& jobControls,
                                const HostMusicalContext& context, int32_t jobEngineMode, bool regenerate,
                                const LocalJobObserver& observer = {});

    /** Runs the job on jobThread after joining a finished one; false, doing nothing, while a
        job runs or when no thread can be started. */
    bool startLocalGenerationJob (LocalGenerationArguments arguments);

    /** Whether a started one-shot job, local or remote, has not yet ended. Lock-free. */
    bool isLocalGenerationJobRunning() const noexcept { return jobRunning.load(); }

    /** Joins jobThread when it holds a thread. From the job's own thread it throws
        std::system_error (resource deadlock) instead. */
    void joinJobThread();

    //==============================================================================
    // The one-shot remote generation client (RemoteGenerationJob.cpp). No user action or
    // timer starts it either.

    /** The generation service's base address and access token, both empty at first. They
        live in this object's memory only: never in the saved state, a file, the log or a
        status. False, changing nothing, for a token that could not travel in one header
        line. Any thread but audio. */
    bool setRemoteService (const juce::String& baseAddress, const juce::String& accessToken);

    /** What a remote job is given; its thread owns a copy. */
    struct RemoteGenerationArguments
    {
        juce::File wav;
        juce::String style;
        DspControls controls;
        HostMusicalContext context;
        bool regenerate = false;
        int connectionTimeoutMs = 90000;
        LocalJobObserver observer;
    };

    /** Uploads the WAV with the style and controls to the service and publishes the MIDI
        file it returns, on the calling thread. Every outcome is a log line and, but for a
        cancel, a status; nothing is thrown but the runtime's own exceptions. */
    void runApiUploadJob (const RemoteGenerationArguments& arguments);

    /** Runs the remote job on jobThread after joining a finished one; false, doing nothing,
        while a one-shot job runs or when no thread can be started. */
    bool startRemoteGenerationJob (RemoteGenerationArguments arguments);

    /** True while no cancel of the one-shot jobs was asked for. Lock-free. */
    bool isJobActive() const noexcept { return !jobCancelRequested.load(); }

    /** The transfer's progress during the upload: false asks the framework to abort it. */
    bool uploadProgressCallback (int bytesSent, int totalBytes) const noexcept;

private:
    /** Tests also give the worker's thread starter. A worker that cannot start leaves the
        processor without one: it loads and passes audio, and every scan is refused with
        the reason, so that no exception crosses the plug-in factory. */
    QuellmarksVornaskAudioProcessor (quellmarks::beta::GenerationStages stages,
                                     quellmarks::beta::LiveBetaWorker::ProgressCallback progress,
                                     const quellmarks::beta::LiveBetaWorker::ThreadStarter& startWorkerThread);

    void timerCallback() override;
    void handleAsyncUpdate() override;

    /** Runs a message-thread operation; any exception becomes status 7 with its text. */
    template <typename Operation>
    bool refuseOnFailure (Operation&& operation) noexcept;
    void reportFailure (const char* text) noexcept;

    /** The pump's steps, under stateLock. */
    void runPumpTick();

    /** Hands the complete capture to the worker. False when it was refused as too short. */
    bool handOverCapture();

    /** Keeps a successful result and sets status 6. */
    void publishResult (quellmarks::beta::LiveBetaResult result);

    /** Status pump, under stateLock: analyses the frames captured since the last tick. */
    void feedFrequencyHistory();

    /** The input bus's channels of the host's block, as a view that never writes to it. */
    juce::AudioBuffer<float> inputBusView (juce::AudioBuffer<float>& block, int bus) const noexcept;

    void ensureZeroLatency();

    //==============================================================================
    std::atomic<bool> captureReady { false };
    LiveCaptureBuffer captureBuffer;
    // Null only when its thread could not start; workerFailure then says why.
    std::unique_ptr<quellmarks::beta::LiveBetaWorker> worker;
    juce::String workerFailure;
    std::optional<quellmarks::beta::LiveBetaResult> lastResult;
    uint64_t currentRequestId = 0;
    uint64_t submittedRequestId = 0;
    uint64_t variantCounter = 0;
    int32_t spectrumReadFrame = 0;
    juce::String armedStyle;
    DspControls armedControls;
    uint8_t liveControlMappingVersion = 1;
    uint8_t liveFillUseVersion = 1;
    uint8_t liveResponseMask = 7;
    uint8_t armedResponseMask = 0;
    uint8_t liveControlMask = 3;
    uint8_t armedControlMask = 0;
    uint8_t armedFillUseVersion = 0;
    std::atomic<int32_t> statusCode { statusIdle };
    std::atomic<double> hostTempo { 0.0 };
    std::atomic<int32_t> hostNumerator { 0 };
    std::atomic<int32_t> hostDenominator { 0 };
    // Written by prepareToPlay on a host thread, read by the message thread.
    std::atomic<double> hostSampleRate { 44100.0 };

    // Guards every member below it up to arrangementSummary, plus the request ids,
    // lastResult and the status message.
    juce::CriticalSection stateLock;
    juce::String selectedStyle { "rockpop" };
    DspControls controls;
    HostMusicalContext resultContext;
    int32_t engineMode = 1;
    ControlPresetSlot controlPresets[3];
    int32_t activeControlPresetSlot = 0;
    juce::String statusMessage;
    juce::File capturedWavFile;
    juce::File midiFile;
    juce::File dragCopyFile;
    ArrangementSummary arrangementSummary;
    FrequencyHistory frequencyHistory;

    // The pump's "now" for the watchdog; tests set their own.
    std::function<uint32_t()> millisecondCounter { [] { return juce::Time::getMillisecondCounter(); } };

    // Slot of the one-shot generation jobs; nothing in the live path starts it.
    std::atomic<bool> jobCancelRequested { false };
    std::thread jobThread;
    std::atomic<bool> jobRunning { false };
    // Guarded by stateLock: the last file a one-shot job published. The processor owns it
    // and deletes it when it is replaced, on a reset and at destruction.
    juce::File oneShotMidiFile;
    // The job's MIDI writer; tests give their own. Empty means writeLocalMidiFile.
    std::function<bool (const quellmarks::live::oneshot::LocalPattern&, const juce::File&)> localMidiWriter;

    // Guarded by stateLock; in memory only.
    juce::String remoteBaseAddress;
    juce::String remoteAccessToken;
    // The remote job's running transfer, guarded by transferLock (taken after no other lock).
    juce::CriticalSection transferLock;
    juce::WebInputStream* activeTransfer = nullptr;

    /** The job's thread body: nothing when a cancel was asked for; any failure becomes the
        failure lines and status 7. */
    void runLocalGenerationThread (LocalGenerationArguments arguments) noexcept;

    /** The remote job's thread body, with the same rules. */
    void runApiUploadThread (RemoteGenerationArguments arguments) noexcept;

    /** Raises the job cancel flag and aborts the remote job's transfer if one runs, so that
        nobody waits out the service's time-out. Any thread but audio. */
    void cancelOneShotJob() noexcept;

    /** Makes the transfer the one a cancel aborts, or none for null. False, admitting none,
        when a cancel was already asked for. The remote job's thread. */
    bool admitTransfer (juce::WebInputStream* transfer) noexcept;

    /** Starts the body on jobThread unless a one-shot job runs; the slot is free again when
        the body returns. */
    bool startOneShotJob (std::function<void()> body);

    /** Under stateLock: the last MIDI file becomes the job's, and the summary too when one
        is given. */
    void publishOneShotMidiFile (const juce::File& midi, const ArrangementSummary* summary);

    /** Under stateLock: deletes the file a one-shot job published, if any. */
    void discardOneShotMidiFile();

    // Tests reach the private state through this one door; production code never does.
    friend struct ProcessorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuellmarksVornaskAudioProcessor)
};
