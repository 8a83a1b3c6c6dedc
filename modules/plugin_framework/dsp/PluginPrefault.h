#pragma once

#include <cstddef>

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

/** Reserves capacity for count elements in a std::vector (or any container with reserve,
    capacity and data) with the reserved pages backed before any element is written, so that
    filling it takes no page fault per page. */
template <typename Vector>
void pluginReservePopulated (Vector& vector, size_t count)
{
    vector.reserve (count);
    pluginPopulate (static_cast<void*> (vector.data()), vector.capacity() * sizeof (*vector.data()));
}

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
    by one. Free it with pluginFreePrefaulted. */
PluginPrefaultedBlock pluginAllocatePrefaulted (size_t bytes, size_t alignment) noexcept;
void pluginFreePrefaulted (const PluginPrefaultedBlock& block) noexcept;

/** The same as pluginPrefault over the whole capacity of a std::vector (or any container with
    size, capacity, resize and data) of trivially constructible elements; size and contents stay. */
template <typename Vector>
void pluginPrefaultCapacity (Vector& vector)
{
    const auto size = vector.size();
    vector.resize (vector.capacity());   // within the capacity: never reallocates
    pluginPrefault (vector.data(), vector.size() * sizeof (*vector.data()));
    vector.resize (size);
}
