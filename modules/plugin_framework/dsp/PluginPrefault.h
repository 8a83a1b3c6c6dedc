#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

/** Writes every memory page of [data, data + bytes) once, keeping what the memory holds, so that
    the kernel backs it now: a real-time thread that uses the memory later never takes a page
    fault on first touch. For memory that no other thread uses meanwhile (call it where the
    memory is allocated, off the audio thread). */
void pluginPrefault (void* data, size_t bytes) noexcept;

/** Asks the kernel to back every page wholly inside [data, data + bytes) now, in one call,
    keeping what the memory holds and writing nothing: for large ranges, and for storage that
    holds no objects yet (a vector's reserved capacity, before its elements are constructed).
    Best effort: small ranges, and systems without the call, are left as they are, so a caller
    that needs every page backed touches them as well (pluginPrefault does both). */
void pluginPopulate (void* data, size_t bytes) noexcept;

/** A block from pluginAllocatePrefaulted. */
struct PluginPrefaultedBlock
{
    /** The usable memory, on the requested boundary; null when allocation failed. */
    void* start = nullptr;
    /** What was allocated, and how: mapped from the kernel when mappedBytes is not 0. */
    void* block = nullptr;
    size_t mappedBytes = 0;
};

/** Allocates bytes of zeroed memory with every page already backed, starting on an
    `alignment`-byte boundary (a power of two, at most 4096). Large blocks are mapped from the
    kernel with their pages populated in one call, which costs a fraction of faulting them in one
    by one, and are kept out of child processes as pluginAllocateForAudioThread's memory is. Free
    it with pluginFreePrefaulted. */
PluginPrefaultedBlock pluginAllocatePrefaulted (size_t bytes, size_t alignment) noexcept;
void pluginFreePrefaulted (const PluginPrefaultedBlock& block) noexcept;

/** Allocates bytes of zeroed memory for the audio thread: a mapping of its own (whole pages,
    so the start lies on a page boundary), every page backed, and kept out of child processes
    (a child started with fork sees zeros there). Null when memory is short; free it with
    pluginFreeForAudioThread and the same byte count.

    Why kept out: fork leaves every page of the parent shared with the child, copy on write,
    and the parent's first write to each page afterwards takes a page fault, also once the
    child has gone on to run another program. The toolkit starts child processes that way
    (the desktop's settings asked of gsettings when the first window opens, the display scale
    when the displays change, the system file dialogs): while the audio runs, its thread would
    then take a fault for every page of every buffer it writes, some 1,500 over two seconds
    with eight channels and transforms of 65,536 points. Prefaulting cannot prevent that; only
    memory the child never gets can. */
void* pluginAllocateForAudioThread (size_t bytes) noexcept;
void pluginFreeForAudioThread (void* memory, size_t bytes) noexcept;

/** How many times the calling thread has called pluginAllocateForAudioThread: such memory
    bypasses operator new, so that a count of the heap's allocations (the audio thread must make
    none) adds these to see them all. */
int64_t pluginAudioThreadAllocationsOfThisThread() noexcept;

/** A std::allocator of pluginAllocateForAudioThread memory, for the containers the audio
    thread writes: zeroed, backed and kept out of child processes. Throws std::bad_alloc as
    std::allocator does. */
template <typename T>
struct PluginAudioThreadAllocator
{
    using value_type = T;

    PluginAudioThreadAllocator() = default;
    template <typename U>
    PluginAudioThreadAllocator (const PluginAudioThreadAllocator<U>&) noexcept {}

    T* allocate (size_t count)
    {
        if (count > SIZE_MAX / sizeof (T))
            throw std::bad_array_new_length();
        if (auto* memory = pluginAllocateForAudioThread (bytesFor (count)))
            return static_cast<T*> (memory);
        throw std::bad_alloc();
    }

    void deallocate (T* memory, size_t count) noexcept { pluginFreeForAudioThread (memory, bytesFor (count)); }

    template <typename U>
    bool operator== (const PluginAudioThreadAllocator<U>&) const noexcept { return true; }
    template <typename U>
    bool operator!= (const PluginAudioThreadAllocator<U>&) const noexcept { return false; }

private:
    // Never zero bytes: every allocation is a mapping, also an empty one.
    static size_t bytesFor (size_t count) noexcept { return (count > 0 ? count : 1) * sizeof (T); }
};
