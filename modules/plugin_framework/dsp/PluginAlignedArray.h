#pragma once

#include "dsp/PluginPrefault.h"

#include <cstddef>
#include <cstdint>
#include <utility>

/** An owned array of trivially copyable elements whose first element sits on a 64-byte
    boundary. Allocation never throws: a failed allocation leaves the array empty (null),
    which callers treat as "no storage".

    allocate writes every element, so every page of the array is in memory when it returns: the
    thread that later uses the array (the audio thread) never takes a page fault on first touch. */
template <typename T>
class PluginAlignedArray
{
public:
    static constexpr size_t ALIGNMENT = 64;

    PluginAlignedArray() = default;
    ~PluginAlignedArray() { reset(); }

    PluginAlignedArray (const PluginAlignedArray&) = delete;
    PluginAlignedArray& operator= (const PluginAlignedArray&) = delete;

    PluginAlignedArray (PluginAlignedArray&& other) noexcept { swap (other); }
    PluginAlignedArray& operator= (PluginAlignedArray&& other) noexcept
    {
        PluginAlignedArray moved (std::move (other));
        swap (moved);
        return *this;
    }

    /** Replaces the contents with count zeroed elements, every page touched; false (and empty)
        when memory is short. */
    bool allocate (size_t count) noexcept
    {
        reset();
        if (count == 0 || count > (SIZE_MAX - ALIGNMENT) / sizeof (T))
            return count == 0;

        const auto block = pluginAllocatePrefaulted (count * sizeof (T), ALIGNMENT);
        if (block.start == nullptr)
            return false;

        allocation = block;
        elements = static_cast<T*> (block.start);
        elementCount = count;
        return true;
    }

    void reset() noexcept
    {
        pluginFreePrefaulted (allocation);
        allocation = {};
        elements = nullptr;
        elementCount = 0;
    }

    T* data() noexcept { return elements; }
    const T* data() const noexcept { return elements; }
    size_t size() const noexcept { return elementCount; }
    bool empty() const noexcept { return elements == nullptr; }
    T& operator[] (size_t i) noexcept { return elements[i]; }
    const T& operator[] (size_t i) const noexcept { return elements[i]; }

    void swap (PluginAlignedArray& other) noexcept
    {
        std::swap (allocation, other.allocation);
        std::swap (elements, other.elements);
        std::swap (elementCount, other.elementCount);
    }

private:
    PluginPrefaultedBlock allocation;
    T* elements = nullptr;
    size_t elementCount = 0;
};
