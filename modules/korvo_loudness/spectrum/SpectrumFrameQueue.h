#pragma once

#include "dsp/PluginPrefault.h"
#include "spectrum/SpectrumRow.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class LoudnessHistory;

/** The bounded queue (16384 entries, preallocated) that carries windows (as their ids in the row's
    window pool) with presentation times from the audio thread to the render thread. Times are in
    samples of the engine clock.

    push never allocates. An entry leaves the queue processed (transformed and added to the
    history) or discarded (its window needs no giving back). The owner serialises every call. */
class SpectrumFrameQueue
{
public:
    static constexpr int32_t CAPACITY = 16384;

    /** What is queued: the window of one channel of one row (see PluginWindowPool::WindowId;
        negative for no window or a silent one). */
    struct Item
    {
        int32_t channel = 0;
        int64_t window = -1;
        SpectrumRow row = SpectrumRow::SOURCE;
    };

    struct QueuedFrame
    {
        double time = 0.0;
        int32_t channel = 0;
        int64_t window = -1;
        SpectrumRow row = SpectrumRow::SOURCE;
    };

    explicit SpectrumFrameQueue (LoudnessHistory& history);

    /** Queues item with a stamp: time, or the stamp of the previous burst when time lies less than
        one spacing after it. A full queue is emptied first, processed when processWhenFull,
        otherwise discarded. */
    void push (double time, Item item, bool processWhenFull) noexcept;
    /** Processes every frame whose stamp is at or before now, oldest first. */
    void releaseUntil (double now) noexcept;
    /** Processes the oldest frame when its stamp is at or before now; false when none is due. */
    bool releaseOldest (double now) noexcept;
    /** Processes the oldest frame, due or not; false when the queue is empty. */
    bool processOldest() noexcept;
    /** The owner has processed the oldest entry itself: it leaves the queue. The queue must not
        be empty. */
    void removeOldest() noexcept
    {
        if (count > 0)
            popFront();
    }
    /** Processes (or discards) every queued entry, then sets the clock to time. */
    void releaseAll (double time, bool process) noexcept;
    /** Discards every queued entry; the clock stays. */
    void discardPending() noexcept;

    void setSpacing (double samples) noexcept { spacing = samples; }
    /** Moves the stamp of the next push one spacing on: frames of one host call lie a block apart. */
    void advanceClock() noexcept { clock += spacing; }
    /** At the start of a host call, with that call's time: the clock, and every stamp still
        waiting, are held back to time, so that a call's frames are presented from its own time
        on. Late calls delivered in a burst, a host running faster than real time or a clock set
        back would otherwise leave the clock ahead of time for good, and every frame waiting
        longer than its samples are kept. Stamps only ever grow along the queue, so this touches
        no more entries than lie after time. */
    void holdClockTo (double time) noexcept;
    double getSpacing() const noexcept { return spacing; }
    double getClock() const noexcept { return clock; }
    int32_t getPendingCount() const noexcept { return count; }
    /** The oldest queued entry; only valid while getPendingCount() > 0. */
    const QueuedFrame& front() const noexcept { return ring[(size_t) head]; }

private:
    void popFront() noexcept;

    LoudnessHistory& history;
    double clock = 0.0;
    double spacing = 0.0;
    /** Backed and kept out of child processes: the audio thread writes it. */
    std::vector<QueuedFrame, PluginAudioThreadAllocator<QueuedFrame>> ring;
    int32_t head = 0;
    int32_t count = 0;
};
