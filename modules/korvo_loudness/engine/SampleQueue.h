#pragma once

#include "dsp/PluginPrefault.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

/** The audio thread's allocator (zeroed pages, backed and kept out of child processes), leaving
    elements uninitialised where a vector would value-initialise them (resize): the queue writes
    every sample it appends before anything reads it (or reads it as zeros, see appendCountOnly),
    so zeroing storage again would only cost time. */
template <typename T>
struct SampleQueueAllocator : PluginAudioThreadAllocator<T>
{
    template <typename U>
    struct rebind
    {
        using other = SampleQueueAllocator<U>;
    };

    SampleQueueAllocator() = default;
    template <typename U>
    SampleQueueAllocator (const SampleQueueAllocator<U>&) noexcept {}

    template <typename U>
    void construct (U* p) noexcept (std::is_nothrow_default_constructible_v<U>)
    {
        ::new ((void*) p) U;
    }

    template <typename U, typename... Args>
    void construct (U* p, Args&&... args)
    {
        ::new ((void*) p) U (std::forward<Args> (args)...);
    }
};

/** A per-channel FIFO of samples with the host timeline positions they came from. The block
    step appends each host block and consumes analysis blocks of `hop` samples; a count of 0
    passed to an operation means `hop`.

    Between resizes nothing allocates as long as the samples waiting plus an append stay within
    the capacity given to resize. Consumed samples are dropped lazily: the waiting ones move to
    the front only before an append that would not fit (or not at all when none wait), so with
    spare capacity a few times what waits they move rarely, not per block. */
template <typename SampleType>
class SampleQueue
{
public:
    struct Segment
    {
        int64_t position = -1;   // host position of the first unconsumed sample; -1 unknown
        int32_t count = 0;
    };

    struct Channel
    {
        // The storage, all of it in use as room: samples [readOffset, end) wait.
        std::vector<SampleType, SampleQueueAllocator<SampleType>> samples;
        uint32_t readOffset = 0;
        uint32_t end = 0;
        std::vector<Segment, PluginAudioThreadAllocator<Segment>> segments;
        uint32_t segmentIndex = 0;
        int64_t expectedPosition = 0;
        SampleType appendedTotal = 0;
        // Where the samples counted by appendCountOnly begin: nothing was written from here to
        // `end`. Always a tail, as a written append zero-fills it first.
        uint32_t writtenEnd = 0;
        // Consumed samples still stored, just before readOffset (see consume's keep).
        uint32_t kept = 0;
    };

    /** Replaces every channel by an empty one and reserves `capacity` samples per channel
        (capacity 0 or below means `hop`) and room for segments (at least 16; when it runs
        out, new samples join the last segment). Allocates. */
    void resize (int channels, int hop, int capacity);
    /** Empties every channel (samples, segments, position and count) and keeps the storage. */
    void clear() noexcept;

    /** Appends `count` samples times `gain` (zeros when `samples` is null) as a segment starting
        at host position `position` (-1 unknown). */
    void append (int channel, const SampleType* samples, int count, SampleType gain, int64_t position) noexcept;
    /** Appends `count` samples left for the caller to fill (unknown position) and returns them. */
    SampleType* appendForWriting (int channel, int count) noexcept;
    /** Counts `count` samples at `position` (segments, positions) without storing them, for a
        channel whose samples nothing reads: costs no pass over them. Should they be read after
        all (see getReadPointer), or be followed by a written append, they read as zeros. */
    void appendCountOnly (int channel, int count, int64_t position) noexcept;
    /** Records `count` new samples at `position`; joins the last segment when continuous. */
    void addSegment (int channel, int64_t position, int count) noexcept;
    /** Drops `count` samples from the front. With keep, they stay stored after the ones kept
        before them, for getKeptPointer and release; without, whatever was kept is dropped too. */
    void consume (int channel, int count, bool keep = false) noexcept;
    /** Lets go of the `count` oldest kept samples. */
    void release (int channel, int count) noexcept;
    /** True when the next `count` samples do not continue the block consumed before them. */
    bool startsNewSegment (int channel, int count) noexcept;

    int getNumChannels() const noexcept { return (int) channels.size(); }
    int getHop() const noexcept { return hop; }
    /** Samples waiting in a channel; 0 for a channel that does not exist. */
    int getNumWaiting (int channel) const noexcept
    {
        if (channel < 0 || channel >= (int) channels.size())
            return 0;

        const auto& c = channels[(size_t) channel];
        return (int) (c.end - c.readOffset);
    }

    /** Consumed samples a channel keeps (consume with keep); 0 for a channel that does not exist. */
    int getNumKept (int channel) const noexcept
    {
        return channel >= 0 && channel < (int) channels.size() ? (int) channels[(size_t) channel].kept : 0;
    }

    /** The oldest sample a channel keeps. */
    const SampleType* getKeptPointer (int channel) const noexcept
    {
        const auto& c = channels[(size_t) channel];
        return c.samples.data() + (c.readOffset - c.kept);
    }

    /** The first waiting sample of a channel. Samples counted by appendCountOnly that still
        wait are zero-filled here first, so uninitialised storage is never read. */
    const SampleType* getReadPointer (int channel) noexcept
    {
        auto& c = channels[(size_t) channel];
        if (c.writtenEnd < c.end)
            zeroUnwritten (c);
        return c.samples.data() + c.readOffset;
    }
    const Channel& getChannel (int channel) const noexcept { return channels[(size_t) channel]; }

private:
    int countOrHop (int count) const noexcept { return count == 0 ? hop : count; }
    void makeRoomFor (Channel& channel, size_t count) noexcept;
    static void compact (Channel& channel) noexcept;
    static void zeroUnwritten (Channel& channel) noexcept;
    SampleType* grow (int channel, int count, int64_t position) noexcept;

    std::vector<Channel> channels;
    int hop = 0;
};
