/*
 * Tracks, per channel, the extreme of the last windowLength pushes with a queue whose values fall
 * from front to back (rise, for a minimum), each entry carrying its push count. A push removes the
 * entries it outdoes from the back, appends itself and drops from the front what has aged out, so
 * the front is the window's extreme and the back the newest value.
 */
#include "dsp/PluginRunningExtremum.h"

#include <algorithm>

void PluginRunningExtremum::configure (uint32_t window, int channelCount, bool maximum)
{
    // Set before resetChannel, whose empty value depends on it.
    tracksMaximum = maximum;
    windowLength = window;
    channels.clear();
    channels.resize ((size_t) std::max (channelCount, 0));

    for (auto& channel : channels)
    {
        channel.ring.set_capacity (window);
        resetChannel (channel);
    }
}

void PluginRunningExtremum::configureMax (uint32_t window, int channelCount) { configure (window, channelCount, true); }
void PluginRunningExtremum::configureMin (uint32_t window, int channelCount) { configure (window, channelCount, false); }

void PluginRunningExtremum::resetChannel (Channel& channel) noexcept
{
    channel.ring.clear();
    channel.counter = 0;
    channel.base = 0;
    channel.extreme = emptyValue();
}

void PluginRunningExtremum::setWindowLength (uint32_t length)
{
    if (length == windowLength)
        return;

    for (auto& channel : channels)
    {
        // Entries of age (counter minus index) length or more lie outside the shorter window; the
        // rest have distinct indices, at most length of them, so the smaller capacity cuts none.
        // Lengthening brings back nothing already dropped.
        if (length < windowLength)
            while (! channel.ring.empty() && channel.counter - channel.ring.front().index >= length)
                channel.ring.pop_front();

        // boost keeps the oldest entries when the new capacity is smaller.
        channel.ring.set_capacity (length);
    }

    windowLength = length;
}

void PluginRunningExtremum::reset()
{
    for (auto& channel : channels)
        resetChannel (channel);
}

void PluginRunningExtremum::resetWithWindow (uint32_t length)
{
    reset();
    windowLength = length;

    // A ring smaller than the window would overwrite the window's extreme while it is still
    // inside the window; the rings are empty here, so matching them costs nothing in content.
    for (auto& channel : channels)
        if (channel.ring.capacity() != length)
            channel.ring.set_capacity (length);
}

void PluginRunningExtremum::dropExpired (Channel& channel) noexcept
{
    while (! channel.ring.empty())
    {
        const auto& oldest = channel.ring.front();
        // Unsigned subtraction keeps the age right after counter wraps. With window 3 and counter
        // 4, the entry of push 1 has age 3 and goes.
        if (oldest.index >= channel.base && channel.counter - oldest.index < windowLength)
            break;
        channel.ring.pop_front();
    }
}

void PluginRunningExtremum::pushMax (float value, int channelIndex) noexcept
{
    if (! isValid (channelIndex))
        return;

    auto& channel = channels[(size_t) channelIndex];
    channel.counter += 1;
    channel.extreme = std::max (channel.extreme, value);

    // Equal values go too. Pushing 5, 2, 4 leaves 5 and 4. A NaN fails every comparison: it
    // empties the queue and is the window extreme until the next push, while std::max keeps the
    // all-time extreme as it was.
    while (! channel.ring.empty() && ! (channel.ring.back().value > value))
        channel.ring.pop_back();

    // When capacity equals windowLength, a full ring overwrites its front here, the entry
    // dropExpired would drop anyway.
    channel.ring.push_back ({ value, channel.counter });
    dropExpired (channel);
}

void PluginRunningExtremum::pushMin (float value, int channelIndex) noexcept
{
    if (! isValid (channelIndex))
        return;

    auto& channel = channels[(size_t) channelIndex];
    channel.counter += 1;
    channel.extreme = std::min (channel.extreme, value);

    while (! channel.ring.empty() && ! (channel.ring.back().value < value))
        channel.ring.pop_back();

    channel.ring.push_back ({ value, channel.counter });
    dropExpired (channel);
}

float PluginRunningExtremum::getWindowExtreme (int channel) const noexcept
{
    if (! isValid (channel) || channels[(size_t) channel].ring.empty())
        return emptyValue();
    return channels[(size_t) channel].ring.front().value;
}

float PluginRunningExtremum::getNewest (int channel) const noexcept
{
    if (! isValid (channel) || channels[(size_t) channel].ring.empty())
        return emptyValue();
    return channels[(size_t) channel].ring.back().value;
}

float PluginRunningExtremum::getAllTimeExtreme (int channel) const noexcept
{
    return isValid (channel) ? channels[(size_t) channel].extreme : emptyValue();
}
