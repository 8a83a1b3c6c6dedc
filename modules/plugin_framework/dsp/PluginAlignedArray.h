#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

/** An owned array of trivially copyable elements whose first element sits on a 64-byte
    boundary. Allocation never throws: a failed allocation leaves the array empty (null),
    which callers treat as "no storage". */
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

    /** Replaces the contents with count zeroed elements; false (and empty) when memory is short. */
    bool allocate (size_t count) noexcept
    {
        reset();
        if (count == 0 || count > (SIZE_MAX - ALIGNMENT) / sizeof (T))
            return count == 0;

        // Over-allocate and round the start up, so any malloc works; freed through the block start.
        auto* block = std::calloc (count * sizeof (T) + ALIGNMENT, 1);
        if (block == nullptr)
            return false;

        const auto address = (reinterpret_cast<uintptr_t> (block) + ALIGNMENT - 1) & ~(uintptr_t) (ALIGNMENT - 1);
        allocation = block;
        elements = reinterpret_cast<T*> (address);
        elementCount = count;
        return true;
    }

    void reset() noexcept
    {
        std::free (allocation);
        allocation = nullptr;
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
    void* allocation = nullptr;
    T* elements = nullptr;
    size_t elementCount = 0;
};
