/*
 * Keeps, per channel, a ring holding the newest samples, both the window and a reserve of older
 * ones, and lets a window named earlier be found again. configure sizes the rings. Each push
 * writes into the ring in at most two pieces around its end, advancing writePosition and the
 * running count pushed; a null push writes one window of zeros and marks the channel silent.
 * takeWindow records pushed as the id, and readWindow turns that id back into spans while no more
 * than the reserve has been pushed since. skipSamples and copySamples let another pool's samples
 * count as pushed here.
 */
#include "dsp/PluginWindowPool.h"

#include "dsp/PluginPeak.h"
#include "dsp/PluginPrefault.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <type_traits>

// Setting pushed back to 0 makes every id taken earlier read as gone: since = pushed - id turns
// negative in readWindow.
void PluginWindowPool::Entry::reset()
{
    std::fill (window.begin(), window.end(), 0.0f);
    writePosition = 0;
    pushed = 0;
    silent = true;
}

void PluginWindowPool::configure (int32_t newSize, int32_t newHop, int32_t channelCount, int32_t newReserve)
{
    newSize = std::max (0, newSize);
    channelCount = std::max (0, channelCount);
    // Keeps size + reserve at most 2^30, so the ring size and the int32 casts of it hold. With a
    // size of 0 there is no ring, so the reserve is dropped.
    newReserve = newSize > 0 ? std::clamp (newReserve, 0, (1 << 30) - newSize) : 0;

    // Same shape: the rings are kept and only zeroed, so this path allocates nothing.
    if (newSize == size && newHop == hop && newReserve == reserve && (int32_t) entries.size() == channelCount)
    {
        for (auto& entry : entries)
            entry.reset();
        return;
    }

    size = newSize;
    // Rounds up to a multiple of 32 floats, e.g. 1000 becomes 1024 and 1024 stays 1024.
    paddedSize = (newSize + 31) & ~31;
    if (silence.size() != (size_t) paddedSize)
        silence.allocate ((size_t) paddedSize);   // when memory is short, the owner makes its own zeros
    hop = newHop;
    reserve = newReserve;
    entries.clear();
    entries.resize ((size_t) channelCount);

    for (auto& entry : entries)
    {
        entry.size = size;
        entry.paddedSize = paddedSize;
        entry.hop = hop;
        // Ring size is size + reserve; the window is its newest size samples.
        entry.window.assign ((size_t) size + (size_t) reserve, 0.0f);
        entry.reset();
    }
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

template <typename Sample, bool withPeak>
float PluginWindowPool::push (int32_t channel, const Sample* data, int32_t count) noexcept
{
    // Only the float copy can take the peak in the same pass.
    static_assert (! withPeak || std::is_same_v<Sample, float>);
    const auto peakOf = [] (const Sample* from, int32_t n) noexcept
    {
        if constexpr (withPeak)
            return pluginPeakOf (from, n);
        juce::ignoreUnused (from, n);
        return 0.0f;
    };

    jassert (juce::isPositiveAndBelow (channel, (int32_t) entries.size()));
    // Release builds still hand back the peak for a bad channel, writing nothing.
    if (channel < 0 || channel >= (int32_t) entries.size())
        return peakOf (data, count);

    auto& entry = entries[(size_t) channel];
    auto* ring = entry.window.data();
    const auto ringSize = (int32_t) entry.window.size();
    if (ringSize == 0)
        return peakOf (data, count);

    // A switched-off sidechain pushes nothing but zeros: the window becomes silent at once, as a
    // whole window of zeros pushed (the older windows still waiting in the reserve keep their
    // samples), and a silent window stays as it is.
    if (data == nullptr)
    {
        if (entry.silent)
            return 0.0f;

        // Example: ring 1536 (size 1024, reserve 512), writePosition 1000: 536 zeros go to the
        // end, 488 to the start, and writePosition becomes 2024 % 1536 = 488.
        const auto n = std::max (1, entry.size);
        const auto first = std::min (n, ringSize - entry.writePosition);
        std::fill (ring + entry.writePosition, ring + entry.writePosition + first, 0.0f);
        std::fill (ring, ring + (n - first), 0.0f);
        // Summed in 64 bits so the addition cannot overflow before the modulo.
        entry.writePosition = (int32_t) (((int64_t) entry.writePosition + n) % ringSize);
        entry.pushed += n;
        entry.silent = true;
        return 0.0f;
    }

    if (count <= 0)
        return 0.0f;

    // Any real samples end the known silence, even zeros.
    entry.silent = false;
    entry.pushed += count;

    // Copied straight into the ring, the peak taken on the way where asked for.
    const auto put = [] (const Sample* from, int32_t n, float* to) noexcept
    {
        if constexpr (withPeak)
            return pluginCopyWithPeak (from, to, n);
        convert (from, (size_t) n, to);
        return 0.0f;
    };

    // Only the last ringSize samples survive; they fill the ring from index 0, so the next write
    // goes to 0 again. The peak still covers the skipped head.
    if (count >= ringSize)
    {
        const auto skipped = peakOf (data, count - ringSize);
        const auto kept = put (data + (count - ringSize), ringSize, ring);
        entry.writePosition = 0;
        return std::max (skipped, kept);
    }

    // The new samples replace the oldest ones, in at most two pieces around the ring's end.
    const auto start = entry.writePosition;
    const auto first = std::min (count, ringSize - start);
    const auto peak = put (data, first, ring + start);
    const auto wrapped = first < count ? put (data + first, count - first, ring) : 0.0f;
    entry.writePosition = (int32_t) (((int64_t) start + count) % ringSize);
    return std::max (peak, wrapped);
}

void PluginWindowPool::pushSamples (int32_t channel, const double* data, int32_t count) noexcept
{
    push (channel, data, count);
}

void PluginWindowPool::pushSamples (int32_t channel, const float* data, int32_t count) noexcept
{
    push (channel, data, count);
}

float PluginWindowPool::pushSamplesWithPeak (int32_t channel, const float* data, int32_t count) noexcept
{
    return push<float, true> (channel, data, count);
}

// Moves pushed and writePosition exactly as push would, so this pool stays in step with one that
// got the real samples. The skipped places are no longer known to be zero, hence silent is
// cleared.
void PluginWindowPool::skipSamples (int32_t channel, int32_t count) noexcept
{
    jassert (juce::isPositiveAndBelow (channel, (int32_t) entries.size()));
    if (channel < 0 || channel >= (int32_t) entries.size() || count <= 0)
        return;

    auto& entry = entries[(size_t) channel];
    const auto ringSize = (int64_t) entry.window.size();
    if (ringSize == 0)
        return;

    entry.silent = false;
    entry.pushed += count;
    entry.writePosition = count >= ringSize ? 0 : (int32_t) (((int64_t) entry.writePosition + count) % ringSize);
}

bool PluginWindowPool::copySamples (int32_t channel, const PluginWindowPool& from, int64_t first, int64_t end) noexcept
{
    if (channel < 0 || channel >= (int32_t) entries.size() || channel >= (int32_t) from.entries.size())
        return false;

    auto& to = entries[(size_t) channel];
    const auto& source = from.entries[(size_t) channel];
    const auto toSize = (int64_t) to.window.size();
    const auto sourceSize = (int64_t) source.window.size();
    // An empty range succeeds before any ring is checked.
    if (first >= end)
        return true;
    // A position p is held by a ring only when pushed - ringSize <= p < pushed.
    if (toSize == 0 || sourceSize == 0 || end > to.pushed || end > source.pushed || first < to.pushed - toSize
        || first < source.pushed - sourceSize)
        return false;

    // A position's place in a ring counts back from where the next sample goes.
    const auto placeOf = [] (const Entry& entry, int64_t position)
    {
        const auto ringSize = (int64_t) entry.window.size();
        // Example: ring 8, writePosition 3, pushed 20, position 18 gives (3 - 2 + 8) % 8 = 1. The
        // oldest held position, pushed - ringSize, lands on writePosition.
        return (int64_t) ((entry.writePosition - (entry.pushed - position) % ringSize + ringSize) % ringSize);
    };

    for (auto position = first; position < end;)
    {
        const auto at = placeOf (to, position);
        const auto readAt = placeOf (source, position);
        // Stops at whichever ring's end comes first, so each copy is one contiguous run.
        const auto n = std::min ({ end - position, toSize - at, sourceSize - readAt });
        std::copy (source.window.data() + readAt, source.window.data() + readAt + n, to.window.data() + at);
        position += n;
    }
    return true;
}

PluginWindowPool::WindowId PluginWindowPool::takeWindow (int32_t channel) const noexcept
{
    jassert (juce::isPositiveAndBelow (channel, (int32_t) entries.size()));
    if (channel < 0 || channel >= (int32_t) entries.size() || size <= 0)
        return NO_WINDOW;
    const auto& entry = entries[(size_t) channel];
    return entry.silent ? SILENT_WINDOW : entry.pushed;
}

bool PluginWindowPool::readWindow (int32_t channel, WindowId id, const float*& older, int32_t& olderCount,
                                   const float*& newer) const noexcept
{
    jassert (juce::isPositiveAndBelow (channel, (int32_t) entries.size()));
    // A negative id covers both NO_WINDOW and SILENT_WINDOW.
    if (id < 0 || channel < 0 || channel >= (int32_t) entries.size())
        return false;

    const auto& entry = entries[(size_t) channel];
    const auto ringSize = (int64_t) entry.window.size();
    const auto n = (int64_t) entry.size;
    const auto since = entry.pushed - id;

    // Pushed since the take: the window's oldest sample is overwritten once the reserve is used up.
    if (n <= 0 || since < 0 || since > ringSize - n)
        return false;

    // Example: ring 1536, size 1024, writePosition 100, since 200: the window ended at 1436 and
    // starts at (100 - 200 - 1024 + 3072) % 1536 = 412.
    const auto start = ((int64_t) entry.writePosition - since - n + 2 * ringSize) % ringSize;
    older = entry.window.data() + start;
    // In that example all 1024 samples lie at older. A window that wraps gives fewer here, and the
    // rest starts at index 0.
    olderCount = (int32_t) std::min (n, ringSize - start);
    newer = entry.window.data();
    return true;
}

const PluginWindowPool::Entry* PluginWindowPool::getEntry (int32_t channel) const noexcept
{
    // Null for a channel out of range, with no assertion.
    return channel >= 0 && channel < (int32_t) entries.size() ? &entries[(size_t) channel] : nullptr;
}
