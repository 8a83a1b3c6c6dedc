#pragma once

#include "meter/LoudnessTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

/** The block-by-channel table of loudness measurement cells. Each block holds, per channel, one
    cell for each of the six measures, followed by six linked cells shared by all channels, so a
    block spans channelCount x 6 + 6 cells. A cell holds four floats indexed by MeasurementType.

    Guarded by the engine's timeline lock; initialize allocates, so call it off the audio thread. */
class LoudnessTimeline
{
public:
    struct Cell
    {
        float values[MEASUREMENT_COUNT] {};
    };

    static constexpr int64_t MAX_STRIDE = 2147483647;          // exclusive
    static constexpr int64_t MAX_CELLS = (1 << 28) - 1;         // inclusive
    static constexpr int64_t RESERVED_CELLS = 1 << 20;          // 16 MiB of cells

    /** Rebuilds the table with zeroed cells. False, leaving the table as it was, for negative
        counts, blocks without channels or more than MAX_CELLS cells. */
    bool initialize (int32_t channelCount, int32_t blockCount);
    /** An empty table for channelCount channels with room reserved for RESERVED_CELLS cells.
        A bad count leaves no cells and no blocks. */
    void initializeReserved (int32_t channelCount);

    /** The cell index of (block, loudness type, channel). Per-channel types (0 to 4, 10, 13) index
        their channel; the linked types share one cell per block. */
    int64_t getIndex (int32_t block, int32_t windowType, int32_t channel) const noexcept;
    /** Channels a loudness type has: channelCount for per-channel types, 1 for linked ones. */
    int32_t getChannelCount (int32_t windowType) const noexcept;
    int32_t getBlockCount() const noexcept { return blockCount; }
    int32_t getStride() const noexcept { return stride; }
    int64_t getMeasurementCount() const noexcept { return (int64_t) cells.size(); }
    size_t getReservedCellCount() const noexcept { return cells.capacity(); }

    /** The cells; null when the table is empty. An index from getIndex is valid when it lies
        below getMeasurementCount. */
    Cell* getCells() noexcept { return cells.empty() ? nullptr : cells.data(); }
    const Cell* getCells() const noexcept { return cells.empty() ? nullptr : cells.data(); }

    static bool isPerChannelType (int32_t windowType) noexcept;

private:
    int32_t stride = 6;
    int32_t channelCount = 0;
    int32_t blockCount = 0;
    std::vector<Cell> cells;
};
