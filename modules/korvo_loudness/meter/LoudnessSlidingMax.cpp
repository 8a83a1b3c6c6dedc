/*
 * Tracks the largest block value pushed over a sliding window of samples with a ring of entries
 * kept in decreasing value order. push drops earlier entries that the new finite value equals or
 * exceeds and then appends it, so the oldest entry holds the maximum. Each push and each window
 * change then removes entries whose cumulative end position has left the window.
 */
#include "meter/LoudnessSlidingMax.h"

#include <algorithm>
#include <cmath>
#include <limits>

void LoudnessSlidingMax::setWindow (int32_t windowSamples)
{
    window = std::max (1, windowSamples);
    dropOlderThanWindow();

    if (chunk > 0)
        resize ((size_t) ((window + chunk - 1) / chunk + 1));
}

void LoudnessSlidingMax::push (float value, int32_t samples)
{
    if (samples < 1)
        return;

    total += (uint64_t) samples;
    lastValue = value;

    // A shorter block means more entries fit inside the window, so the ring regrows: a window of
    // 4800 with chunk 512 gives (4800 + 511) / 512 + 1 = 11 entries.
    if (chunk == 0 || samples < chunk)
    {
        chunk = samples;
        resize ((size_t) ((window + chunk - 1) / chunk + 1));
    }

    if (std::isfinite (value))
    {
        // Popping smaller or equal values from the back keeps the decreasing order that getMaximum
        // relies on.
        while (count > 0 && value >= ring[(head + count - 1) % ring.size()].value)
            --count;

        ring[(head + count) % ring.size()] = { value, total };
        ++count;
        runningMax = std::isfinite (runningMax) ? std::max (runningMax, value) : value;
    }

    dropOlderThanWindow();
}

float LoudnessSlidingMax::getMaximum() const noexcept
{
    return count > 0 ? at (0).value : -std::numeric_limits<float>::infinity();
}

void LoudnessSlidingMax::resize (size_t capacity)
{
    // Entries lie at least one chunk apart inside the window, so the newest ones always fit.
    const auto kept = std::min (count, capacity);
    std::vector<Entry> newRing (std::max<size_t> (capacity, 1));

    for (size_t i = 0; i < kept; ++i)
        newRing[i] = at (count - kept + i);

    ring = std::move (newRing);
    head = 0;
    count = kept;
}

void LoudnessSlidingMax::dropOlderThanWindow() noexcept
{
    const auto span = (uint64_t) std::max (window, 1);

    while (count > 0 && total >= span && at (0).position <= total - span)
    {
        head = (head + 1) % ring.size();
        --count;
    }
}
