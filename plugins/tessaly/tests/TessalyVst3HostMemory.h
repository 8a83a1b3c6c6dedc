#pragma once

#include <cstddef>
#include <cstdint>

/** Heap in use by the whole process, in bytes: every thread and every module, the hosted
    plug-in and the libraries it loads included (glibc's count, or the sanitizer allocator's in a
    sanitizer build). */
size_t processHeapBytes();

/** Counts the heap allocations made on the constructing thread while it lives.

    Unlike the module tests' counter, which replaces operator new inside one executable, this one
    counts where every module's allocations meet: malloc and its kin (operator new calls malloc),
    so that the plug-in, with its own copy of JUCE and the C++ runtime's operator new, is counted
    too. In a sanitizer build the sanitizer's allocator reports them instead. Other threads are
    not counted. */
class ScopedThreadAllocationCounter
{
public:
    ScopedThreadAllocationCounter();
    ~ScopedThreadAllocationCounter();

    ScopedThreadAllocationCounter (const ScopedThreadAllocationCounter&) = delete;
    ScopedThreadAllocationCounter& operator= (const ScopedThreadAllocationCounter&) = delete;

    int64_t getCount() const;
};
