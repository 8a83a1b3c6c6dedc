/*
 * Sizes and indexes the block-by-channel loudness table. initialize checks the counts and derives
 * the stride, then swaps in a zeroed cell vector and only afterwards commits the stride and
 * counts. initializeReserved builds an empty table with spare capacity for later growth, and
 * getIndex uses the committed stride and channel count to turn (block, type, channel) into a flat
 * cell index.
 */
#include "spectrum/LoudnessTimeline.h"

#include <new>

bool LoudnessTimeline::isPerChannelType (int32_t windowType) noexcept
{
    return (windowType >= 0 && windowType <= 4) || windowType == 10 || windowType == 13;
}

bool LoudnessTimeline::initialize (int32_t newChannelCount, int32_t newBlockCount)
{
    if (newChannelCount < 0 || newBlockCount < 0 || (newChannelCount == 0 && newBlockCount > 0))
        return false;

    // The stride is computed in 64 bits so that a large channel count cannot overflow before the
    // check; for example, 2 channels give 2 x 6 + 6 = 18 cells per block.
    const int64_t newStride = (int64_t) newChannelCount * 6 + 6;
    if (newStride >= MAX_STRIDE)
        return false;

    const int64_t cellCount = (int64_t) newBlockCount * newStride;
    if (cellCount > MAX_CELLS)
        return false;

    try
    {
        // The cells are built in a temporary and swapped in, so a failed allocation leaves the old
        // cells, stride and counts as they were.
        std::vector<Cell> newCells ((size_t) cellCount);
        cells.swap (newCells);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }

    stride = (int32_t) newStride;
    channelCount = newChannelCount;
    blockCount = newBlockCount;
    return true;
}

void LoudnessTimeline::initializeReserved (int32_t newChannelCount)
{
    if (! initialize (newChannelCount, 0))
    {
        // Swapping with an empty vector also releases the old capacity, not just the elements.
        std::vector<Cell>().swap (cells);
        blockCount = 0;
        return;
    }

    if (cells.capacity() < (size_t) RESERVED_CELLS)
    {
        try
        {
            cells.reserve ((size_t) RESERVED_CELLS);
        }
        catch (const std::bad_alloc&)
        {
            // Without the reservation the table still works; growing later reallocates.
        }
    }
}

int64_t LoudnessTimeline::getIndex (int32_t block, int32_t windowType, int32_t channel) const noexcept
{
    const auto measure = (int64_t) toLoudnessAlgorithmType (windowType);
    const auto base = (int64_t) block * stride;

    // Per-channel cells are grouped by measure within the block: with stride 18 and 2 channels,
    // block 1, measure 2, channel 1 gives 18 + 2 x 2 + 1 = 23.
    if (isPerChannelType (windowType))
        return base + measure * channelCount + channel;
    // Linked cells follow the per-channel ones: with the same table, block 1, measure 3 gives 18 +
    // 12 + 3 = 33.
    return base + (int64_t) channelCount * 6 + measure;
}

int32_t LoudnessTimeline::getChannelCount (int32_t windowType) const noexcept
{
    return isPerChannelType (windowType) ? channelCount : 1;
}
