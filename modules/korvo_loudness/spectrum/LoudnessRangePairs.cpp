/*
 * Writes one float of the (first, second) pairs kept per channel and loudness type. setRangeFirst
 * and setRangeSecond choose the slot, and setRange walks the types in page order, writing the one
 * matching type (or every type for 13) into one channel or into every channel.
 */
#include "spectrum/LoudnessRangePairs.h"

namespace
{
    bool isLinkedType (int32_t type) noexcept { return (type >= 5 && type <= 9) || type == 11; }

    void setRange (LoudnessRangePairs& ranges, int32_t type, int32_t channel, size_t slot, float value) noexcept
    {
        // The order in which the pages list the loudness types.
        static constexpr int32_t order[] = { 0, 1, 10, 2, 3, 4, 5, 6, 11, 7, 8, 9 };

        for (const auto t : order)
        {
            if (type != 13 && type != t)
                continue;

            // Linked types ignore channel. A call for type 6 on channel 2 writes type 6 of every
            // channel; an unlinked type with a channel outside the vector, or negative other than
            // -1, writes nothing.
            if (channel == -1 || isLinkedType (t))
            {
                for (auto& pairs : ranges)
                    pairs[(size_t) t][slot] = value;
            }
            else if (channel >= 0 && (size_t) channel < ranges.size())
            {
                ranges[(size_t) channel][(size_t) t][slot] = value;
            }
        }
    }
} // namespace

void setRangeFirst (LoudnessRangePairs& ranges, int32_t type, int32_t channel, float value) noexcept
{
    setRange (ranges, type, channel, 0, value);
}

void setRangeSecond (LoudnessRangePairs& ranges, int32_t type, int32_t channel, float value) noexcept
{
    setRange (ranges, type, channel, 1, value);
}
