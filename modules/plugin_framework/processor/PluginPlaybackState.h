#pragma once

#include <atomic>
#include <cstdint>

/** The transport state as the processor last saw it: 0 not yet known, 1 stopped, 2 playing,
    3 playing offline (file rendering or offline host processing). Any thread. */
class PluginPlaybackState
{
public:
    enum : int32_t
    {
        PLAYBACK_UNKNOWN = 0,
        PLAYBACK_STOPPED = 1,
        PLAYBACK_PLAYING = 2,
        PLAYBACK_OFFLINE = 3
    };

    virtual ~PluginPlaybackState() = default;

    virtual int32_t getState() const { return state.load(); }
    /** Stores the state; a real change reaches playbackStateTransition with the value the
        exchange replaced. */
    virtual void setState (int32_t newState)
    {
        const auto oldState = state.exchange (newState);
        if (oldState != newState)
            playbackStateTransition (oldState, newState);
    }
    virtual bool isPlaying() const { const auto s = getState(); return s == PLAYBACK_PLAYING || s == PLAYBACK_OFFLINE; }
    virtual bool isOfflinePlayback() const { return getState() == PLAYBACK_OFFLINE; }

protected:
    /** Called after a change, on the thread that made it. */
    virtual void playbackStateTransition (int32_t /*oldState*/, int32_t /*newState*/) {}

private:
    std::atomic<int32_t> state { PLAYBACK_UNKNOWN };
};
