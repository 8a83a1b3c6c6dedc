#pragma once

#include "dsp/PluginPrefault.h"

#include <boost/circular_buffer.hpp>

#include <cstdint>
#include <limits>
#include <vector>

/** Sliding-window maximum (or minimum) per channel over the last windowLength pushes, kept as a
    monotonic queue: the oldest retained entry is the extreme of the window, the newest is the
    latest value. Pushing never allocates; configuring and setting the window do. Not
    thread-safe: the owner guards it. */
class PluginRunningExtremum
{
public:
    struct Entry
    {
        float value = 0.0f;
        uint32_t index = 0;
    };

    PluginRunningExtremum() = default;

    /** Fresh, reset channels tracking the maximum over the last `window` pushes. */
    void configureMax (uint32_t window, int channels);
    /** Fresh, reset channels tracking the minimum over the last `window` pushes. */
    void configureMin (uint32_t window, int channels);

    /** Shortening drops the entries that have left the new window; the rings then take the new
        length as their capacity. */
    void setWindowLength (uint32_t length);
    /** Empties every channel; the all-time extreme restarts at -inf (maximum) or +inf (minimum). */
    void reset();
    /** reset with a new window length. */
    void resetWithWindow (uint32_t length);

    /** Audio thread: never allocates. */
    void pushMax (float value, int channel) noexcept;
    void pushMin (float value, int channel) noexcept;

    int getNumChannels() const noexcept { return (int) channels.size(); }
    uint32_t getWindowLength() const noexcept { return windowLength; }
    bool isMaximum() const noexcept { return tracksMaximum; }

    /** The extreme of the window (oldest retained entry); the empty value when the channel holds none. */
    float getWindowExtreme (int channel) const noexcept;
    /** The latest pushed value still retained; the empty value when the channel holds none. */
    float getNewest (int channel) const noexcept;
    /** The extreme of every push since the last reset. */
    float getAllTimeExtreme (int channel) const noexcept;

    /** -inf for a maximum tracker, +inf for a minimum tracker. */
    float emptyValue() const noexcept
    {
        return tracksMaximum ? -std::numeric_limits<float>::infinity()
                             : std::numeric_limits<float>::infinity();
    }

private:
    struct Channel
    {
        /** Backed and kept out of child processes where it is allocated: the pushes of the audio
            thread never touch a page for the first time. */
        boost::circular_buffer<Entry, PluginAudioThreadAllocator<Entry>> ring;
        uint32_t counter = 0;
        uint32_t base = 0;
        float extreme = 0.0f;
    };

    void configure (uint32_t window, int channelCount, bool maximum);
    void resetChannel (Channel& channel) noexcept;
    void dropExpired (Channel& channel) noexcept;
    bool isValid (int channel) const noexcept { return channel >= 0 && channel < (int) channels.size(); }

    std::vector<Channel> channels;
    uint32_t windowLength = 0;
    bool tracksMaximum = true;
};
