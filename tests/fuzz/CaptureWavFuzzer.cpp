// The capture WAV decoder on arbitrary bytes: it must refuse or decode, never crash, and
// never allocate more than the input could justify.

#include "analysis/CaptureWavDecoder.h"

#include <sanitizer/allocator_interface.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace
{
// Largest single allocation while a decode runs; the hook sees every malloc and new.
std::atomic<bool> tracking { false };
std::atomic<size_t> largestAllocation { 0 };

void onAllocation (const volatile void*, size_t size)
{
    if (! tracking.load (std::memory_order_relaxed))
        return;

    auto seen = largestAllocation.load (std::memory_order_relaxed);
    while (size > seen && ! largestAllocation.compare_exchange_weak (seen, size, std::memory_order_relaxed))
    {
    }
}

void onFree (const volatile void*) {}

[[noreturn]] void fail (const char* what, size_t value, size_t bound)
{
    std::fprintf (stderr, "capture_wav fuzzer: %s %zu exceeds %zu\n", what, value, bound);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    if (__sanitizer_install_malloc_and_free_hooks (onAllocation, onFree) == 0)
        std::fprintf (stderr, "capture_wav fuzzer: allocation hook not installed\n");

    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Decoded samples take at most twice the bytes of 16-bit source data; the rest is
    // the reader's own small bookkeeping.
    const size_t allocationBound = 4 * size + 4096;

    largestAllocation = 0;
    tracking = true;

    try
    {
        const auto pcm =
            quellmarks::live::decodeCaptureWav (std::make_unique<juce::MemoryInputStream> (data, size, false), {});

        const auto sourceBytes = pcm.samples.size() * (pcm.sourceBits / 8);
        if (sourceBytes > size)
            fail ("decoded source bytes", sourceBytes, size);
        if (pcm.samples.size() != pcm.frames * pcm.channels)
            fail ("sample count", pcm.samples.size(), pcm.frames * pcm.channels);
    }
    catch (const std::invalid_argument&)
    {
    }

    tracking = false;

    if (largestAllocation > allocationBound)
        fail ("allocation", largestAllocation, allocationBound);

    return 0;
}
