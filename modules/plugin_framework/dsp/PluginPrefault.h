#pragma once

#include <cstddef>

/** Writes every memory page of [data, data + bytes) once, keeping what the memory holds, so that
    the kernel backs it now: a real-time thread that uses the memory later never takes a page
    fault on first touch. For memory that no other thread uses meanwhile (call it where the
    memory is allocated, off the audio thread). */
void pluginPrefault (void* data, size_t bytes) noexcept;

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
