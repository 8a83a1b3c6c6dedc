/*
 * Buffers samples per channel between the blocks a caller appends and the reads it consumes. A
 * segment list records the stream position at which each stored run starts. Each channel keeps one
 * array with a read offset, an end, a written end and a kept count. Samples past the written end
 * were only counted, and consumed samples left in place stay before the read offset. Appends zero
 * any counted-only gap and compact before allocating. consume advances the offset and the segments
 * together, and startsNewSegment checks the head segment against the previous read's expectation.
 */
#include "engine/SampleQueue.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

template <typename SampleType>
void SampleQueue<SampleType>::resize (int channelCount, int newHop, int capacity)
{
    hop = newHop;
    channels.clear();
    channels.resize ((size_t) std::max (channelCount, 0));

    // With capacity 0 or less the hop sizes the storage. Segments get one slot per 16 samples,
    // clamped to 16..4096, so 48000 gives 3000 and 128 gives 16.
    const auto reserved = capacity > 0 ? capacity : std::max (newHop, 0);

    // Backed now (see SampleQueueAllocator), so that the audio thread never takes a page fault
    // filling them the first time.
    for (auto& channel : channels)
    {
        channel.samples.resize ((size_t) reserved);
        channel.segments.reserve ((size_t) std::clamp (reserved / 16, 16, 4096));
    }
}

template <typename SampleType>
void SampleQueue<SampleType>::clear() noexcept
{
    // Resets counters only: the channel count and the sized sample storage stay.
    for (auto& channel : channels)
    {
        channel.readOffset = 0;
        channel.end = 0;
        channel.segments.clear();
        channel.segmentIndex = 0;
        channel.expectedPosition = 0;
        channel.appendedTotal = 0;
        channel.writtenEnd = 0;
        channel.kept = 0;
    }
}

template <typename SampleType>
void SampleQueue<SampleType>::zeroUnwritten (Channel& channel) noexcept
{
    if (channel.writtenEnd >= channel.end)
        return;

    auto* data = channel.samples.data();
    // After a count-only append of 64 at end 100, samples 100..164 read as zeros. Samples already
    // consumed, below readOffset, are skipped.
    std::fill (data + std::max (channel.writtenEnd, channel.readOffset), data + channel.end, SampleType (0));
    channel.writtenEnd = channel.end;
}

template <typename SampleType>
void SampleQueue<SampleType>::compact (Channel& channel) noexcept
{
    // Only written samples move: a counted-only tail has nothing worth copying. Kept samples
    // move with the waiting ones.
    const auto first = channel.readOffset - channel.kept;
    const auto written = std::max (channel.writtenEnd, channel.readOffset);
    const auto begin = channel.samples.begin();
    std::copy (begin + first, begin + written, begin);
    channel.end -= first;
    channel.writtenEnd = written - first;
    channel.readOffset = channel.kept;
}

template <typename SampleType>
void SampleQueue<SampleType>::makeRoomFor (Channel& channel, size_t count) noexcept
{
    if (channel.end + count <= channel.samples.size())
        return;

    // Move the waiting samples to the front rather than grow the storage.
    if (channel.readOffset > channel.kept)
        compact (channel);

    // Only a block larger than the queue was sized for gets here: it allocates.
    if (channel.end + count > channel.samples.size())
        channel.samples.resize (channel.end + count);
}

template <typename SampleType>
void SampleQueue<SampleType>::addSegment (int channelIndex, int64_t position, int count) noexcept
{
    auto& channel = channels[(size_t) channelIndex];
    auto& segments = channel.segments;

    // Once all segments are consumed, the list restarts rather than grow past its reserved slots.
    if (channel.segmentIndex >= segments.size())
    {
        segments.clear();
        channel.segmentIndex = 0;
    }

    if (! segments.empty())
    {
        auto& last = segments.back();
        // Unknown positions end at -1, so consecutive unknown blocks merge. {1000, 256} followed
        // by a block at 1256 becomes {1000, 512}, while a block at 2000 opens a new segment.
        const auto end = last.position < 0 ? int64_t (-1) : last.position + last.count;

        if (end == position)
        {
            last.count += count;
            return;
        }
    }

    // Out of reserved room (many short, discontinuous blocks): the samples join the last
    // segment instead of allocating on the audio thread; at worst a jump goes unnoticed.
    if (! segments.empty() && segments.size() == segments.capacity())
    {
        segments.back().count += count;
        return;
    }

    segments.push_back ({ position, count });
}

template <typename SampleType>
SampleType* SampleQueue<SampleType>::grow (int channelIndex, int count, int64_t position) noexcept
{
    addSegment (channelIndex, position, count);

    auto& channel = channels[(size_t) channelIndex];
    // The pointer is taken after makeRoomFor, which may move or reallocate the samples.
    makeRoomFor (channel, (size_t) count);

    const auto start = channel.end;
    channel.end += (uint32_t) count;
    channel.appendedTotal += (SampleType) count;
    return channel.samples.data() + start;
}

template <typename SampleType>
void SampleQueue<SampleType>::append (int channelIndex, const SampleType* source, int count,
                                      SampleType gain, int64_t position) noexcept
{
    if (count <= 0 || channelIndex < 0 || channelIndex >= (int) channels.size())
        return;

    auto& channel = channels[(size_t) channelIndex];
    // The counted-only tail is zeroed before the new block lands, so the gap reads as silence.
    zeroUnwritten (channel);
    auto* dest = grow (channelIndex, count, position);

    if (source == nullptr)
        std::fill (dest, dest + count, SampleType (0));
    else if (gain == SampleType (1))
        std::copy (source, source + count, dest);
    else
        juce::FloatVectorOperations::multiply (dest, source, gain, count);

    channel.writtenEnd = channel.end;
}

template <typename SampleType>
SampleType* SampleQueue<SampleType>::appendForWriting (int channelIndex, int count) noexcept
{
    if (count <= 0 || channelIndex < 0 || channelIndex >= (int) channels.size())
        return nullptr;

    auto& channel = channels[(size_t) channelIndex];
    zeroUnwritten (channel);
    // Position -1 marks the block's stream position as unknown; the caller fills the returned
    // samples.
    auto* dest = grow (channelIndex, count, -1);
    channel.writtenEnd = channel.end;
    return dest;
}

template <typename SampleType>
void SampleQueue<SampleType>::appendCountOnly (int channelIndex, int count, int64_t position) noexcept
{
    if (count <= 0 || channelIndex < 0 || channelIndex >= (int) channels.size())
        return;

    // Only end grows. writtenEnd stays behind, so a later written append zeroes these samples
    // first.
    grow (channelIndex, count, position);
}

template <typename SampleType>
void SampleQueue<SampleType>::consume (int channelIndex, int requested, bool keep) noexcept
{
    if (channelIndex < 0 || channelIndex >= (int) channels.size())
        return;

    auto& channel = channels[(size_t) channelIndex];
    const auto waiting = (int) (channel.end - channel.readOffset);
    auto count = std::min (countOrHop (requested), waiting);

    if (count <= 0)
        return;

    channel.readOffset += (uint32_t) count;
    // Keeping consumes add up. Any consume without keep drops the count to 0, and the next
    // compaction discards the samples kept earlier.
    channel.kept = keep ? channel.kept + (uint32_t) count : 0;

    // Emptied with nothing kept: start again at the front for free. Otherwise the samples stay
    // where they are until an append needs the room (makeRoomFor).
    if (channel.readOffset >= channel.end && channel.kept == 0)
    {
        channel.end = 0;
        channel.readOffset = 0;
        channel.writtenEnd = 0;
    }

    auto& segments = channel.segments;

    // Example: with segments {1000, 256} and {2000, 256}, consuming 300 passes the first and
    // leaves {2044, 212} at the head.
    while (count > 0 && channel.segmentIndex < segments.size())
    {
        auto& segment = segments[channel.segmentIndex];

        if (count < segment.count)
        {
            if (segment.position >= 0)
                segment.position += count;
            segment.count -= count;
            count = 0;
        }
        else
        {
            count -= segment.count;
            ++channel.segmentIndex;
        }
    }

    if (channel.segmentIndex >= segments.size())
    {
        segments.clear();
        channel.segmentIndex = 0;
    }
    else if (channel.segmentIndex * 2 >= segments.size())
    {
        segments.erase (segments.begin(), segments.begin() + channel.segmentIndex);
        channel.segmentIndex = 0;
    }
}

template <typename SampleType>
void SampleQueue<SampleType>::release (int channelIndex, int count) noexcept
{
    if (channelIndex < 0 || channelIndex >= (int) channels.size() || count <= 0)
        return;

    auto& channel = channels[(size_t) channelIndex];
    channel.kept -= std::min ((uint32_t) count, channel.kept);

    if (channel.kept == 0 && channel.readOffset >= channel.end)
    {
        channel.end = 0;
        channel.readOffset = 0;
        channel.writtenEnd = 0;
    }
}

template <typename SampleType>
bool SampleQueue<SampleType>::startsNewSegment (int channelIndex, int requested) noexcept
{
    if (channelIndex < 0 || channelIndex >= (int) channels.size())
        return false;

    auto& channel = channels[(size_t) channelIndex];

    if (channel.segmentIndex >= channel.segments.size())
        return false;

    // Each call stores the position the next read should start at: a head at 1000 read by 256
    // expects 1256. A second call for the same read therefore reports a jump. An unknown head (-1)
    // expects -1.
    const auto count = countOrHop (requested);
    const auto& segment = channel.segments[channel.segmentIndex];
    const auto position = segment.position;
    const auto previous = channel.expectedPosition;
    channel.expectedPosition = position < 0 ? int64_t (-1) : position + count;

    if (position != previous)
        return true;

    // A head shorter than the read means the read crosses into another segment.
    return segment.count < count;
}

// Only float and double queues are instantiated.
template class SampleQueue<float>;
template class SampleQueue<double>;
