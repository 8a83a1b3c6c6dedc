#pragma once

#include <cstddef>

/** Writes every memory page of [data, data + bytes) once, keeping what the memory holds, so that
    the kernel backs it now: a real-time thread that uses the memory later never takes a page
    fault on first touch. For memory that no other thread uses meanwhile (call it where the
    memory is allocated, off the audio thread). */
void pluginPrefault (void* data, size_t bytes) noexcept;

/** The same over the whole capacity of a std::vector (or any container with size, capacity,
    resize and data) of trivially constructible elements; size and contents stay. */
template <typename Vector>
void pluginPrefaultCapacity (Vector& vector)
{
    const auto size = vector.size();
    vector.resize (vector.capacity());   // within the capacity: never reallocates
    pluginPrefault (vector.data(), vector.size() * sizeof (*vector.data()));
    vector.resize (size);
}
