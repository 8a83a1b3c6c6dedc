#pragma once

#include "dsp/PluginAlignedArray.h"
#include "dsp/PluginFft.h"

#include <boost/circular_buffer.hpp>

#include <cstdint>
#include <vector>

/** One spectrum row of the history: per channel a ring of history records, the running sum of
    their magnitude spectra and a peak hold of the average, and the row's FFT.

    configure and setHistoryLength allocate; call them off the audio thread. The accumulator never
    owns the frames its records point to: they belong to the row's frame pool, and the history
    hands them back. */
class SpectrumAccumulator
{
public:
    /** One history record: a frame holding the sum of blockCount block spectra, or an empty
        record (null frame, blockCount 0) for blocks that brought no spectrum. */
    struct HistoryEntry
    {
        float* frame = nullptr;
        int32_t blockCount = 0;
    };

    struct Channel
    {
        /** One record per history block, oldest first. */
        boost::circular_buffer<HistoryEntry> entries;
        /** Records pushed since the last configuration. */
        uint64_t recordCount = 0;
        /** Running sum of the spectra in entries; paddedSize floats. */
        PluginAlignedArray<float> sum;
        /** True while the sum is known to have settled (see settleSpectrumSum): a step that adds
            nothing and removes zeros leaves it as it is. Whoever changes the sum clears it. */
        bool sumSettled = false;
        /** Peak hold of the average spectrum; -infinity when cleared. */
        PluginAlignedArray<float> peak;
        /** The frame collecting the spectra of the current decimation cycle, or null. */
        float* pending = nullptr;
        /** Block spectra summed into pending. */
        int32_t pendingCount = 0;
    };

    SpectrumAccumulator() = default;

    /** Rebuilds the row for channelCount channels with rings of historyBlocks records and an FFT of
        fftSize points. When only the window may have changed, the arrays are kept and cleared.
        Records are dropped without returning their frames: the caller resets the pools. */
    void configure (int32_t channelCount, int32_t historyBlocks, int32_t fftSize, int32_t windowType, double kaiserBeta);

    /** Sets a channel's ring to length records: a longer ring is padded with empty records at the
        oldest end, a shorter one loses its oldest records (the caller has already taken their
        frames out of the sum). With reset the sum is cleared. */
    void setHistoryLength (int32_t channel, int32_t length, bool reset);

    /** Appends a record at the newest end, overwriting the oldest when the ring is full. */
    void pushFrame (int32_t channel, float* frame, int32_t blockCount) noexcept;

    /** Raises the channel's peak hold to values / divisor wherever that is larger and finite. */
    void updatePeak (float divisor, int32_t channel, const float* values) noexcept;
    /** The same for bins floats of a peak hold kept elsewhere; divisor must be positive. */
    static void raisePeak (float* peak, const float* values, float divisor, int32_t bins) noexcept;

    /** Sets every channel's peak hold to -infinity. */
    void resetPeaks() noexcept;

    /** Clears every channel: records dropped (frames not returned), sums 0, peaks -infinity. */
    void clear() noexcept;

    int32_t getChannelCount() const noexcept { return (int32_t) channels.size(); }
    int32_t getBinCount() const noexcept { return fft.getBinCount(); }
    int32_t getFftSize() const noexcept { return fft.getSize(); }
    PluginFft& getFft() noexcept { return fft; }
    const PluginFft& getFft() const noexcept { return fft; }
    Channel* getChannel (int32_t channel) noexcept;
    const Channel* getChannel (int32_t channel) const noexcept;
    /** The channel's running sum (getBinCount floats) or null. */
    const float* getSum (int32_t channel) const noexcept;
    /** The channel's peak hold (getBinCount floats) or null. */
    const float* getPeak (int32_t channel) const noexcept;

private:
    void clearChannel (Channel& channel) noexcept;

    std::vector<Channel> channels;
    PluginFft fft;
};
