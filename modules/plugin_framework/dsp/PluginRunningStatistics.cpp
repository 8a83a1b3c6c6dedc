/*
 * Each channel's window sum follows its pushes by adding the new sample and subtracting the one
 * leaving the window, and countPush then zeroes it or sums it anew from the ring. freeSlots, set
 * by configure, setWindowSize and resum, counts the pushes that widen the window before each push
 * starts dropping the oldest sample. configure must come before any push, which indexes channels
 * unchecked.
 */
#include "dsp/PluginRunningStatistics.h"

#include <algorithm>
#include <cmath>

void PluginRunningStatistics::Ring::reset (int newCapacity)
{
    data.assign ((size_t) std::max (0, newCapacity), 0.0);
    head = 0;
    count = 0;
}

void PluginRunningStatistics::Ring::setCapacity (int newCapacity)
{
    newCapacity = std::max (0, newCapacity);
    // Copies the newest kept samples out in order and restarts at head 0: 5 samples into capacity
    // 3 keeps samples 2 to 4 counted from the oldest.
    const auto kept = std::min (count, newCapacity);
    std::vector<double> newData ((size_t) newCapacity, 0.0);

    for (int i = 0; i < kept; ++i)
        newData[(size_t) i] = fromOldest (count - kept + i);

    data = std::move (newData);
    head = 0;
    count = kept;
}

void PluginRunningStatistics::Ring::append (double value) noexcept
{
    const auto n = capacity();

    if (n == 0)
        return;

    if (count < n)
    {
        data[(size_t) wrap (head + count)] = value;
        ++count;
    }
    else
    {
        data[(size_t) head] = value;
        head = wrap (head + 1);
    }
}

int PluginRunningStatistics::Channel::windowLength() const noexcept
{
    // Capacity 8 with 3 free slots gives 5; the clamp keeps it within the samples held.
    return std::clamp (samples.capacity() - (int) freeSlots, 0, samples.size());
}

void PluginRunningStatistics::sumWindowExactly (Channel& channel) noexcept
{
    const auto fill = channel.samples.size();
    double sum = 0;
    int32_t nonZero = 0;

    for (int i = fill - channel.windowLength(); i < fill; ++i)
    {
        if (const auto sample = channel.samples.fromOldest (i); std::isfinite (sample))
        {
            sum += sample;
            nonZero += sample != 0.0 ? 1 : 0;
        }
    }

    channel.windowSum = sum;
    channel.nonZeroCount = nonZero;
    channel.pushesSinceExact = 0;
    channel.largestSinceExact = std::abs (sum);
}

void PluginRunningStatistics::countPush (Channel& channel) noexcept
{
    // No non-zero sample left: the true sum is 0, so any residue is discarded; with both at 0 the
    // residue test (0 < 0) fails. With capacity 1024 the interval is 16,384 pushes.
    if (channel.nonZeroCount <= 0)
    {
        channel.windowSum = 0;
        channel.largestSinceExact = 0;
    }

    if (++channel.pushesSinceExact >= exactSumInterval (channel)
        || residueCouldShow (channel.windowSum, channel.largestSinceExact))
        sumWindowExactly (channel);
    else
        channel.largestSinceExact = std::max (channel.largestSinceExact, std::abs (channel.windowSum));
}

//==============================================================================
void PluginRunningStatistics::configure (int newWindowSize, int channelCount)
{
    channels.clear();
    channels.resize ((size_t) std::max (0, channelCount));

    for (auto& channel : channels)
    {
        channel.samples.reset (newWindowSize);
        channel.freeSlots = newWindowSize;
    }

    windowSize = newWindowSize;
}

void PluginRunningStatistics::setWindowSize (int n)
{
    windowSize = n;

    for (auto& channel : channels)
    {
        // Channels already at capacity n keep their free slots and sums.
        if (channel.samples.capacity() == n)
            continue;

        // The newest min (window, n) samples stay inside the window; after a partial resum the
        // ring may hold older ones outside it.
        const auto keptWindow = std::min (channel.windowLength(), n);
        // keptWindow is taken first, as windowLength depends on the capacity. A full capacity 8
        // changed to 4 keeps 4 samples and no free slots; to 16, it keeps 8 with 8 free, so 8
        // pushes widen the window.
        channel.samples.setCapacity (n);
        channel.freeSlots = std::max (0, n - keptWindow);
        sumWindowExactly (channel);
    }
}

void PluginRunningStatistics::resum (int n)
{
    for (auto& channel : channels)
    {
        // The free slots make windowLength() return e where capacity equals windowSize; count
        // becomes n even when fewer samples are held.
        const auto e = std::min (channel.samples.size(), std::max (0, n));
        channel.freeSlots = std::max (0, (int) windowSize - e);
        sumWindowExactly (channel);
    }

    for (auto& channel : channels)
    {
        channel.totalSum = channel.windowSum;
        channel.count = n;
    }
}

void PluginRunningStatistics::push (double value, int channelIndex) noexcept
{
    auto& channel = channels[(size_t) channelIndex];

    // An empty ring (a window of 0, which callers never configure) has nothing to drop.
    if (channel.freeSlots <= 0)
    {
        // Free slots are never fewer than the ring's empty places, so at 0 the ring is full and
        // append overwrites exactly the sample subtracted here; a not-finite one was never added.
        if (const auto oldest = channel.samples.size() > 0 ? channel.samples.oldest() : 0.0; std::isfinite (oldest))
        {
            channel.windowSum -= oldest;
            channel.nonZeroCount -= oldest != 0.0 ? 1 : 0;
        }
    }
    else
    {
        // The window widens; a full ring still overwrites its oldest, which then lies outside the
        // window.
        --channel.freeSlots;
    }

    if (std::isfinite (value))
    {
        channel.windowSum = value + channel.windowSum;
        channel.totalSum = value + channel.totalSum;
        channel.nonZeroCount += value != 0.0 ? 1 : 0;
    }

    channel.count += 1;
    channel.samples.append (value);
    countPush (channel);
}

void PluginRunningStatistics::pushUnchecked (double value, int channelIndex) noexcept
{
    auto& channel = channels[(size_t) channelIndex];

    if (channel.freeSlots <= 0)
    {
        // The oldest is subtracted untested, so the sums match those of push only while the ring
        // holds finite samples.
        if (channel.samples.size() > 0)   // see push
        {
            const auto oldest = channel.samples.oldest();
            channel.windowSum -= oldest;
            channel.nonZeroCount -= oldest != 0.0 ? 1 : 0;
        }
    }
    else
    {
        --channel.freeSlots;
    }

    channel.windowSum = value + channel.windowSum;
    channel.totalSum = value + channel.totalSum;
    channel.nonZeroCount += value != 0.0 ? 1 : 0;
    channel.count += 1;
    channel.samples.append (value);
    countPush (channel);
}

void PluginRunningStatistics::pushSquaresUnchecked (const double* values, size_t stride, size_t count, int channelIndex) noexcept
{
    auto& channel = channels[(size_t) channelIndex];
    size_t i = 0;

    // While the window still widens, or the ring is not yet full, one push at a time.
    for (; i < count && (channel.freeSlots > 0 || ! channel.samples.isFull()); ++i)
        pushUnchecked (values[i * stride] * values[i * stride], channelIndex);

    // Past the first loop the ring is full and no slots are free; a ring of capacity 0 counts as
    // full but has no oldest sample to exchange.
    if (i == count || channel.samples.capacity() == 0)
        return;

    // Steady state: every push drops the oldest sample of a full ring. The window is summed anew
    // at the same pushes as one push at a time would.
    const auto interval = exactSumInterval (channel);

    while (i < count)
    {
        // pushesSinceExact stays below the interval after each push, so a run ends where the next
        // exact sum falls: an interval of 16,384 with 16,000 pushes since allows 384 samples.
        const auto untilExact = (size_t) std::max<int64_t> (0, interval - channel.pushesSinceExact);
        const auto end = std::min (count, i + untilExact);
        auto windowSum = channel.windowSum;
        auto totalSum = channel.totalSum;
        auto nonZero = channel.nonZeroCount;
        auto largest = channel.largestSinceExact;
        auto j = i;
        auto summedAnew = false;

        while (j < end)
        {
            const auto value = values[j * stride] * values[j * stride];
            const auto oldest = channel.samples.exchangeOldest (value);
            windowSum -= oldest;
            windowSum = value + windowSum;
            totalSum = value + totalSum;
            nonZero += (value != 0.0 ? 1 : 0) - (oldest != 0.0 ? 1 : 0);
            // Raising largest before the test decides as countPush does: a sum above the old
            // largest fails either test.
            largest = std::max (largest, std::abs (windowSum));
            ++j;

            // Rare: the window ran out of non-zero samples, or the sum fell far below its largest.
            if (nonZero <= 0 || residueCouldShow (windowSum, largest))
            {
                if (nonZero > 0)
                {
                    // The breaking sample is counted, and the exact sum follows below.
                    summedAnew = true;
                    break;
                }

                // As in countPush, a window without non-zero samples sums to exactly 0, and the
                // run goes on.
                windowSum = 0;
                largest = 0;
            }
        }

        channel.windowSum = windowSum;
        channel.totalSum = totalSum;
        channel.nonZeroCount = nonZero;
        channel.largestSinceExact = largest;
        channel.count += (double) (j - i);
        channel.pushesSinceExact += (int64_t) (j - i);
        i = j;

        if (summedAnew || channel.pushesSinceExact >= interval)
            sumWindowExactly (channel);
    }
}
