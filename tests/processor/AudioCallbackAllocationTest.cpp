// Proves the audio callback allocation-free: this test program's global operator new and its
// malloc, calloc and realloc count the allocations made on a thread while that thread is inside
// processBlock, and only then (JUCE's HeapBlock allocates with malloc, not new).
//
// The hosted effect's own library is left out: JUCE's VST3 client wrapper, inside every
// JUCE-built plug-in (our fixtures too), allocates a few bytes in each of its process calls. What
// is counted is everything this program's code allocates: Vantrel's and JUCE's hosting side.

#include "AudioCallbackTestSupport.h"
#include "Sanitizers.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <new>

namespace
{
thread_local bool countingAllocations = false;
std::atomic<int> allocationsCounted { 0 };

bool calledFromAHostedEffect (const void* caller)
{
    Dl_info info {};
    return dladdr (caller, &info) != 0 && info.dli_fname != nullptr && std::strstr (info.dli_fname, ".vst3/") != nullptr;
}

void count (const void* caller)
{
    if (countingAllocations && ! calledFromAHostedEffect (caller))
        ++allocationsCounted;
}
} // namespace

// A sanitizer brings an allocator of its own, which memory from glibc's must not reach: under one,
// only operator new is counted.
#define VANTREL_COUNT_MALLOC (! VANTREL_UNDER_SANITIZER)

#if VANTREL_COUNT_MALLOC
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);

void* malloc (std::size_t size)
{
    count (__builtin_return_address (0));
    return __libc_malloc (size);
}

void* calloc (std::size_t n, std::size_t size)
{
    count (__builtin_return_address (0));
    return __libc_calloc (n, size);
}

void* realloc (void* p, std::size_t size)
{
    count (__builtin_return_address (0));
    return __libc_realloc (p, size);
}
}
#endif

namespace
{
// Memory for operator new, counted once: by allocate, not again by our malloc.
void* rawMalloc (std::size_t size)
{
#if VANTREL_COUNT_MALLOC
    return __libc_malloc (size);
#else
    return std::malloc (size);
#endif
}

void* allocate (std::size_t size, const void* caller, std::size_t alignment = 0)
{
    count (caller);
    return alignment > alignof (std::max_align_t)
               ? std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment)
               : rawMalloc (size == 0 ? 1 : size);
}
} // namespace

void* operator new (std::size_t size)
{
    if (auto* p = allocate (size, __builtin_return_address (0)))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (std::size_t size)
{
    if (auto* p = allocate (size, __builtin_return_address (0)))
        return p;
    throw std::bad_alloc();
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size, __builtin_return_address (0)); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size, __builtin_return_address (0)); }
void* operator new (std::size_t size, std::align_val_t a)
{
    if (auto* p = allocate (size, __builtin_return_address (0), (std::size_t) a))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (std::size_t size, std::align_val_t a)
{
    if (auto* p = allocate (size, __builtin_return_address (0), (std::size_t) a))
        return p;
    throw std::bad_alloc();
}
// Everything above comes from malloc or aligned_alloc, so free is the right release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
#pragma GCC diagnostic pop

using namespace vantrel::test;

namespace
{
struct AllocationCase
{
    const char* fixture;
    int mask, solo;
    const char* what;
};

// Runs the blocks with counting on around each processBlock call only.
int allocationsWhileProcessing (HostedRig& rig, int blocks, int blockSize)
{
    allocationsCounted = 0;

    for (int b = 0; b < blocks; ++b)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        fillTestSignal (buffer, 48000.0, b * blockSize);

        countingAllocations = true;
        rig.processor->processBlock (buffer, rig.midi);
        countingAllocations = false;

        if (b % 50 == 0)
            pumpMessages (1); // let the message thread take the flags the audio thread raised
    }

    return allocationsCounted.load();
}
} // namespace

TEST (AudioCallbackAllocation, CountingSeesAnAllocationInsideTheWindow)
{
    allocationsCounted = 0;
    countingAllocations = true;
    void* p = ::operator new (16); // a call, not a new-expression: the compiler may not leave it out
    juce::HeapBlock<float> block (16);
    countingAllocations = false;
    ::operator delete (p);
    EXPECT_EQ (allocationsCounted.load(), VANTREL_COUNT_MALLOC ? 2 : 1);
}

TEST (AudioCallbackAllocation, NoPathAllocates)
{
    const AllocationCase cases[] = {
        { "Test Gain", 7, 0, "plain path" },
        { "Test Latency", 2, 0, "band path with the bypass delay" },
        { "Test Latency", 5, 3, "a soloed band" },
        { "Test NaN", 7, 0, "a dropped non-finite block" },
        { "Test Mono", 6, 0, "a mono effect on the band path" },
        { "Test Wide", 7, 0, "an effect with more channels than a buffer keeps in place" },
        { "Test Wide", 2, 0, "the same on the band path" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Level matching on: 300 blocks of 512 at 48 kHz take it through measuring to a held trim.
        HostedRig rig (c.fixture, true, 48000.0, 512, true);
        ASSERT_NE (rig.processor->getHostedInstance(), nullptr);
        if (juce::String (c.fixture) == "Test Wide")
            ASSERT_EQ (rig.processor->getHostedInstance()->getTotalNumOutputChannels(), 34);
        if (juce::String (c.fixture) == "Test NaN")
            rig.setParameter ("Poison", 1.0f);
        rig.processor->setBands (200.0f, 2000.0f, c.mask, 24);
        rig.processor->setSoloBand (c.solo);
        rig.run (512); // the hosted effect takes the parameter change
        pumpMessages (30);

        EXPECT_EQ (allocationsWhileProcessing (rig, 300, 512), 0);
        EXPECT_EQ (allocationsWhileProcessing (rig, 40, 256), 0) << "shorter blocks";
        EXPECT_EQ (allocationsWhileProcessing (rig, 5, 1024), 0) << "blocks too long for the effect";
    }
}
