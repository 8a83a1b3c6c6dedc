/*
 * Tests of LoudnessTimeline's table shape and cell indexing, and of the range setters over
 * LoudnessRangePairs. Each table test builds a timeline with initialize or initializeReserved and
 * reads back stride, block count and measurement count. The stride grows by six cells a channel on
 * top of six linked cells: 0 channels give 6, 2 give 18 and 3 give 24. The measurement count is
 * stride times blocks.
 */
#include "spectrum/LoudnessRangePairs.h"
#include "spectrum/LoudnessTimeline.h"

#include <gtest/gtest.h>

TEST (LoudnessTimeline, BadOrTooLargeCountsFailAndKeepTheTable)
{
    LoudnessTimeline timeline;
    ASSERT_TRUE (timeline.initialize (2, 3));

    // A failed initialize must leave the earlier table of 2 channels and 3 blocks as it was:
    // stride 18, 3 blocks and 18 x 3 = 54 measurements. Negative counts and counts whose product
    // overflows are all refused.
    const struct { int channels, blocks; } bad[] = { { -1, 0 }, { 0, 5 }, { 3, -1 }, { 2147483647, 1 }, { 3, 2147483647 },
                                                    { 1, 22369622 } };   // 12 x 22369622 > 2^28 - 1
    for (const auto& c : bad)
    {
        EXPECT_FALSE (timeline.initialize (c.channels, c.blocks)) << c.channels << " x " << c.blocks;
        EXPECT_EQ (timeline.getStride(), 18);
        EXPECT_EQ (timeline.getBlockCount(), 3);
        EXPECT_EQ (timeline.getMeasurementCount(), 54);
    }
}

TEST (LoudnessTimeline, EmptyTableHasTheLinkedCellsOnly)
{
    LoudnessTimeline timeline;
    // With no channels and no blocks, initialize still succeeds. The table keeps the six linked
    // cells in its stride, reports one channel for a linked type such as 5, and allocates no
    // cells.
    ASSERT_TRUE (timeline.initialize (0, 0));
    EXPECT_EQ (timeline.getStride(), 6);
    EXPECT_EQ (timeline.getChannelCount (0), 0);
    EXPECT_EQ (timeline.getChannelCount (5), 1);
    EXPECT_EQ (timeline.getBlockCount(), 0);
    EXPECT_EQ (timeline.getMeasurementCount(), 0);
    EXPECT_EQ (timeline.getCells(), nullptr);
}

TEST (LoudnessTimeline, IndexLaysOutChannelsThenLinkedCells)
{
    LoudnessTimeline timeline;
    ASSERT_TRUE (timeline.initialize (3, 4));   // stride 24

    // Within a block, per-channel types come first, channel after channel, so type 1 channel 1 is
    // 3 + 1 = 4. Linked types such as 5, 9 and 11 take one cell each from 18 on, whatever channel
    // is asked. Type 10 counts three channels and lands at 16 for channel 1.
    const struct { int block, type, channel; long long index; } cases[] = {
        { 0, 0, 0, 0 }, { 0, 0, 2, 2 }, { 0, 1, 1, 4 }, { 1, 4, 2, 24 + 14 }, { 2, 10, 1, 48 + 16 },
        { 0, 5, 2, 18 }, { 3, 9, 0, 72 + 22 }, { 1, 11, 0, 24 + 23 }, { 1, 12, 0, 24 + 18 }, { 2, 13, 1, 48 + 1 } };

    for (const auto& c : cases)
        EXPECT_EQ (timeline.getIndex (c.block, c.type, c.channel), c.index) << c.block << "/" << c.type << "/" << c.channel;

    EXPECT_EQ (timeline.getChannelCount (10), 3);
    EXPECT_EQ (timeline.getChannelCount (11), 1);
    // Cell 95 is the last of the 4 x 24 = 96 cells, and its values start at zero.
    EXPECT_EQ (timeline.getCells()[95].values[3], 0.0f);
}

TEST (LoudnessTimeline, ReservedTableKeepsRoomForGrowth)
{
    LoudnessTimeline timeline;
    // A reserved table has zero blocks, yet it keeps the stride of its channel count and room for
    // at least RESERVED_CELLS cells. A negative channel count still leaves an empty table.
    timeline.initializeReserved (2);
    EXPECT_EQ (timeline.getBlockCount(), 0);
    EXPECT_EQ (timeline.getStride(), 18);
    EXPECT_GE (timeline.getReservedCellCount(), (size_t) LoudnessTimeline::RESERVED_CELLS);

    timeline.initializeReserved (-4);
    EXPECT_EQ (timeline.getBlockCount(), 0);
    EXPECT_EQ (timeline.getMeasurementCount(), 0);
}

TEST (LoudnessRangePairs, SettersAddressTypesAndChannels)
{
    // Ranges are indexed by channel, then type, then pair slot. Slot 0 is set by setRangeFirst and
    // slot 1 by setRangeSecond; there are three channels here.
    LoudnessRangePairs ranges (3);

    setRangeFirst (ranges, 2, 1, 5.0f);   // one channel of a per-channel type
    EXPECT_EQ (ranges[1][2][0], 5.0f);
    EXPECT_EQ (ranges[0][2][0], 0.0f);
    EXPECT_EQ (ranges[1][2][1], 0.0f);

    setRangeSecond (ranges, 7, 1, 9.0f);  // a linked type reaches every channel
    for (const auto& pairs : ranges)
        EXPECT_EQ (pairs[7][1], 9.0f);

    // Type 13 with channel -1 writes the first slot of every type on every channel.
    setRangeFirst (ranges, 13, -1, -1.0f);   // everything
    for (const auto& pairs : ranges)
        for (const auto& pair : pairs)
            EXPECT_EQ (pair[0], -1.0f);

    setRangeFirst (ranges, 0, 7, 3.0f);      // no such channel: ignored
    setRangeFirst (ranges, 12, -1, 3.0f);    // not a stored type: ignored
    EXPECT_EQ (ranges[0][0][0], -1.0f);
}
