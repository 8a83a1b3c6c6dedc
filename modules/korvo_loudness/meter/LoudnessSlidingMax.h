#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

/** The maximum of the values pushed during the last window samples, each value standing for a
    block of samples: a ring of (value, position) entries in decreasing value order.

    push allocates only when a block shorter than every earlier one arrives (the ring is sized
    for the shortest block seen); otherwise it is O(1) amortised and never allocates. */
class LoudnessSlidingMax
{
public:
    struct Entry
    {
        float value;
        uint64_t position;
    };

    /** Window length in samples (1 or more); drops entries older than it. */
    void setWindow (int32_t windowSamples);

    /** Adds the value of a block of samples (nothing for samples < 1). Values that are not
        finite only update the last value. */
    void push (float value, int32_t samples);

    /** The maximum of the last window samples; -infinity when none. */
    float getMaximum() const noexcept;

    int32_t getWindow() const noexcept { return window; }
    int32_t getChunk() const noexcept { return chunk; }
    size_t getCapacity() const noexcept { return ring.size(); }

    /** Maximum of the finite values pushed since the last reset of it; -infinity. */
    float runningMax = -std::numeric_limits<float>::infinity();
    /** The value of the last push. */
    float lastValue = -std::numeric_limits<float>::infinity();

private:
    void resize (size_t capacity);
    void dropOlderThanWindow() noexcept;
    const Entry& at (size_t i) const noexcept { return ring[(head + i) % ring.size()]; }

    std::vector<Entry> ring;
    size_t head = 0;    // oldest entry
    size_t count = 0;
    uint64_t total = 0;
    int32_t window = 1;
    int32_t chunk = 0;
};
