#include "plugin/LiveBetaWorker.h"

#include "plugin/CapturedAudio.h"
#include "plugin/CapturedBasis.h"
#include "plugin/TempFile.h"

#include <stdexcept>
#include <string>

namespace quellmarks::beta
{

LiveBetaWorker::LiveBetaWorker (ProgressCallback progress, GenerationStages generationStages,
                                const ThreadStarter& startThread)
    : progressCallback (std::move (progress)), stages (std::move (generationStages))
{
    if (const auto* missing = stages.missingStage())
        throw std::invalid_argument (std::string ("Generation stage missing: ") + missing);

    thread = startThread ? startThread ([this] { loop(); }) : std::thread ([this] { loop(); });
}

LiveBetaWorker::~LiveBetaWorker()
{
    // The flag goes up before cancel takes the mutex and before the notification, so a
    // thread that has just checked it under the mutex is already waiting when woken.
    stopping.store (true);
    cancel();
    wake.notify_all();

    if (thread.joinable())
        thread.join();
}

void LiveBetaWorker::submit (LiveBetaRequest request)
{
    std::optional<LiveBetaRequest> replaced;

    {
        const std::lock_guard lock (mutex);

        if (request.id != generation.load())
            return;

        replaced = std::move (pending);
        pending = std::move (request);
    }

    wake.notify_one();
}

uint64_t LiveBetaWorker::cancel()
{
    // Bumped before the mutex, so a running job sees it at its next check without waiting.
    const auto id = generation.fetch_add (1) + 1;

    // Released outside the mutex: a dropped result deletes its files.
    std::optional<LiveBetaRequest> droppedRequest;
    std::optional<LiveBetaResult> droppedResult;

    {
        const std::lock_guard lock (mutex);
        droppedRequest = std::move (pending);
        droppedResult = std::move (result);
        pending.reset();
        result.reset();
    }

    return id;
}

std::optional<LiveBetaResult> LiveBetaWorker::takeResult()
{
    const std::lock_guard lock (mutex);
    auto taken = std::move (result);
    result.reset();
    return taken;
}

void LiveBetaWorker::checkpoint (const char* stage, const CancellationPredicate& cancelled) const
{
    throwIfCancelled (cancelled);

    if (progressCallback)
        progressCallback (stage);

    throwIfCancelled (cancelled);
}

void LiveBetaWorker::storeError (LiveBetaResult& outcome, const char* text) noexcept
{
    try
    {
        outcome.error = text != nullptr && *text != '\0' ? text : unknownFailureText;
    }
    catch (...)
    {
        // Short enough for the string's own storage, so this assignment allocates nothing.
        static_assert (sizeof (unstorableFailureText) <= 16);
        outcome.error.assign (unstorableFailureText);
    }
}

bool LiveBetaWorker::isCancelled (uint64_t requestId) const noexcept
{
    return stopping.load() || generation.load() != requestId;
}

void LiveBetaWorker::loop()
{
    for (;;)
    {
        LiveBetaRequest request;

        {
            std::unique_lock lock (mutex);
            wake.wait (lock, [this] { return stopping.load() || pending.has_value(); });

            if (stopping.load())
                return;

            request = std::move (*pending);
            pending.reset();
        }

        const auto requestId = request.id;
        const CancellationPredicate cancelled = [this, requestId] { return isCancelled (requestId); };

        LiveBetaResult outcome;
        outcome.id = request.id;
        outcome.variant = request.variant;

        try
        {
            outcome = runJob (request, cancelled);
        }
        catch (const WorkCancelled&)
        {
            continue;
        }
        catch (const std::exception& e)
        {
            storeError (outcome, e.what());
        }
        catch (...)
        {
            // Nothing may leave this thread: the host would end.
            storeError (outcome, unknownFailureText);
        }

        // A result nobody took is replaced; it and an unpublished outcome are released
        // after the mutex, with the files that they alone still hold.
        std::optional<LiveBetaResult> replaced;

        if (!cancelled())
        {
            const std::lock_guard lock (mutex);

            if (requestId == generation.load() && !stopping.load())
            {
                replaced = std::move (result);
                result = std::move (outcome);
            }
        }
    }
}

} // namespace quellmarks::beta
