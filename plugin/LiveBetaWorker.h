#pragma once

#include "analysis/Cancellation.h"
#include "analysis/ControlValues.h"
#include "plugin/GenerationStages.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace quellmarks::beta
{
struct CapturedAudio;
class CapturedBasis;
struct TempFile;

/** Six control values on the 0..10 scale: SPACE, RISE, IMPACT, FILL STYLE, TIMING, FILLS. */
using ControlValues = live::ControlValues;

using live::defaultControlValues;

/** One request, moved from the message thread into the worker. Exactly one of `capture`
    and `basis` is set. */
struct LiveBetaRequest
{
    uint64_t id = 0; // the generation it was made for
    uint64_t variant = 0;
    uint8_t style = 0; // 0 rockpop, 1 soulfunk
    ControlValues controls = defaultControlValues;
    uint8_t controlMapping = 1; // 1 centred, 0 the earlier mapping
    uint8_t fillUse = 0;
    uint8_t responseMask = 0; // bits 1 SPACE, 2 RISE, 4 IMPACT
    uint8_t controlMask = 0;  // bits 1 TIMING, 2 FILL STYLE
    std::shared_ptr<CapturedAudio> capture;
    std::shared_ptr<const CapturedBasis> basis;
};

/** One outcome, moved from the worker to the message thread. A failed result carries only
    its id, variant and error; the files of a failed job are gone with it. */
struct LiveBetaResult
{
    uint64_t id = 0;
    uint64_t variant = 0;
    ControlValues controls = defaultControlValues;
    uint8_t controlMask = 0;
    std::shared_ptr<TempFile> wav;
    std::shared_ptr<TempFile> mid; // its report files lie beside it and go with it
    std::shared_ptr<const CapturedBasis> basis;
    std::shared_ptr<live::OfflineAnalysis> analysis;
    std::shared_ptr<live::OfflinePerformance> performance;
    std::string error;
};

/** The one background thread that turns a finished capture, or the kept basis of an
    earlier one, into MIDI, one request at a time.

    Cancellation goes through one atomic generation counter: a request, a running job
    or a stored result whose id is no longer the generation is dropped.

    Threads: submit, cancel and takeResult run on the message thread (cancel also on host
    threads that reset the processor), which may hold the processor's state lock: state
    lock first, then this worker's mutex. The worker thread never takes the state lock,
    and no job code runs under the mutex.
*/
class LiveBetaWorker
{
public:
    using ProgressCallback = std::function<void (const char*)>;

    /** Starts a thread running the body; empty for a std::thread of its own. */
    using ThreadStarter = std::function<std::thread (std::function<void()> body)>;

    /** Starts the thread; throws the thread library's std::system_error if it cannot, and
        std::invalid_argument "Generation stage missing: NAME" for a set without every
        stage. The progress callback receives each stage name at the job's checkpoints. */
    explicit LiveBetaWorker (ProgressCallback progress, GenerationStages stages = GenerationStages::linked(),
                             const ThreadStarter& startThread = {});

    /** Stops and joins the thread; a running job is abandoned at its next check and a
        pending request never runs. Never call it on the worker thread. */
    ~LiveBetaWorker();

    /** Queues the request when its id is the current generation, replacing one that is
        still waiting; a stale request is dropped. */
    void submit (LiveBetaRequest request);

    /** Opens a new generation and drops whatever belongs to the old one. Returns the
        new generation, which is the id of the next request. */
    uint64_t cancel();

    /** The finished result, handed out once. */
    std::optional<LiveBetaResult> takeResult();

    uint64_t currentGeneration() const noexcept { return generation.load(); }

    /** Throws WorkCancelled when cancelled, before and after telling the progress callback. */
    void checkpoint (const char* stage, const CancellationPredicate& isCancelled) const;

    /** The job of one request, on the worker thread. Releases the request's capture once
        it is on disk. Throws the refusals of the job and its stages. */
    LiveBetaResult runJob (LiveBetaRequest& request, const CancellationPredicate& isCancelled) const;

    /** The error of a job that ended with an exception of no standard type. */
    static constexpr const char* unknownFailureText = "Generation failed";

    /** The error of a job whose own error text could not be stored. */
    static constexpr char unstorableFailureText[] = "Out of memory";

private:
    void loop();
    bool isCancelled (uint64_t requestId) const noexcept;

    /** The text as the outcome's error, or the fixed short text when it cannot be stored;
        never empty, since an empty error means success. */
    static void storeError (LiveBetaResult& outcome, const char* text) noexcept;

    std::atomic<uint64_t> generation{0};
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::condition_variable wake;
    std::optional<LiveBetaRequest> pending;
    std::optional<LiveBetaResult> result;
    const ProgressCallback progressCallback;
    const GenerationStages stages;
    std::thread thread;

    LiveBetaWorker (const LiveBetaWorker&) = delete;
    LiveBetaWorker& operator= (const LiveBetaWorker&) = delete;
};

} // namespace quellmarks::beta
