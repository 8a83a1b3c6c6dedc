#pragma once

#include "dsp/PluginAlignedArray.h"

#include <cstdint>
#include <vector>

/** Per channel, a fixed stock of float frames of one size, each on a 64-byte boundary, handed out
    and taken back without allocating. Frames are given out last-in first-out, so a frame given
    back is the next one out while it is still in the cache.

    configure and growCapacity allocate (off the audio thread; the storage is touched there, so
    using a frame never takes a first-touch page fault); take and release never do. The stock has
    no lock of its own: its owner serialises every call. */
class PluginFrameStock
{
public:
    PluginFrameStock() = default;

    /** capacity frames of frameSize floats for each of channelCount channels. Unchanged values
        only give every frame back; otherwise the storage is rebuilt and every frame handed out
        before becomes invalid. A channel whose storage could not be allocated hands out null. */
    void configure (int32_t frameSize, int32_t capacity, int32_t channelCount);

    /** Adds frames so that every channel owns at least capacity frames, keeping the frames in use
        valid. Allocates; false when memory is short (the channels keep what they had). */
    bool growCapacity (int32_t capacity);

    /** Every frame of every channel free again (the storage stays). */
    void reset() noexcept;

    /** A frame of the channel as it was left, or nullptr when every frame is out. */
    float* take (int32_t channel) noexcept;
    /** Gives a frame back; null frames and frames this channel does not own are ignored, and so
        is a release beyond the channel's capacity (a doubled one). */
    void release (int32_t channel, float* frame) noexcept;
    /** True when frame lies inside the channel's storage on a frame boundary. */
    bool owns (int32_t channel, const float* frame) const noexcept;

    int32_t getFrameSize() const noexcept { return frameSize; }
    /** Floats from one frame to the next: the frame size rounded up to a multiple of 32. */
    int32_t getPaddedSize() const noexcept { return paddedSize; }
    int32_t getCapacity() const noexcept { return capacity; }
    int32_t getChannelCount() const noexcept { return (int32_t) channels.size(); }
    /** Frames of a channel that are free now; 0 outside. */
    int32_t getFreeCount (int32_t channel) const noexcept;

private:
    struct Channel
    {
        /** Frames this channel owns, over all its storage chunks. */
        int32_t capacity = 0;
        /** Storage in chunks: growing never moves a frame that is in use. */
        std::vector<PluginAlignedArray<float>> storage;
        /** Free frames, used as a stack; reserved to capacity so that releasing never allocates. */
        std::vector<float*> freeFrames;
    };

    bool addChunk (Channel& channel, int32_t frames);
    void resetChannel (Channel& channel) noexcept;

    int32_t frameSize = 0;
    int32_t paddedSize = 0;
    int32_t capacity = 0;
    std::vector<Channel> channels;
};
