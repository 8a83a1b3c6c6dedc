#pragma once

#include "dsp/PluginAlignedArray.h"
#include "dsp/PluginFrameStock.h"

#include <cstdint>
#include <vector>

/** Per channel, the sliding time window of one spectrum row and a fixed stock of frames that
    carry copies of it from the audio thread to the render thread.

    configure allocates (call it off the audio thread); pushSamples, takeFrame and releaseFrame
    never allocate. A channel whose stock is out (or whose storage could not be allocated) hands
    out null frames, which the history treats as blocks without a spectrum. The pool has no lock
    of its own: its owner serialises every call. */
class PluginWindowPool
{
public:
    /** One channel's window. */
    struct Entry
    {
        int32_t size = 0;
        int32_t paddedSize = 0;
        int32_t hop = 0;
        /** The sliding time window as a ring: its oldest sample is at windowStart. New samples
            overwrite the oldest ones, so nothing moves when the window slides. */
        std::vector<float> window;
        /** Index in window of the oldest sample. */
        int32_t windowStart = 0;
        /** True while the window is known to hold only zeros (after a reset or a null push). */
        bool silent = true;
        /** The frame handed out last; null after a reset. */
        float* current = nullptr;

        /** Zeroes the window. */
        void reset();
        /** Writes the window to dest (size floats), oldest sample first. */
        void copyWindow (float* dest) const noexcept;
        /** The same, each sample multiplied by its weight (size floats; null: plain copy). */
        void copyWindow (float* dest, const float* weights) const noexcept;
    };

    PluginWindowPool() = default;

    /** Sets window size, hop and frames per channel for channelCount channels. Unchanged values
        only reset (every frame free, windows zeroed); otherwise every entry is rebuilt and every
        frame handed out before becomes invalid. */
    void configure (int32_t size, int32_t hop, int32_t capacity, int32_t channelCount);

    /** Frames are taken weighted by coefficients (size floats, e.g. the transform's window),
        multiplied in as the window is copied, so that no later pass has to; null takes the
        weights away. Kept until the size changes. Allocates: returns false when memory is short,
        and frames are then taken unweighted. */
    bool setWeights (const float* coefficients);
    /** True while frames are taken weighted. */
    bool hasWeights() const noexcept { return ! weights.empty(); }

    /** Adds frames so that every channel owns at least capacity frames, keeping the frames in use
        valid. Allocates; returns false when memory is short (the channels keep what they had). */
    bool growCapacity (int32_t capacity);

    /** Shifts count new samples into the channel's window; null data zeroes the window. */
    void pushSamples (int32_t channel, const double* data, int32_t count) noexcept;
    void pushSamples (int32_t channel, const float* data, int32_t count) noexcept;

    /** Audio thread. A frame holding the channel's window (weighted, when weights are set). Never
        allocates; returns nullptr when every frame is out. */
    float* takeFrame (int32_t channel) noexcept;
    /** Audio thread. As takeFrame, except for a channel whose window is known to be silent (see
        Entry::silent): it gets the pool's shared frame of zeros (isSilence) and its stock stays
        as it was. That frame is only ever read; releasing it does nothing. */
    float* takeFrameOrSilence (int32_t channel) noexcept;
    /** True for the shared frame of zeros that takeFrameOrSilence hands out. */
    bool isSilence (const float* frame) const noexcept { return frame != nullptr && frame == silence.data(); }
    /** Audio thread. A frame left as it is, for a caller that fills it itself (e.g. with a
        spectrum it already has). Never allocates; returns nullptr when every frame is out. */
    float* takeUnfilledFrame (int32_t channel) noexcept;
    /** Gives a frame back; null frames and frames this channel does not own are ignored. */
    void releaseFrame (int32_t channel, float* frame) noexcept;

    int32_t getSize() const noexcept { return size; }
    int32_t getPaddedSize() const noexcept { return paddedSize; }
    int32_t getHop() const noexcept { return hop; }
    int32_t getCapacity() const noexcept { return capacity; }
    int32_t getChannelCount() const noexcept { return (int32_t) entries.size(); }
    /** Frames of a channel that are free now. */
    int32_t getFreeCount (int32_t channel) const noexcept { return frames.getFreeCount (channel); }
    const Entry* getEntry (int32_t channel) const noexcept;

private:
    template <typename Sample>
    void push (int32_t channel, const Sample* data, int32_t count) noexcept;
    float* take (int32_t channel, bool fill) noexcept;

    int32_t size = 0;
    int32_t paddedSize = 0;
    int32_t hop = 0;
    int32_t capacity = 0;
    std::vector<Entry> entries;
    PluginFrameStock frames;
    PluginAlignedArray<float> weights;
    /** paddedSize zeros, shared by every silent channel. */
    PluginAlignedArray<float> silence;
};
