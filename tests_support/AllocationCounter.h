#pragma once

#include <cstdint>

/** Counts the calls of the global operator new made on the constructing thread while it lives,
    and its allocations of the audio thread's own memory (pluginAllocateForAudioThread, which maps
    pages without operator new). The test executable replaces operator new; other threads and
    other tests are not counted. */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

    int64_t getCount() const;
};
