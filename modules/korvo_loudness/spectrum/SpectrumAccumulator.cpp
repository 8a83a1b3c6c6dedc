/*
 * Keeps one spectrum row's per-channel state. configure sets up the FFT and sizes each channel's
 * record ring, sum and peak arrays. pushFrame appends records, setHistoryLength grows or trims a
 * ring, and updatePeak and raisePeak maintain the peak hold. The running sum is only zeroed here,
 * and the frames that records point to are never freed here.
 */
#include "spectrum/SpectrumAccumulator.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Records and the pending frame are dropped without being handed back. The peak is set to
// -infinity so that any finite value raises it.
void SpectrumAccumulator::clearChannel (Channel& channel) noexcept
{
    channel.entries.clear();
    channel.recordCount = 0;
    channel.pending = nullptr;
    channel.pendingCount = 0;
    channel.sumSettled = false;

    // An array whose allocation failed is null and is skipped.
    if (auto* sum = channel.sum.data())
        std::fill (sum, sum + channel.sum.size(), 0.0f);
    if (auto* peak = channel.peak.data())
        std::fill (peak, peak + channel.peak.size(), -std::numeric_limits<float>::infinity());
}

void SpectrumAccumulator::configure (int32_t channelCount, int32_t historyBlocks, int32_t fftSize,
                                     int32_t windowType, double kaiserBeta)
{
    // The history is at least 1 block, because a ring of capacity 0 would make pushFrame ignore
    // every record.
    channelCount = std::max (0, channelCount);
    historyBlocks = std::max (1, historyBlocks);

    // This is evaluated before fft.setup, so it compares against the previous size. A ring resized
    // by setHistoryLength no longer matches historyBlocks and therefore forces a rebuild.
    const auto unchanged = fft.getSize() == fftSize && (int32_t) channels.size() == channelCount
                        && std::all_of (channels.begin(), channels.end(), [&] (const Channel& c)
                               { return (int32_t) c.entries.capacity() == historyBlocks && ! c.sum.empty() && ! c.peak.empty(); });

    // The window or its beta may have changed even when the size did not.
    fft.setup (kaiserBeta, fftSize, windowType);

    if (unchanged)
    {
        for (auto& channel : channels)
            clearChannel (channel);
        return;
    }

    // Clearing before resizing means every channel is freshly constructed rather than keeping old
    // rings or arrays.
    channels.clear();
    channels.resize ((size_t) channelCount);

    // The padded size is read after setup so the arrays match the new FFT; a negative size
    // allocates nothing.
    const auto padded = (size_t) std::max (0, fft.getPaddedSize());
    for (auto& channel : channels)
    {
        channel.entries.set_capacity ((size_t) historyBlocks);
        // A failed allocation leaves the array null: that channel then adds nothing.
        channel.sum.allocate (padded);
        channel.peak.allocate (padded);
        clearChannel (channel);
    }
}

void SpectrumAccumulator::setHistoryLength (int32_t channelIndex, int32_t length, bool reset)
{
    auto* channel = getChannel (channelIndex);
    if (channel == nullptr)
        return;

    auto& ring = channel->entries;
    const auto target = (size_t) std::max (1, length);

    // When growing, the capacity is raised first so the padding does not overwrite records.
    // push_front places the empty records at the oldest end.
    if (target > ring.size())
    {
        ring.set_capacity (target);
        while (ring.size() < target)
            ring.push_front (HistoryEntry {});
    }
    else
    {
        // boost's set_capacity removes the newest elements when shrinking, so the oldest are
        // popped first; for example, shrinking 8 records to 5 keeps the 5 newest.
        while (ring.size() > target)
            ring.pop_front();
        ring.set_capacity (target);
    }

    if (reset)
    {
        // The sum is being changed, so it can no longer be treated as settled.
        channel->sumSettled = false;
        if (auto* sum = channel->sum.data())
            std::fill (sum, sum + channel->sum.size(), 0.0f);
    }
}

void SpectrumAccumulator::pushFrame (int32_t channelIndex, float* frame, int32_t blockCount) noexcept
{
    // push_back on a full ring overwrites the oldest record. recordCount counts every push,
    // including those overwrites.
    if (auto* channel = getChannel (channelIndex); channel != nullptr && channel->entries.capacity() > 0)
    {
        channel->entries.push_back ({ frame, blockCount });
        ++channel->recordCount;
    }
}

void SpectrumAccumulator::updatePeak (float divisor, int32_t channelIndex, const float* values) noexcept
{
    auto* channel = getChannel (channelIndex);
    const auto bins = getBinCount();

    // Writing the divisor test as ! (divisor > 0.0f) also rejects a NaN divisor.
    if (bins <= 0 || values == nullptr || ! (divisor > 0.0f) || channel == nullptr || channel->peak.empty())
        return;

    raisePeak (channel->peak.data(), values, divisor, bins);
}

void SpectrumAccumulator::raisePeak (float* peak, const float* values, float divisor, int32_t bins) noexcept
{
    // A value that is not finite never raises the hold: NaN and -infinity compare below it, and
    // +infinity is above the largest float. Four bins at a time where the compiler has vectors
    // (the same divisions, so the same values): the offline analysis runs this once per block.
    constexpr auto largest = std::numeric_limits<float>::max();
    int32_t i = 0;

#if defined(__GNUC__)
    typedef float Lanes __attribute__ ((vector_size (16)));
    typedef int Mask __attribute__ ((vector_size (16)));
    const Lanes divisors = { divisor, divisor, divisor, divisor };
    const Lanes limit = { largest, largest, largest, largest };

    // memcpy allows unaligned loads. The comparisons give all-ones lanes where true, and the
    // ternary selects per lane. With 1025 bins, 256 steps cover 1024 bins and the scalar loop
    // below does the last one.
    for (; i + 4 <= bins; i += 4)
    {
        Lanes v, held;
        __builtin_memcpy (&v, values + i, sizeof (v));
        __builtin_memcpy (&held, peak + i, sizeof (held));
        v = v / divisors;
        const Mask raise = (v > held) & (v <= limit);
        held = raise ? v : held;
        __builtin_memcpy (peak + i, &held, sizeof (held));
    }
#endif

    for (; i < bins; ++i)
    {
        const auto v = values[i] / divisor;
        peak[i] = (v > peak[i] && v <= largest) ? v : peak[i];
    }
}

void SpectrumAccumulator::resetPeaks() noexcept
{
    for (auto& channel : channels)
        if (auto* peak = channel.peak.data())
            std::fill (peak, peak + channel.peak.size(), -std::numeric_limits<float>::infinity());
}

void SpectrumAccumulator::clear() noexcept
{
    for (auto& channel : channels)
        clearChannel (channel);
}

SpectrumAccumulator::Channel* SpectrumAccumulator::getChannel (int32_t channel) noexcept
{
    // Out-of-range indices give null, so every public method taking a channel ignores bad
    // channels.
    return channel >= 0 && channel < (int32_t) channels.size() ? &channels[(size_t) channel] : nullptr;
}

const SpectrumAccumulator::Channel* SpectrumAccumulator::getChannel (int32_t channel) const noexcept
{
    return channel >= 0 && channel < (int32_t) channels.size() ? &channels[(size_t) channel] : nullptr;
}

const float* SpectrumAccumulator::getSum (int32_t channel) const noexcept
{
    const auto* c = getChannel (channel);
    return c != nullptr ? c->sum.data() : nullptr;
}

const float* SpectrumAccumulator::getPeak (int32_t channel) const noexcept
{
    const auto* c = getChannel (channel);
    return c != nullptr ? c->peak.data() : nullptr;
}
