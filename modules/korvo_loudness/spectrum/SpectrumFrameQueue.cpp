/*
 * A fixed ring queue of stamped windows. Entries are written at (head + count) modulo CAPACITY and
 * taken from head, and each release passes the row, channel and window to
 * LoudnessHistory::processQueuedFrame. The clock supplies stamps; push moves it forward,
 * holdClockTo pulls it back, and releaseAll resets it.
 */
#include "spectrum/SpectrumFrameQueue.h"

#include "spectrum/LoudnessHistory.h"

SpectrumFrameQueue::SpectrumFrameQueue (LoudnessHistory& owner)
    : history (owner), ring ((size_t) CAPACITY)
{
}

void SpectrumFrameQueue::popFront() noexcept
{
    head = (head + 1) % CAPACITY;
    --count;
}

void SpectrumFrameQueue::push (double time, Item item, bool processWhenFull) noexcept
{
    if (count >= CAPACITY)
    {
        // Only a discard counts as dropped; when the full queue is processed, nothing is lost.
        if (! processWhenFull)
            history.countDropped (count);
        releaseAll (time, processWhenFull);
    }

    // With spacing 512 and clock 1000, a push at 1400 is stamped 1000 and a push at 1600 is
    // stamped 1600.
    if (time > clock + spacing)
        clock = time;

    ring[(size_t) ((head + count) % CAPACITY)] = { clock, item.channel, item.window, item.row };
    ++count;
}

void SpectrumFrameQueue::holdClockTo (double time) noexcept
{
    if (! (clock > time))
        return;

    clock = time;
    // The walk goes from newest to oldest and stops at the first stamp not after time, since
    // stamps grow along the queue.
    for (auto i = count - 1; i >= 0; --i)
    {
        auto& entry = ring[(size_t) ((head + i) % CAPACITY)];
        if (! (entry.time > time))
            break;
        entry.time = time;
    }
}

void SpectrumFrameQueue::releaseUntil (double now) noexcept
{
    while (count > 0 && now >= ring[(size_t) head].time)
    {
        // The entry is copied before popFront frees its slot.
        const auto entry = ring[(size_t) head];
        popFront();
        history.processQueuedFrame (entry.row, entry.channel, entry.window);
    }
}

bool SpectrumFrameQueue::releaseOldest (double now) noexcept
{
    return count > 0 && now >= ring[(size_t) head].time && processOldest();
}

bool SpectrumFrameQueue::processOldest() noexcept
{
    if (count <= 0)
        return false;
    const auto entry = ring[(size_t) head];
    popFront();
    history.processQueuedFrame (entry.row, entry.channel, entry.window);
    return true;
}

void SpectrumFrameQueue::releaseAll (double time, bool process) noexcept
{
    while (process && count > 0)
    {
        const auto entry = ring[(size_t) head];
        popFront();
        history.processQueuedFrame (entry.row, entry.channel, entry.window);
    }

    // head and count are reset even when nothing was processed, which discards every entry.
    head = 0;
    count = 0;
    clock = time;
}

void SpectrumFrameQueue::discardPending() noexcept
{
    releaseAll (clock, false);
}
