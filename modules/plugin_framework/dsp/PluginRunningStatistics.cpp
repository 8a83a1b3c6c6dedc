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
    return std::clamp (samples.capacity() - (int) freeSlots, 0, samples.size());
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
        if (channel.samples.capacity() == n)
            continue;

        // Only samples inside the window were ever added to windowSum; after a partial resum
        // the ring may hold older ones that must not be subtracted.
        const auto fill = channel.samples.size();
        const auto window = channel.windowLength();
        const auto keptWindow = std::min (window, n);

        for (int i = fill - window; i < fill - keptWindow; ++i)
            if (const auto sample = channel.samples.fromOldest (i); std::isfinite (sample))
                channel.windowSum -= sample;

        channel.samples.setCapacity (n);
        channel.freeSlots = std::max (0, n - keptWindow);
    }
}

void PluginRunningStatistics::resum (int n)
{
    for (auto& channel : channels)
    {
        const auto fill = channel.samples.size();
        const auto e = std::min (fill, std::max (0, n));
        channel.freeSlots = std::max (0, (int) windowSize - e);

        double sum = 0;

        for (int i = fill - e; i < fill; ++i)
            if (const auto sample = channel.samples.fromOldest (i); std::isfinite (sample))
                sum += sample;

        channel.windowSum = sum;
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
        if (channel.samples.size() > 0 && std::isfinite (channel.samples.oldest()))
            channel.windowSum -= channel.samples.oldest();
    }
    else
    {
        --channel.freeSlots;
    }

    if (std::isfinite (value))
    {
        channel.windowSum = value + channel.windowSum;
        channel.totalSum = value + channel.totalSum;
    }

    channel.count += 1;
    channel.samples.append (value);
}

void PluginRunningStatistics::pushUnchecked (double value, int channelIndex) noexcept
{
    auto& channel = channels[(size_t) channelIndex];

    if (channel.freeSlots <= 0)
    {
        if (channel.samples.size() > 0)   // see push
            channel.windowSum -= channel.samples.oldest();
    }
    else
    {
        --channel.freeSlots;
    }

    channel.windowSum = value + channel.windowSum;
    channel.totalSum = value + channel.totalSum;
    channel.count += 1;
    channel.samples.append (value);
}

void PluginRunningStatistics::pushSquaresUnchecked (const double* values, size_t stride, size_t count, int channelIndex) noexcept
{
    auto& channel = channels[(size_t) channelIndex];
    size_t i = 0;

    // While the window still widens, or the ring is not yet full, one push at a time.
    for (; i < count && (channel.freeSlots > 0 || ! channel.samples.isFull()); ++i)
        pushUnchecked (values[i * stride] * values[i * stride], channelIndex);

    if (i == count || channel.samples.capacity() == 0)
        return;

    // Steady state: every push drops the oldest sample of a full ring.
    auto windowSum = channel.windowSum;
    auto totalSum = channel.totalSum;

    for (size_t j = i; j < count; ++j)
    {
        const auto value = values[j * stride] * values[j * stride];
        windowSum -= channel.samples.exchangeOldest (value);
        windowSum = value + windowSum;
        totalSum = value + totalSum;
    }

    channel.windowSum = windowSum;
    channel.totalSum = totalSum;
    channel.count += (double) (count - i);
}
