/*
 * Tests SampleQueue only through its public calls. They check that appended samples come out in
 * order with their gain, that null or counted-only appends read as zeros, that position tags join
 * continuous blocks into one segment and flag jumps, and that storage stays put within the
 * reserved capacity. Each test appends, reads through getReadPointer and getNumWaiting, then
 * consumes.
 */
#include "engine/SampleQueue.h"

#include <gtest/gtest.h>

#include <numeric>

namespace
{
    // Returns count consecutive values from start, for example ramp (3, 100) gives 100, 101, 102,
    // so each value tells its place in the stream and any reorder or loss shows as a mismatch.
    std::vector<float> ramp (int count, float start)
    {
        std::vector<float> values ((size_t) count);
        std::iota (values.begin(), values.end(), start);
        return values;
    }
} // namespace

TEST (SampleQueue, ConsumedSamplesLeaveInOrderAcrossCompaction)
{
    SampleQueue<float> queue;
    queue.resize (1, 4, 16);

    float next = 0.0f, expected = 0.0f;
    // Block sizes cycle through 3 to 7, which never line up with reads of four, so reads straddle
    // blocks and waiting samples have to move as the queue fills.
    for (int round = 0; round < 50; ++round)
    {
        const auto block = ramp (3 + round % 5, next);
        // Running total of appended samples; 50 rounds of 3+4+5+6+7 repeated ten times give 250,
        // the value the last check compares with appendedTotal.
        next += (float) block.size();
        queue.append (0, block.data(), (int) block.size(), 1.0f, -1);

        while (queue.getNumWaiting (0) >= 4)
        {
            const auto* read = queue.getReadPointer (0);
            for (int i = 0; i < 4; ++i)
                ASSERT_EQ (read[i], expected + (float) i);
            expected += 4.0f;
            // Each pass drops four samples, since expected advances by four and the next read must
            // start there.
            queue.consume (0, 0);   // 0 means hop
        }
    }

    EXPECT_EQ (queue.getChannel (0).appendedTotal, next);
}

TEST (SampleQueue, AppendScalesByGainAndNullAppendsZeros)
{
    SampleQueue<double> queue;
    queue.resize (2, 2, 0);
    const double values[] = { 1.0, -2.0 };
    // Gain 0.5 turns 1.0 into 0.5 and -2.0 into -1.0.
    queue.append (0, values, 2, 0.5, 0);
    queue.append (1, nullptr, 2, 0.5, 0);

    EXPECT_EQ (queue.getReadPointer (0)[0], 0.5);
    EXPECT_EQ (queue.getReadPointer (0)[1], -1.0);
    EXPECT_EQ (queue.getReadPointer (1)[0], 0.0);
    EXPECT_EQ (queue.getReadPointer (1)[1], 0.0);
}

TEST (SampleQueue, ContinuousPositionsJoinAndJumpsStartNewSegments)
{
    SampleQueue<float> queue;
    queue.resize (1, 4, 64);
    const auto block = ramp (4, 0.0f);

    // The very first block starts a segment (expected position 0 differs from 1000).
    queue.append (0, block.data(), 4, 1.0f, 1000);
    // 1004 is 1000 plus the four samples before it, so this block joins the first one's segment.
    queue.append (0, block.data(), 4, 1.0f, 1004);
    EXPECT_EQ (queue.getChannel (0).segments.size(), 1u);
    EXPECT_TRUE (queue.startsNewSegment (0, 4));
    queue.consume (0, 4);
    EXPECT_FALSE (queue.startsNewSegment (0, 4));
    queue.consume (0, 4);

    // 1008 follows 1004 plus four, so this block continues the segment.
    queue.append (0, block.data(), 4, 1.0f, 1008);
    EXPECT_FALSE (queue.startsNewSegment (0, 4));
    queue.consume (0, 4);

    // 50 is not the expected 1012, so a new segment starts here.
    queue.append (0, block.data(), 4, 1.0f, 50);   // transport jumped back
    EXPECT_TRUE (queue.startsNewSegment (0, 4));
    queue.consume (0, 4);

    EXPECT_FALSE (queue.startsNewSegment (0, 4)) << "nothing pending";
}

TEST (SampleQueue, UnknownPositionsCountAsContinuous)
{
    SampleQueue<float> queue;
    queue.resize (1, 2, 16);
    queue.append (0, nullptr, 2, 1.0f, -1);
    queue.append (0, nullptr, 2, 1.0f, -1);
    EXPECT_EQ (queue.getChannel (0).segments.size(), 1u);
    EXPECT_TRUE (queue.startsNewSegment (0, 2));   // -1 differs from the initial expectation 0
    queue.consume (0, 2);
    // The second unknown position continues the first, so only the first block starts a segment.
    EXPECT_FALSE (queue.startsNewSegment (0, 2));
}

TEST (SampleQueue, BlockSpanningTwoSegmentsStartsANewOne)
{
    SampleQueue<float> queue;
    queue.resize (1, 4, 16);
    queue.append (0, nullptr, 4, 1.0f, 0);
    EXPECT_FALSE (queue.startsNewSegment (0, 4));
    queue.consume (0, 4);
    // 4 continues the first block, while 100 is not 4 plus 2; the next four-sample read covers
    // both halves, so it holds the jump.
    queue.append (0, nullptr, 2, 1.0f, 4);
    queue.append (0, nullptr, 2, 1.0f, 100);
    EXPECT_TRUE (queue.startsNewSegment (0, 4)) << "the block holds a jump";
}

TEST (SampleQueue, StaysWithinReservedCapacity)
{
    SampleQueue<float> queue;
    // After draining, at most 511 samples wait; 511 plus 480 is 991, which fits in 992, so no
    // append should need more room.
    queue.resize (1, 512, 512 + 480);
    const auto* storage = queue.getReadPointer (0);
    const auto block = ramp (480, 0.0f);

    for (int i = 0; i < 100; ++i)
    {
        queue.append (0, block.data(), 480, 1.0f, -1);
        while (queue.getNumWaiting (0) >= 512)
            queue.consume (0, 512);
        // Read pointer minus read offset is the storage start; equality each round shows that
        // appends and moves never reallocated.
        ASSERT_EQ (queue.getReadPointer (0) - queue.getChannel (0).readOffset, storage) << "storage moved at " << i;
    }
}

TEST (SampleQueue, CountedOnlySamplesKeepTheirPlaceAndReadAsZeros)
{
    // The storage first holds other samples, so that unwritten ones cannot pass for zeros by chance.
    const auto dirty = ramp (16, 1.0f);
    const auto block = ramp (3, 100.0f);

    {
        SCOPED_TRACE ("counted, written, counted");
        SampleQueue<float> queue;
        queue.resize (1, 4, 16);
        queue.append (0, dirty.data(), 16, 1.0f, -1);
        // Leaves the storage full of nonzero values while nothing waits.
        queue.consume (0, 16);

        // Positions 0, 3 and 6 each follow the last block's end (0 + 3, 3 + 3), so the three
        // appends share one segment.
        queue.appendCountOnly (0, 3, 0);
        queue.append (0, block.data(), 3, 1.0f, 3);
        queue.appendCountOnly (0, 3, 6);
        EXPECT_EQ (queue.getNumWaiting (0), 9);
        EXPECT_EQ (queue.getChannel (0).segments.size(), 1u) << "continuous positions join, counted or written";
        EXPECT_FALSE (queue.startsNewSegment (0, 4));

        const float expected[] = { 0, 0, 0, 100, 101, 102, 0, 0, 0 };
        const auto* read = queue.getReadPointer (0);
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ (read[i], expected[i]) << "sample " << i;
    }

    {
        SCOPED_TRACE ("a counted tail across the move to the front");
        SampleQueue<float> queue;
        queue.resize (1, 4, 16);
        queue.append (0, dirty.data(), 16, 1.0f, -1);
        // Four samples wait, the values 13 to 16.
        queue.consume (0, 12);
        queue.appendCountOnly (0, 6, -1);   // does not fit behind: the waiting samples move first
        queue.append (0, block.data(), 3, 1.0f, -1);
        // 4 waiting, 6 counted and 3 written give 13.
        ASSERT_EQ (queue.getNumWaiting (0), 13);

        const float expected[] = { 13, 14, 15, 16, 0, 0, 0, 0, 0, 0, 100, 101, 102 };
        const auto* read = queue.getReadPointer (0);
        for (int i = 0; i < 13; ++i)
            EXPECT_EQ (read[i], expected[i]) << "sample " << i;
    }
}
