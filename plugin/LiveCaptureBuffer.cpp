#include "LiveCaptureBuffer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace
{
/** Counts the callbacks inside push; the status pump completes a stopped capture only
    while none is. Both changes are sequentially consistent read-modify-writes. */
class CallbackScope
{
public:
    explicit CallbackScope (std::atomic<int32_t>& depthToCount) noexcept : depth (depthToCount) { depth.fetch_add (1); }
    ~CallbackScope() { depth.fetch_sub (1); }

    CallbackScope (const CallbackScope&) = delete;
    CallbackScope& operator= (const CallbackScope&) = delete;

private:
    std::atomic<int32_t>& depth;
};

float peakOf (const juce::AudioBuffer<float>& block) noexcept
{
    const auto frames = block.getNumSamples();

    if (block.hasBeenCleared() || frames <= 0)
        return 0.0f;

    auto peak = 0.0f;

    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        peak = std::max (peak, block.getMagnitude (ch, 0, frames));

    return peak;
}
} // namespace

bool LiveCaptureBuffer::isUsableSampleRate (double rate) noexcept
{
    return std::isfinite (rate) && rate > 0.0 && rate <= 384000.0 && std::floor (rate) == rate;
}

LiveCaptureBuffer::~LiveCaptureBuffer()
{
    loans->waitUntilAllClosed();
}

void LiveCaptureBuffer::prepare (double newSampleRate)
{
    armedCaptureId.store (0);
    // A new size frees the frames; the same size may clear them.
    loans->waitUntilAllClosed();
    sampleRate = newSampleRate;

    if (! isUsableSampleRate (newSampleRate))
        throw std::invalid_argument ("Unsupported capture sample rate");

    const auto frames = static_cast<int> (std::ceil (newSampleRate * captureLimitSeconds));
    const auto resized = buffer.getNumChannels() != 2 || buffer.getNumSamples() != frames;

    try
    {
        // setSize keeps the allocation when nothing changes.
        buffer.setSize (2, frames);
    }
    catch (...)
    {
        // A failed reallocation leaves the old channel pointers dangling: drop them so
        // that the capacity is 0 and nothing can be armed into them.
        buffer = juce::AudioBuffer<float>();
        channelData = {};
        throw;
    }

    channelData = { buffer.getWritePointer (0), buffer.getWritePointer (1) };

    // Touch every page of a new allocation here, so that the audio thread never takes
    // the page faults of a first write.
    if (resized)
        for (auto* channel : channelData)
            juce::FloatVectorOperations::clear (channel, frames);

    writerCaptureId = 0;
    startedCaptureId.store (0);
    framesCaptured.store (0);
    level.store (0.0f);
}

void LiveCaptureBuffer::arm (uint64_t id, int64_t frameLimit)
{
    if (id == 0 || frameLimit <= 0 || frameLimit > capacityFrames())
        throw std::invalid_argument ("Invalid capture limit/id/policy");

    // Once armed, the audio thread writes over the frames of the last capture.
    loans->waitUntilAllClosed();

    captureLimit.store (frameLimit);
    stopRequestId.store (0);
    endPolicy.store (1);
    armedCaptureId.store (id, std::memory_order_release);
}

void LiveCaptureBuffer::disarm() noexcept
{
    armedCaptureId.store (0, std::memory_order_release);
}

void LiveCaptureBuffer::requestStop() noexcept
{
    stopRequestId.exchange (armedCaptureId.load());
}

int64_t LiveCaptureBuffer::capturedFrames() const noexcept
{
    const auto armed = armedCaptureId.load();

    if (armed == 0 || armed != startedCaptureId.load())
        return 0;

    return framesCaptured.load();
}

//==============================================================================
void LiveCaptureBuffer::push (const juce::AudioBuffer<float>& block, const PlayHeadObservation& head) noexcept
{
    const CallbackScope inside (callbackDepth);

    const auto id = armedCaptureId.load (std::memory_order_acquire);

    if (id == 0)
        return;

    if (id != writerCaptureId)
        startWriter (id);

    lastCallbackMs.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);

    if (writerState == complete)
        return;

    // The block that reports the stop is not stored.
    if (stopRequestId.load() == id || (writerState == recording && head.hasPosition && ! head.isPlaying))
    {
        markComplete();
        return;
    }

    const auto peak = peakOf (block);
    level.store (std::max (level.load (std::memory_order_relaxed) * levelDecay, peak), std::memory_order_relaxed);

    if (writerState == waiting)
    {
        const auto starts = head.hasPosition ? head.isPlaying : peak > startPeak;

        if (! starts)
            return;

        startObservation = head;
        writerState = recording;
        captureState.store (recording, std::memory_order_release);
    }

    checkContext (head);

    const auto stored = store (block);

    if (peak > (captureEndPolicy == 1 ? terminalSilencePeak : startPeak))
    {
        signalSeen = true;
        silentFrames = 0;
    }
    else if (signalSeen)
    {
        silentFrames += stored;
    }

    // Leading silence never ends a recording: the count starts with the first signal.
    if (writePosition >= writeLimit
        || (signalSeen && silentFrames >= static_cast<int64_t> (sampleRate * silenceEndSeconds)))
        markComplete();
}

void LiveCaptureBuffer::startWriter (uint64_t id) noexcept
{
    writerCaptureId = id;
    writePosition = 0;
    silentFrames = 0;
    signalSeen = false;
    level.store (0.0f, std::memory_order_relaxed);
    writeLimit = captureLimit.load();
    writerState = waiting;

    startObservation = {};
    tempoChanged = false;
    meterChanged = false;
    timelineDiscontinuity = false;
    positionMissing = false;
    captureId = id;
    captureEndPolicy = static_cast<uint8_t> (endPolicy.load (std::memory_order_relaxed));

    // startedCaptureId last: a reader that sees it also sees the cleared counters.
    framesCaptured.store (0, std::memory_order_release);
    captureState.store (waiting, std::memory_order_release);
    startedCaptureId.store (id, std::memory_order_release);
}

void LiveCaptureBuffer::checkContext (const PlayHeadObservation& head) noexcept
{
    const auto& start = startObservation;

    if (start.hasBpm && (! head.hasBpm || std::abs (head.bpm - start.bpm) > tempoTolerance))
        tempoChanged = true;

    if (head.sideChainUsed != start.sideChainUsed)
        timelineDiscontinuity = true;

    if (start.hasTimeSignature != head.hasTimeSignature
        || (start.hasTimeSignature
            && (start.numerator != head.numerator || start.denominator != head.denominator)))
        meterChanged = true;

    if (! head.hasPpqPosition || ! head.hasPpqPositionOfLastBarStart)
        positionMissing = true;

    if (start.hasPpqPosition && start.hasBpm && head.hasPpqPosition)
    {
        // Where the start's tempo puts this block's first sample, within two frames.
        const auto expected = static_cast<double> (writePosition) / sampleRate * start.bpm / 60.0 + start.ppqPosition;
        const auto tolerance = std::max (2.0 * start.bpm / (sampleRate * 60.0), minimumTimelineTolerance);

        if (std::abs (head.ppqPosition - expected) > tolerance)
            timelineDiscontinuity = true;
    }
}

int64_t LiveCaptureBuffer::store (const juce::AudioBuffer<float>& block) noexcept
{
    const auto n = std::min (static_cast<int64_t> (block.getNumSamples()), writeLimit - writePosition);
    const auto busChannels = block.getNumChannels();

    if (n <= 0 || busChannels < 1)
        return std::max (n, int64_t { 0 });

    const auto count = static_cast<int> (n);

    for (int ch = 0; ch < 2; ++ch)
    {
        // A mono input goes into both channels.
        auto* dest = channelData[static_cast<size_t> (ch)] + writePosition;

        if (block.hasBeenCleared())
            juce::FloatVectorOperations::clear (dest, count);
        else
            juce::FloatVectorOperations::copy (dest, block.getReadPointer (std::min (ch, busChannels - 1)), count);
    }

    writePosition += n;
    framesCaptured.store (writePosition, std::memory_order_release);
    return n;
}

void LiveCaptureBuffer::markComplete() noexcept
{
    writerState = complete;
    captureState.store (complete, std::memory_order_release);
}

bool LiveCaptureBuffer::completeStoppedCapture() noexcept
{
    const auto armed = armedCaptureId.load();

    // The depth is read after the ids: a callback that enters after this read sees the
    // stop request, one that was inside keeps the depth above 0.
    if (armed == 0 || armed != startedCaptureId.load() || armed != stopRequestId.load() || callbackDepth.load() != 0)
        return false;

    captureState.store (complete, std::memory_order_release);
    return true;
}

quellmarks::beta::CapturedAudio LiveCaptureBuffer::lend() const
{
    const auto armed = armedCaptureId.load();

    if (armed == 0 || armed != startedCaptureId.load() || captureState.load() != complete)
        throw std::invalid_argument ("Capture is not complete");

    const auto frames = framesCaptured.load();

    if (frames <= 0)
        throw std::invalid_argument ("Capture is not complete");

    quellmarks::beta::CapturedAudio captured;
    captured.lentFrames = std::make_shared<quellmarks::beta::LentFrames> (
        std::array<const float*, 2> { buffer.getReadPointer (0), buffer.getReadPointer (1) }, static_cast<int> (frames),
        loans);
    captured.sampleRate = sampleRate;
    captured.startObservation = startObservation;
    captured.tempoChanged = tempoChanged;
    captured.meterChanged = meterChanged;
    captured.timelineDiscontinuity = timelineDiscontinuity;
    captured.positionMissing = positionMissing;
    captured.captureId = captureId;
    captured.captureEndPolicy = captureEndPolicy;
    return captured;
}

quellmarks::beta::CapturedAudio LiveCaptureBuffer::snapshot() const
{
    auto captured = lend();
    quellmarks::beta::takeLentFrames (captured, {});
    return captured;
}
