#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace quellmarks::live
{
class OfflineAnalysis;
struct OfflinePerformance;
} // namespace quellmarks::live

namespace quellmarks::beta
{
struct CapturedAudio;
class CapturedBasis;
struct TempFile;

/** Six control values on the 0..10 scale: SPACE, RISE, IMPACT, FILL STYLE, TIMING, FILLS. */
using ControlValues = std::array<float, 6>;

inline constexpr ControlValues defaultControlValues { 5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.0f };

/** One request, moved from the message thread into the worker. */
struct LiveBetaRequest
{
    uint64_t id = 0;
    uint64_t variant = 0;
    uint8_t style = 0;
    ControlValues controls = defaultControlValues;
    uint8_t controlMapping = 1;
    uint8_t fillUse = 0;
    uint8_t responseMask = 0;
    uint8_t controlMask = 0;
    std::shared_ptr<CapturedAudio> capture;
    std::shared_ptr<const CapturedBasis> basis;
};

/** One outcome, moved from the worker to the message thread. */
struct LiveBetaResult
{
    uint64_t id = 0;
    uint64_t variant = 0;
    ControlValues controls = defaultControlValues;
    uint8_t controlMask = 0;
    std::shared_ptr<TempFile> wav;
    std::shared_ptr<TempFile> mid;
    std::shared_ptr<const CapturedBasis> basis;
    std::shared_ptr<live::OfflineAnalysis> analysis;
    std::shared_ptr<live::OfflinePerformance> performance;
    std::string error;
};

/** The one background thread that turns a finished capture into MIDI.

    Cancellation goes through one atomic generation counter: a request, a running job
    or a stored result whose id is no longer the generation is dropped.
*/
class LiveBetaWorker
{
public:
    using ProgressCallback = std::function<void (const char*)>;

    /** Starts the thread; throws the thread library's std::system_error if it cannot. */
    explicit LiveBetaWorker (ProgressCallback progress);

    /** Stops and joins the thread. Never call it on the worker thread. */
    ~LiveBetaWorker();

    /** Opens a new generation and drops whatever belongs to the old one. Returns the
        new generation, which is the id of the next request. */
    uint64_t cancel();

    uint64_t currentGeneration() const noexcept { return generation.load(); }

private:
    void loop();

    std::atomic<uint64_t> generation { 0 };
    std::atomic<bool> stopping { false };
    std::mutex mutex;
    std::condition_variable wake;
    std::optional<LiveBetaRequest> pending;
    std::optional<LiveBetaResult> result;
    ProgressCallback progressCallback;
    std::thread thread;

    LiveBetaWorker (const LiveBetaWorker&) = delete;
    LiveBetaWorker& operator= (const LiveBetaWorker&) = delete;
};

} // namespace quellmarks::beta
