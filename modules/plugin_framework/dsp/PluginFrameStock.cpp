/*
 * Hands out fixed-size float frames per channel from chunks of aligned storage, keeping a stack of
 * pointers to the free ones, so take pops and release pushes without allocating. configure
 * rebuilds the storage, growCapacity appends one chunk per channel without moving frames in use,
 * and reset refills every stack from the chunks. addChunk reserves each stack to the channel's
 * capacity, which is what lets release push without allocating.
 */
#include "dsp/PluginFrameStock.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <new>

bool PluginFrameStock::addChunk (Channel& channel, int32_t frames)
{
    if (frames <= 0)
        return true;

    PluginAlignedArray<float> chunk;
    // One allocation per call: for example, 4 frames of padded size 64 make one chunk of 256
    // floats.
    if (! chunk.allocate ((size_t) frames * (size_t) paddedSize))
        return false;

    try
    {
        // Reserving first lets later releases push without allocating; if either step throws, the
        // channel's capacity is left as it was.
        channel.freeFrames.reserve ((size_t) (channel.capacity + frames));
        channel.storage.push_back (std::move (chunk));
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }

    channel.capacity += frames;
    return true;
}

void PluginFrameStock::resetChannel (Channel& channel) noexcept
{
    channel.freeFrames.clear();

    // Lowest address first on the stack, so the highest frame is taken first.
    for (auto& chunk : channel.storage)
    {
        const auto frames = paddedSize > 0 ? chunk.size() / (size_t) paddedSize : 0;
        for (size_t f = 0; f < frames; ++f)
            channel.freeFrames.push_back (chunk.data() + f * (size_t) paddedSize);
    }
}

void PluginFrameStock::configure (int32_t newFrameSize, int32_t newCapacity, int32_t channelCount)
{
    newFrameSize = std::max (0, newFrameSize);
    newCapacity = std::max (0, newCapacity);
    channelCount = std::max (0, channelCount);

    // Same shape: the frames keep their addresses and only become free again.
    if (newFrameSize == frameSize && newCapacity == capacity && (int32_t) channels.size() == channelCount)
        return reset();

    frameSize = newFrameSize;
    // Rounds up to a multiple of 32 floats, for example 100 to 128; 0 stays 0.
    paddedSize = (newFrameSize + 31) & ~31;
    capacity = newCapacity;
    channels.clear();
    channels.resize ((size_t) channelCount);

    for (auto& channel : channels)
    {
        // A channel without storage hands out null frames.
        if (paddedSize > 0)
            addChunk (channel, capacity);
        resetChannel (channel);
    }
}

bool PluginFrameStock::growCapacity (int32_t newCapacity)
{
    bool complete = true;

    for (auto& channel : channels)
    {
        // Worked out per channel, since a channel whose earlier chunk failed owns fewer frames
        // than the others.
        const auto extra = newCapacity - channel.capacity;
        if (extra <= 0 || paddedSize <= 0)
            continue;

        const auto firstNew = channel.storage.size();
        if (! addChunk (channel, extra))
        {
            complete = false;
            continue;
        }

        // The new frames go on top of the stack, so they are taken before older free frames.
        auto& chunk = channel.storage[firstNew];
        for (int32_t f = 0; f < extra; ++f)
            channel.freeFrames.push_back (chunk.data() + (size_t) f * (size_t) paddedSize);
    }

    if (complete)
        capacity = std::max (capacity, newCapacity);
    return complete;
}

void PluginFrameStock::reset() noexcept
{
    for (auto& channel : channels)
        resetChannel (channel);
}

float* PluginFrameStock::take (int32_t channel) noexcept
{
    jassert (juce::isPositiveAndBelow (channel, (int32_t) channels.size()));
    if (channel < 0 || channel >= (int32_t) channels.size())
        return nullptr;

    auto& free = channels[(size_t) channel].freeFrames;
    if (free.empty())
        return nullptr;

    auto* frame = free.back();
    free.pop_back();
    return frame;
}

void PluginFrameStock::release (int32_t channel, float* frame) noexcept
{
    if (frame == nullptr || ! owns (channel, frame))
        return;

    // A doubled release would later hand one frame to two owners.
    auto& c = channels[(size_t) channel];
    // A full stack means every frame is already free, so a repeated release is dropped.
    if (c.freeFrames.size() < (size_t) c.capacity)
        c.freeFrames.push_back (frame);
}

bool PluginFrameStock::owns (int32_t channel, const float* frame) const noexcept
{
    if (channel < 0 || channel >= (int32_t) channels.size() || frame == nullptr)
        return false;

    for (const auto& chunk : channels[(size_t) channel].storage)
    {
        const auto* begin = chunk.data();
        if (frame >= begin && frame < begin + chunk.size())
            return (size_t) (frame - begin) % (size_t) paddedSize == 0;
    }
    return false;
}

int32_t PluginFrameStock::getFreeCount (int32_t channel) const noexcept
{
    return channel >= 0 && channel < (int32_t) channels.size() ? (int32_t) channels[(size_t) channel].freeFrames.size() : 0;
}
