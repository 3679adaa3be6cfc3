#pragma once

#include "analysis/Cancellation.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace quellmarks::beta
{
struct CapturedAudio;

/** The count of the recorder's loans still out. The recorder waits for none before it
    lets anything write into its buffer again or frees it. Any thread. */
class FrameLoans
{
public:
    void open();
    void close() noexcept;
    void waitUntilAllClosed();

private:
    std::mutex mutex;
    std::condition_variable closed;
    int outstanding = 0;
};

/** The frames of a complete capture while they still lie in the recorder's buffer, lent
    to the worker so that the message thread never copies them. The loan closes once the
    frames are copied, or when the last holder lets them go, whichever comes first. */
class LentFrames
{
public:
    LentFrames (std::array<const float*, 2> channels, int frames, std::shared_ptr<FrameLoans> loans);
    ~LentFrames();

    int getNumFrames() const noexcept { return numFrames; }

    /** Worker thread: a copy of the frames, made in blocks with a cancellation check
        before each. Closes the loan whatever happens; throws WorkCancelled. Once only. */
    juce::AudioBuffer<float> copy (const CancellationPredicate& isCancelled);

    LentFrames (const LentFrames&) = delete;
    LentFrames& operator= (const LentFrames&) = delete;

private:
    void close() noexcept;

    std::array<const float*, 2> source;
    int numFrames;
    std::shared_ptr<FrameLoans> loans;
};

/** Worker thread: puts a capture's lent frames into its own buffer and drops the loan;
    nothing for a capture without one. Throws WorkCancelled. */
void takeLentFrames (CapturedAudio& capture, const CancellationPredicate& isCancelled);

} // namespace quellmarks::beta
