/*
 * Counts the loans of the recorder's frames and lets the worker copy them. Each LentFrames opens
 * one loan when constructed and closes it once, either when copy ends, however it ends, or in its
 * destructor. waitUntilAllClosed blocks until the count is back to zero. takeLentFrames moves the
 * loan out of the capture before copying.
 */
#include "plugin/LentFrames.h"

#include "plugin/CaptureWavWriter.h"
#include "plugin/CapturedAudio.h"

#include <algorithm>

namespace quellmarks::beta
{

void FrameLoans::open()
{
    const std::lock_guard lock (mutex);
    ++outstanding;
}

void FrameLoans::close() noexcept
{
    {
        const std::lock_guard lock (mutex);
        --outstanding;
    }
    // Notified after the mutex is released; each waiter rechecks outstanding == 0 under the lock,
    // so a close that leaves loans out wakes it only to wait again.
    closed.notify_all();
}

void FrameLoans::waitUntilAllClosed()
{
    std::unique_lock lock (mutex);
    closed.wait (lock, [this] { return outstanding == 0; });
}

//==============================================================================
LentFrames::LentFrames (std::array<const float*, 2> channels, int frames, std::shared_ptr<FrameLoans> loansToClose)
    : source (channels), numFrames (frames), loans (std::move (loansToClose))
{
    loans->open();
}

LentFrames::~LentFrames()
{
    close();
}

void LentFrames::close() noexcept
{
    if (loans != nullptr)
        loans->close();

    // With loans reset, a later close, such as the destructor's after a copy, decrements nothing.
    loans.reset();
}

juce::AudioBuffer<float> LentFrames::copy (const CancellationPredicate& isCancelled)
{
    struct CloseOnExit
    {
        LentFrames& lent;
        // Closes the loan on a normal return, on the throw for a second call and on WorkCancelled
        // alike.
        ~CloseOnExit() { lent.close(); }
    } closeOnExit{*this};

    if (loans == nullptr)
        throw std::logic_error ("Lent frames already returned");

    // The pages of the copy are touched here, on the worker thread.
    juce::AudioBuffer<float> copied (2, numFrames);

    // Steps by the WAV writer's block size; 150000 frames are copied as 65536, 65536 and 18928,
    // with a cancellation check before each.
    for (int start = 0; start < numFrames; start += captureWavBlockFrames)
    {
        throwIfCancelled (isCancelled);

        const auto count = std::min (captureWavBlockFrames, numFrames - start);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::copy (copied.getWritePointer (ch, start), source[(size_t)ch] + start, count);
    }

    return copied;
}

void takeLentFrames (CapturedAudio& capture, const CancellationPredicate& isCancelled)
{
    if (capture.lentFrames == nullptr)
        return;

    // Moving leaves capture.lentFrames null, so a second call returns early; the local reference
    // is released on return even if copy throws.
    auto lent = std::move (capture.lentFrames);
    capture.buffer = lent->copy (isCancelled);
}

} // namespace quellmarks::beta
