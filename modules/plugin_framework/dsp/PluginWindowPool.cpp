#include "dsp/PluginWindowPool.h"

#include <algorithm>
#include <cstring>

namespace
{
    // Adds frames to an entry as one chunk; false (entry unchanged) when memory is short.
    bool addChunk (PluginWindowPool::Entry& entry, int32_t frames)
    {
        if (frames <= 0)
            return true;

        PluginAlignedArray<float> chunk;
        if (! chunk.allocate ((size_t) frames * (size_t) entry.paddedSize))
            return false;

        try
        {
            entry.freeFrames.reserve ((size_t) (entry.capacity + frames));
            entry.storage.push_back (std::move (chunk));
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }

        entry.capacity += frames;
        return true;
    }
} // namespace

void PluginWindowPool::Entry::reset()
{
    current = nullptr;
    std::fill (window.begin(), window.end(), 0.0f);
    freeFrames.clear();

    // Lowest address first on the stack, so the highest frame is taken first.
    for (auto& chunk : storage)
    {
        const auto frames = paddedSize > 0 ? chunk.size() / (size_t) paddedSize : 0;
        for (size_t f = 0; f < frames; ++f)
            freeFrames.push_back (chunk.data() + f * (size_t) paddedSize);
    }
}

bool PluginWindowPool::Entry::owns (const float* frame) const noexcept
{
    for (const auto& chunk : storage)
    {
        const auto* begin = chunk.data();
        if (frame >= begin && frame < begin + chunk.size())
            return (size_t) (frame - begin) % (size_t) paddedSize == 0;
    }
    return false;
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
        return;
    }

    size = newSize;
    paddedSize = (newSize + 31) & ~31;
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

        // A channel without storage hands out null frames: its blocks carry no spectrum.
        if (paddedSize > 0)
            addChunk (entry, capacity);

        entry.reset();
    }
}

bool PluginWindowPool::growCapacity (int32_t newCapacity)
{
    bool complete = true;

    for (auto& entry : entries)
    {
        const auto extra = newCapacity - entry.capacity;
        if (extra <= 0 || paddedSize <= 0)
            continue;

        const auto firstNew = entry.storage.size();
        if (! addChunk (entry, extra))
        {
            complete = false;
            continue;
        }

        auto& chunk = entry.storage[firstNew];
        for (int32_t f = 0; f < extra; ++f)
            entry.freeFrames.push_back (chunk.data() + (size_t) f * (size_t) paddedSize);
    }

    if (complete)
        capacity = std::max (capacity, newCapacity);
    return complete;
}

template <typename Sample>
void PluginWindowPool::push (int32_t channel, const Sample* data, int32_t count) noexcept
{
    if (channel < 0 || channel >= (int32_t) entries.size())
        return;

    auto& window = entries[(size_t) channel].window;
    const auto n = (int32_t) window.size();

    if (data == nullptr)
    {
        std::fill (window.begin(), window.end(), 0.0f);
        return;
    }

    if (count <= 0 || n == 0)
        return;

    // Converted straight into the window: no scratch buffer, so nothing here can allocate.
    if (count >= n)
    {
        std::transform (data + (count - n), data + count, window.begin(), [] (Sample s) { return (float) s; });
        return;
    }

    std::memmove (window.data(), window.data() + count, (size_t) (n - count) * sizeof (float));
    std::transform (data, data + count, window.begin() + (n - count), [] (Sample s) { return (float) s; });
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
    if (channel < 0 || channel >= (int32_t) entries.size())
        return nullptr;

    auto& entry = entries[(size_t) channel];
    if (entry.freeFrames.empty())
    {
        entry.current = nullptr;
        return nullptr;
    }

    auto* frame = entry.freeFrames.back();
    entry.freeFrames.pop_back();
    std::copy (entry.window.begin(), entry.window.end(), frame);
    entry.current = frame;
    return frame;
}

void PluginWindowPool::releaseFrame (int32_t channel, float* frame) noexcept
{
    if (frame == nullptr || channel < 0 || channel >= (int32_t) entries.size())
        return;

    auto& entry = entries[(size_t) channel];

    // A stray or doubled release would later hand one frame to two owners.
    if (! entry.owns (frame) || entry.freeFrames.size() >= (size_t) entry.capacity)
        return;

    entry.freeFrames.push_back (frame);
}

int32_t PluginWindowPool::getFreeCount (int32_t channel) const noexcept
{
    const auto* entry = getEntry (channel);
    return entry != nullptr ? (int32_t) entry->freeFrames.size() : 0;
}

const PluginWindowPool::Entry* PluginWindowPool::getEntry (int32_t channel) const noexcept
{
    return channel >= 0 && channel < (int32_t) entries.size() ? &entries[(size_t) channel] : nullptr;
}
