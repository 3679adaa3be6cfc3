#include "LiveCaptureBuffer.h"

#include <cmath>
#include <stdexcept>

bool LiveCaptureBuffer::isUsableSampleRate (double rate) noexcept
{
    return std::isfinite (rate) && rate > 0.0 && rate <= 384000.0 && std::floor (rate) == rate;
}

void LiveCaptureBuffer::prepare (double newSampleRate)
{
    armedCaptureId.store (0);
    sampleRate = newSampleRate;

    if (! isUsableSampleRate (newSampleRate))
        throw std::invalid_argument ("Unsupported capture sample rate");

    const auto frames = static_cast<int> (std::ceil (newSampleRate * captureLimitSeconds));

    // setSize keeps the allocation when nothing changes.
    buffer.setSize (2, frames);

    writerCaptureId = 0;
    startedCaptureId.store (0);
    framesCaptured.store (0);
    level.store (0.0f);
}

void LiveCaptureBuffer::arm (uint64_t id, int64_t frameLimit)
{
    if (id == 0 || frameLimit <= 0 || frameLimit > capacityFrames())
        throw std::invalid_argument ("Invalid capture limit/id/policy");

    captureLimit.store (frameLimit);
    stopRequestId.store (0);
    endPolicy = 1;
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
