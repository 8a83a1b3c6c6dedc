/*
 * Replaces the global allocation operators of the test executable with malloc-based versions that
 * bump a per-thread counter while a ScopedAllocationCounter has enabled counting on that thread.
 * The matching deletes all call free, since every replaced new gets its memory from malloc or
 * posix_memalign. getCount adds the audio-thread page allocations made on this thread since the
 * counter was constructed.
 */
#include "AllocationCounter.h"

#include "dsp/PluginPrefault.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace
{
    // Thread-local, so allocations made on other threads never touch this thread's count.
    thread_local bool countingEnabled = false;
    thread_local int64_t allocationCount = 0;
    thread_local int64_t audioThreadAllocationsAtStart = 0;

    void* allocate (std::size_t size)
    {
        if (countingEnabled)
            ++allocationCount;
        // A zero-byte request still asks malloc for one byte, so a distinct non-null pointer comes
        // back; failure throws as operator new must.
        if (auto* p = std::malloc (size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        if (countingEnabled)
            ++allocationCount;
        void* p = nullptr;
        // posix_memalign rejects alignments below sizeof (void*), so smaller requested alignments
        // are raised to it.
        const auto align = std::max<std::size_t> ((std::size_t) alignment, sizeof (void*));
        if (posix_memalign (&p, align, size == 0 ? 1 : size) != 0)
            throw std::bad_alloc();
        return p;
    }
} // namespace

ScopedAllocationCounter::ScopedAllocationCounter()
{
    // Constructing a second counter on the same thread resets this shared count, and destroying
    // either one turns counting off for both.
    allocationCount = 0;
    audioThreadAllocationsAtStart = pluginAudioThreadAllocationsOfThisThread();
    countingEnabled = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter() { countingEnabled = false; }

int64_t ScopedAllocationCounter::getCount() const
{
    // The audio thread's own memory is mapped without operator new: counted as well.
    return allocationCount + pluginAudioThreadAllocationsOfThisThread() - audioThreadAllocationsAtStart;
}

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow forms turn the bad_alloc from allocate into a null result.
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }

void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
