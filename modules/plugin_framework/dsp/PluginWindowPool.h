#pragma once

#include "dsp/PluginAlignedArray.h"
#include "dsp/PluginPrefault.h"

#include <cstdint>
#include <vector>

/** Per channel, the sliding time window of one spectrum row, kept in a ring that also holds a
    reserve of older samples. takeWindow names the current window by the channel's count of
    pushed samples; nothing is copied: whoever transforms it later reads it from the ring
    (readWindow), as long as no more than the reserve has been pushed since (older windows read as
    gone).

    configure allocates (call it off the audio thread); pushSamples, takeWindow and readWindow
    never allocate. The pool has no lock of its own: its owner serialises every call. */
class PluginWindowPool
{
public:
    /** A window handed on by takeWindow: the channel's count of pushed samples when it was taken
        (at least 0), or one of the two values below. */
    using WindowId = int64_t;
    /** No window: a block without a spectrum. */
    static constexpr WindowId NO_WINDOW = -1;
    /** A window known to hold only zeros: its spectrum is zeros and needs no transform. */
    static constexpr WindowId SILENT_WINDOW = -2;

    /** One channel's window. */
    struct Entry
    {
        int32_t size = 0;
        int32_t paddedSize = 0;
        int32_t hop = 0;
        /** The newest samples as a ring: the window (the newest size samples) and the reserve
            before it. New samples overwrite the oldest ones, so nothing moves when it slides. On a
            page boundary (so on a 64-byte one: with a hop of a whole number of cache lines every
            window starts on a line), backed and kept out of child processes, as the audio thread
            writes it. */
        std::vector<float, PluginAudioThreadAllocator<float>> window;
        /** Index in window where the next sample goes: the window ends just before it. */
        int32_t writePosition = 0;
        /** Samples pushed since the last reset (a null push counts as a window of zeros). */
        int64_t pushed = 0;
        /** True while the window is known to hold only zeros (after a reset or a null push). */
        bool silent = true;

        /** Zeroes the ring. */
        void reset();
    };

    PluginWindowPool() = default;

    /** Sets window size and hop for channelCount channels, with rings that keep reserve samples
        before the window. Unchanged values only reset (windows zeroed, windows taken before
        gone); otherwise every entry is rebuilt. */
    void configure (int32_t size, int32_t hop, int32_t channelCount, int32_t reserve = 0);

    /** Shifts count new samples into the channel's window; null data zeroes the window. */
    void pushSamples (int32_t channel, const double* data, int32_t count) noexcept;
    void pushSamples (int32_t channel, const float* data, int32_t count) noexcept;
    /** pushSamples, and the largest magnitude among the count samples (pluginPeakOf) taken in the
        same pass as their copy into the ring: read once for both. A channel without a ring still
        gets its peak; null data reads 0. */
    float pushSamplesWithPeak (int32_t channel, const float* data, int32_t count) noexcept;
    /** Counts count new samples into the channel's window, as a push of samples would, without
        writing them: the ring keeps whatever those places held. For an owner that knows the
        samples from another pool and reads them there (or fills them in with copySamples) before
        anything reads them here. */
    void skipSamples (int32_t channel, int32_t count) noexcept;
    /** Copies the samples at the channel's pushed positions [first, end) from the same channel of
        another pool into this ring. Both rings must hold every one of them: end at most either
        channel's count of pushed samples, first no older than either ring keeps. Returns false,
        copying nothing, when they do not. */
    bool copySamples (int32_t channel, const PluginWindowPool& from, int64_t first, int64_t end) noexcept;

    /** Audio thread. Names the channel's current window for a later readWindow: SILENT_WINDOW
        when it is known to be silent, NO_WINDOW for a channel without one. */
    WindowId takeWindow (int32_t channel) const noexcept;
    /** The window id names, as two pieces: olderCount samples at older, then the rest of the
        window (size - olderCount samples) at newer. False when the ring no longer holds all of
        it (more than the reserve pushed since it was taken, or a reset), and for NO_WINDOW and
        SILENT_WINDOW. */
    bool readWindow (int32_t channel, WindowId id, const float*& older, int32_t& olderCount, const float*& newer) const noexcept;

    /** True for the shared frame of zeros (getSilentFrame). */
    bool isSilence (const float* frame) const noexcept { return frame != nullptr && frame == silence.data(); }
    /** The shared frame of zeros (paddedSize floats; null when its memory could not be had). */
    float* getSilentFrame() noexcept { return silence.data(); }

    int32_t getSize() const noexcept { return size; }
    int32_t getPaddedSize() const noexcept { return paddedSize; }
    int32_t getHop() const noexcept { return hop; }
    int32_t getReserve() const noexcept { return reserve; }
    int32_t getChannelCount() const noexcept { return (int32_t) entries.size(); }
    const Entry* getEntry (int32_t channel) const noexcept;

private:
    /** Pushes as pushSamples; withPeak (float samples only) also returns the samples' peak, else 0. */
    template <typename Sample, bool withPeak = false>
    float push (int32_t channel, const Sample* data, int32_t count) noexcept;

    int32_t size = 0;
    int32_t paddedSize = 0;
    int32_t hop = 0;
    int32_t reserve = 0;
    std::vector<Entry> entries;
    /** paddedSize zeros, shared by every silent channel. */
    PluginAlignedArray<float> silence;
};
