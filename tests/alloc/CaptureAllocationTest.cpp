// The audio callback allocates nothing and takes no lock while it captures. This program
// replaces the global allocation functions and interposes pthread_mutex_lock, counting
// the calls made by the thread inside processBlock; it runs in a plain build only, since the
// sanitizers bring replacements of their own.

#include "AllocationFailure.h"
#include "HostStandIn.h"
#include "plugin/processor/PluginProcessor.h"
#include "support/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 // GCC marks address and thread sanitizer builds with these macros. Other compilers are asked
 // through __has_feature, nested so that a compiler without it never sees the call.
 #define TAMBRELO_SANITIZED 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define TAMBRELO_SANITIZED 1
 #endif
#endif

#ifndef TAMBRELO_SANITIZED
 #include <dlfcn.h>
 #include <pthread.h>
#endif

namespace
{
// Set only while a Counting object lives on this thread, so allocations and locks taken by any
// other thread are never counted.
thread_local bool countingThisThread = false;
// One-shot: allocate clears it on the failure it causes, so only the next allocation on this
// thread returns null.
thread_local bool failNextAllocation = false;
// Shared by all threads but raised only where countingThisThread is set; the test reads them on
// its own thread after the counted calls have returned.
std::atomic<int64_t> allocations { 0 };
std::atomic<int64_t> locks { 0 };

/** Counts what the current thread allocates and locks while it lives. */
struct Counting
{
    // The flag is a plain bool, not a depth, so counting ends when the innermost Counting is
    // destroyed.
    Counting() noexcept { countingThisThread = true; }
    ~Counting() { countingThisThread = false; }
};

void resetCounts() noexcept
{
    allocations = 0;
    locks = 0;
}
} // namespace

#ifndef TAMBRELO_SANITIZED

namespace
{
// Counts before deciding to fail, so a refused allocation still shows as one allocation.
void* allocate (std::size_t size, std::size_t alignment = 0) noexcept
{
    if (countingThisThread)
        allocations.fetch_add (1, std::memory_order_relaxed);

    if (failNextAllocation)
    {
        failNextAllocation = false;
        return nullptr;
    }

    // A zero-byte request becomes one byte, because malloc(0) may return null, which the throwing
    // forms would turn into std::bad_alloc.
    if (size == 0)
        size = 1;

    // Only over-aligned requests go to aligned_alloc, which needs the size to be a multiple of the
    // alignment: 10 bytes at alignment 64 round up to (10 + 63) / 64 * 64 = 64.
    if (alignment > alignof (std::max_align_t))
        return std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment);

    return std::malloc (size);
}

// Backs the throwing forms of operator new: a null from allocate, including the one
// failNextAllocation forces, becomes std::bad_alloc.
void* allocateOrThrow (std::size_t size, std::size_t alignment = 0)
{
    if (auto* p = allocate (size, alignment))
        return p;

    throw std::bad_alloc();
}

using MutexFunction = int (*) (pthread_mutex_t*);
std::atomic<MutexFunction> realLock { nullptr };
std::atomic<MutexFunction> realTryLock { nullptr };

// Finds the next definition of name after this program's own on first use and caches it; two
// threads racing here both store the same address.
MutexFunction resolve (std::atomic<MutexFunction>& slot, const char* name) noexcept
{
    auto f = slot.load (std::memory_order_acquire);

    if (f == nullptr)
    {
        f = reinterpret_cast<MutexFunction> (dlsym (RTLD_NEXT, name));
        slot.store (f, std::memory_order_release);
    }

    return f;
}
} // namespace

// Every form of operator new goes through allocate, so counting and the forced failure cover
// plain, array, nothrow and aligned allocations alike; the nothrow forms return null instead of
// throwing.
void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateOrThrow (size, static_cast<std::size_t> (a)); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateOrThrow (size, static_cast<std::size_t> (a)); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocate (size, static_cast<std::size_t> (a));
}
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocate (size, static_cast<std::size_t> (a));
}

// All memory comes from malloc or aligned_alloc, so each delete form, sized or aligned, releases
// it with free.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }

bool allocationsCanFail() noexcept
{
    return true;
}

void failNextAllocationOnThisThread() noexcept
{
    failNextAllocation = true;
}

// Defined in the program, this takes precedence over the library's pthread_mutex_lock, so every
// lock passes through here; it counts, then calls the real function.
extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (countingThisThread)
        locks.fetch_add (1, std::memory_order_relaxed);

    return resolve (realLock, "pthread_mutex_lock") (mutex);
}

// A trylock counts as a lock too, so a callback that only tries a mutex still shows up.
extern "C" int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    if (countingThisThread)
        locks.fetch_add (1, std::memory_order_relaxed);

    return resolve (realTryLock, "pthread_mutex_trylock") (mutex);
}

#else

bool allocationsCanFail() noexcept
{
    return false;
}

void failNextAllocationOnThisThread() noexcept {}

#endif

namespace
{
using tambrelo::host::ControlledPlayHead;
using Processor = QuellmarksVornaskAudioProcessor;

constexpr double rate = 48000.0;
constexpr int blockFrames = 512;

#ifdef TAMBRELO_SANITIZED
 // GTEST_SKIP returns from the test body, so the macro must come first, before anything is
 // counted.
 #define SKIP_UNDER_SANITIZERS() GTEST_SKIP() << "the sanitizers replace the allocation functions themselves"
#else
 #define SKIP_UNDER_SANITIZERS() (void) 0
#endif

/** A processor as the host creates it, prepared, with a play head the test drives. */
struct Fixture
{
    explicit Fixture (bool sideChain)
    {
        if (sideChain)
        {
            auto layout = plugin->getBusesLayout();
            layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
            EXPECT_TRUE (plugin->setBusesLayout (layout));
        }

        plugin->setPlayHead (&head);
        plugin->setRateAndBufferSizeDetails (rate, blockFrames);
        plugin->prepareToPlay (rate, blockFrames);
        io = tambrelo::host::makeTestSignal (plugin->getTotalNumInputChannels(), blockFrames, rate, 9);
    }

    // Members are destroyed in reverse order, so head goes before plugin; detaching it first
    // leaves the plugin no dangling play head while it is destroyed.
    ~Fixture() { plugin->setPlayHead (nullptr); }

    void process (int frames)
    {
        // Refers to the first frames of io and is built outside the counting scope, so only
        // processBlock's own work is counted.
        juce::AudioBuffer<float> view (io.getArrayOfWritePointers(), io.getNumChannels(), frames);
        {
            const Counting counting;
            plugin->processBlock (view, midi);
        }

        // Moves the play head at two quarter notes per second: a 512-frame block at 48 kHz
        // advances 512 / 48000 * 2 ≈ 0.0213 quarter notes.
        if (head.transport.playing)
            head.transport.ppqPosition += frames / rate * 2.0;
    }

    // Declared before processor, which is bound to *plugin and so needs it constructed first.
    std::unique_ptr<juce::AudioProcessor> plugin = tambrelo::host::HostStandIn::createPlugin();
    Processor& processor = dynamic_cast<Processor&> (*plugin);
    ControlledPlayHead head;
    juce::AudioBuffer<float> io;
    juce::MidiBuffer midi;
};
} // namespace

// Checks the counters themselves: one new and one CriticalSection lock inside a Counting scope
// must read exactly 1 and 1, so the zeros expected later mean nothing was done rather than nothing
// was seen.
TEST (CaptureAllocation, TheCountersSeeAllocationsAndLocks)
{
    SKIP_UNDER_SANITIZERS();

    resetCounts();
    juce::CriticalSection lock;
    int* p = nullptr;
    {
        const Counting counting;
        p = new int (3);
        const juce::ScopedLock held (lock);
    }
    delete p;

    EXPECT_EQ (allocations.load(), 1);
    EXPECT_EQ (locks.load(), 1);
}

TEST (CaptureAllocation, ProcessBlockAllocatesNothingAndTakesNoLock)
{
    SKIP_UNDER_SANITIZERS();

    for (const bool sideChain : { false, true })
    {
        SCOPED_TRACE (sideChain ? "side chain" : "main input");
        Fixture f (sideChain);
        auto& recorder = ProcessorTestAccess::recorder (f.processor);
        ProcessorTestAccess::armScan (f.processor, 20 * blockFrames);
        // Only processBlock calls inside process are counted, so nothing armScan does on this
        // thread shows up after the reset.
        resetCounts();

        // Waiting for play, then recording in blocks of several sizes until the limit.
        f.head.transport.playing = false;
        f.process (blockFrames);
        f.head.transport.playing = true;

        // Blocks of one and of zero frames test the edges of the callback; 333 leaves the write
        // position off a block boundary.
        for (const auto frames : { blockFrames, 1, 0, 333, blockFrames })
            f.process (frames);

        while (recorder.captureState.load() != LiveCaptureBuffer::complete)
            f.process (blockFrames);

        f.process (blockFrames); // complete: nothing more is stored

        // A new capture started by sound alone, without position, ended by a stop request.
        ProcessorTestAccess::armScan (f.processor, 20 * blockFrames);
        f.head.transport.hasPosition = false;
        f.process (blockFrames);
        // The stop request is only taken by the next callback, which must end the capture without
        // allocating or locking.
        recorder.requestStop();
        f.process (blockFrames);

        f.head.transport.hasPosition = true;
        // A block in offline mode must allocate and lock nothing either.
        f.processor.setNonRealtime (true);
        f.process (blockFrames);
        f.processor.setNonRealtime (false);

        EXPECT_EQ (allocations.load(), 0);
        EXPECT_EQ (locks.load(), 0);
        EXPECT_EQ (recorder.captureState.load(), LiveCaptureBuffer::complete);
        // Only the second capture's single 512-frame block was stored; the block after the stop
        // request and the offline block added none.
        EXPECT_EQ (recorder.capturedFrames(), blockFrames);
    }
}
