#include "LiveBetaWorker.h"

namespace quellmarks::beta
{

LiveBetaWorker::LiveBetaWorker (ProgressCallback progress)
    : progressCallback (std::move (progress))
{
    thread = std::thread ([this] { loop(); });
}

LiveBetaWorker::~LiveBetaWorker()
{
    stopping.store (true);
    cancel();
    wake.notify_all();

    if (thread.joinable())
        thread.join();
}

uint64_t LiveBetaWorker::cancel()
{
    const auto id = generation.fetch_add (1) + 1;

    const std::lock_guard lock (mutex);
    pending.reset();
    result.reset();
    return id;
}

void LiveBetaWorker::loop()
{
    for (;;)
    {
        std::unique_lock lock (mutex);
        wake.wait (lock, [this] { return stopping.load() || pending.has_value(); });

        if (stopping.load())
            return;

        pending.reset();
    }
}

} // namespace quellmarks::beta
