#include "dsp/PluginWindowPool.h"

#include "dsp/PluginVectorClones.h"

#include <algorithm>
#include <cstring>

namespace
{
    PLUGIN_VECTOR_CLONES
    void multiply (float* __restrict dest, const float* __restrict samples, const float* __restrict weights, size_t n) noexcept
    {
        for (size_t i = 0; i < n; ++i)
            dest[i] = samples[i] * weights[i];
    }
} // namespace

void PluginWindowPool::Entry::reset()
{
    current = nullptr;
    std::fill (window.begin(), window.end(), 0.0f);
    windowStart = 0;
    silent = true;
}

void PluginWindowPool::Entry::copyWindow (float* dest) const noexcept
{
    copyWindow (dest, nullptr);
}

void PluginWindowPool::Entry::copyWindow (float* dest, const float* weights) const noexcept
{
    const auto n = window.size();
    if (silent)
    {
        std::fill (dest, dest + n, 0.0f);
        return;
    }

    // The ring's oldest part first, then its newest.
    const auto start = std::min ((size_t) std::max (windowStart, 0), n);
    const auto* ring = window.data();

    if (weights == nullptr)
    {
        std::copy (ring + start, ring + n, dest);
        std::copy (ring, ring + start, dest + (n - start));
        return;
    }

    multiply (dest, ring + start, weights, n - start);
    multiply (dest + (n - start), ring, weights + (n - start), start);
}

void PluginWindowPool::configure (int32_t newSize, int32_t newHop, int32_t newCapacity, int32_t channelCount)
{
    newSize = std::max (0, newSize);
    newCapacity = std::max (0, newCapacity);
    channelCount = std::max (0, channelCount);

    if (newSize == size && newHop == hop && newCapacity == capacity && (int32_t) entries.size() == channelCount)
    {
        for (auto& entry : entries)
            entry.reset();
        frames.reset();
        return;
    }

    if (newSize != size)
        weights.reset();

    size = newSize;
    paddedSize = (newSize + 31) & ~31;
    if (silence.size() != (size_t) paddedSize)
        silence.allocate ((size_t) paddedSize);   // when memory is short, silent channels use their stock
    hop = newHop;
    capacity = newCapacity;
    entries.clear();
    entries.resize ((size_t) channelCount);

    for (auto& entry : entries)
    {
        entry.size = size;
        entry.paddedSize = paddedSize;
        entry.hop = hop;
        entry.window.assign ((size_t) size, 0.0f);
        entry.reset();
    }

    // A channel without storage hands out null frames: its blocks carry no spectrum.
    frames.configure (size, capacity, channelCount);
}

bool PluginWindowPool::setWeights (const float* coefficients)
{
    if (coefficients == nullptr || size <= 0)
    {
        weights.reset();
        return coefficients == nullptr;
    }

    if (! weights.allocate ((size_t) size))
        return false;

    std::copy (coefficients, coefficients + size, weights.data());
    return true;
}

bool PluginWindowPool::growCapacity (int32_t newCapacity)
{
    const auto complete = frames.growCapacity (newCapacity);
    capacity = frames.getCapacity();
    return complete;
}

namespace
{
    // Converted straight into the window: no scratch buffer, so nothing here can allocate.
    inline void convert (const float* in, size_t count, float* out) noexcept { std::copy (in, in + count, out); }

    inline void convert (const double* in, size_t count, float* out) noexcept
    {
        for (size_t i = 0; i < count; ++i)
            out[i] = (float) in[i];
    }
} // namespace

template <typename Sample>
void PluginWindowPool::push (int32_t channel, const Sample* data, int32_t count) noexcept
{
    if (channel < 0 || channel >= (int32_t) entries.size())
        return;

    auto& entry = entries[(size_t) channel];
    auto* window = entry.window.data();
    const auto n = (int32_t) entry.window.size();

    // A switched-off sidechain pushes nothing but zeros: a silent window stays as it is.
    if (data == nullptr)
    {
        if (! entry.silent)
            std::fill (window, window + n, 0.0f);
        entry.windowStart = 0;
        entry.silent = true;
        return;
    }

    if (count <= 0 || n == 0)
        return;

    entry.silent = false;

    if (count >= n)
    {
        convert (data + (count - n), (size_t) n, window);
        entry.windowStart = 0;
        return;
    }

    // The new samples replace the oldest ones, in at most two pieces around the ring's end.
    const auto start = entry.windowStart;
    const auto first = std::min (count, n - start);
    convert (data, (size_t) first, window + start);
    convert (data + first, (size_t) (count - first), window);
    entry.windowStart = (start + count) % n;
}

void PluginWindowPool::pushSamples (int32_t channel, const double* data, int32_t count) noexcept
{
    push (channel, data, count);
}

void PluginWindowPool::pushSamples (int32_t channel, const float* data, int32_t count) noexcept
{
    push (channel, data, count);
}

float* PluginWindowPool::takeFrame (int32_t channel) noexcept
{
    return take (channel, true);
}

float* PluginWindowPool::takeFrameOrSilence (int32_t channel) noexcept
{
    if (channel >= 0 && channel < (int32_t) entries.size() && ! silence.empty())
    {
        auto& entry = entries[(size_t) channel];
        if (entry.silent)
        {
            entry.current = silence.data();
            return silence.data();
        }
    }
    return take (channel, true);
}

float* PluginWindowPool::takeUnfilledFrame (int32_t channel) noexcept
{
    return take (channel, false);
}

float* PluginWindowPool::take (int32_t channel, bool fill) noexcept
{
    if (channel < 0 || channel >= (int32_t) entries.size())
        return nullptr;

    auto& entry = entries[(size_t) channel];
    auto* frame = frames.take (channel);
    if (frame != nullptr && fill)
        entry.copyWindow (frame, weights.data());
    entry.current = frame;
    return frame;
}

void PluginWindowPool::releaseFrame (int32_t channel, float* frame) noexcept
{
    frames.release (channel, frame);
}

const PluginWindowPool::Entry* PluginWindowPool::getEntry (int32_t channel) const noexcept
{
    return channel >= 0 && channel < (int32_t) entries.size() ? &entries[(size_t) channel] : nullptr;
}
