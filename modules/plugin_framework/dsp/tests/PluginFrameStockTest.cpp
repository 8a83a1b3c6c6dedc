/*
 * Checks PluginFrameStock, which keeps a pool of float frames for each channel. configure sets the
 * frame size, the number of frames per channel and the channel count. take hands out a frame or
 * null, and release gives one back. The tests cover 64-byte alignment, last-in-first-out reuse,
 * ignored stray or doubled releases, storage kept across an unchanged configure, growth that
 * leaves taken frames in place, and null from empty pools or channels out of range.
 */
#include "dsp/PluginFrameStock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

TEST (PluginFrameStock, FramesAreAlignedAndGoOutLastInFirstOut)
{
    PluginFrameStock stock;
    stock.configure (100, 3, 1);
    EXPECT_EQ (stock.getPaddedSize(), 128);

    std::vector<float*> taken;
    for (int i = 0; i < 3; ++i)
    {
        taken.push_back (stock.take (0));
        ASSERT_NE (taken.back(), nullptr);
        // Every frame's address must be a multiple of 64 bytes, not just the first frame's.
        EXPECT_EQ (reinterpret_cast<uintptr_t> (taken.back()) % 64, 0u);
        EXPECT_TRUE (stock.owns (0, taken.back()));
    }

    EXPECT_GT (taken[0], taken[1]);   // the highest frame goes out first
    // Three takes used up the capacity of 3, so a fourth take returns null.
    EXPECT_EQ (stock.take (0), nullptr);

    stock.release (0, taken[1]);
    // The frame released last is the next one taken, so taken[1] comes back.
    EXPECT_EQ (stock.take (0), taken[1]);
}

TEST (PluginFrameStock, StrayReleasesAreIgnored)
{
    PluginFrameStock stock;
    stock.configure (64, 2, 2);

    auto* frame = stock.take (0);
    float foreign[64] {};

    // None of these four releases counts: outside memory, a pointer inside a frame, the wrong
    // channel and null. Channel 0 stays at 1 free and channel 1 at 2.
    stock.release (0, foreign);
    stock.release (0, frame + 1);
    stock.release (1, frame);       // belongs to channel 0
    stock.release (0, nullptr);
    EXPECT_EQ (stock.getFreeCount (0), 1);
    EXPECT_EQ (stock.getFreeCount (1), 2);

    stock.release (0, frame);
    stock.release (0, frame);       // doubled: the stock never exceeds the capacity
    EXPECT_EQ (stock.getFreeCount (0), 2);
}

TEST (PluginFrameStock, UnchangedConfigureFreesEveryFrameAndKeepsTheStorage)
{
    PluginFrameStock stock;
    stock.configure (256, 4, 2);
    auto* frame = stock.take (0);
    stock.take (0);

    // Repeating the same arguments marks every frame free and hands out the old storage first.
    stock.configure (256, 4, 2);
    EXPECT_EQ (stock.getFreeCount (0), 4);
    EXPECT_EQ (stock.take (0), frame);

    stock.configure (512, 4, 3);
    EXPECT_EQ (stock.getChannelCount(), 3);
    EXPECT_EQ (stock.getFreeCount (2), 4);
}

TEST (PluginFrameStock, GrowingKeepsFramesInUseValid)
{
    PluginFrameStock stock;
    stock.configure (64, 2, 1);
    auto* a = stock.take (0);
    auto* b = stock.take (0);
    a[0] = 42.0f;

    // Capacity goes from 2 to 5 with two frames out, which adds 3 free frames. a must keep its
    // sample, so frames in use may not move.
    ASSERT_TRUE (stock.growCapacity (5));
    EXPECT_EQ (stock.getCapacity(), 5);
    EXPECT_EQ (stock.getFreeCount (0), 3);
    EXPECT_EQ (a[0], 42.0f);

    stock.release (0, a);
    stock.release (0, b);
    EXPECT_EQ (stock.getFreeCount (0), 5);

    EXPECT_TRUE (stock.growCapacity (3));   // never shrinks
    EXPECT_EQ (stock.getCapacity(), 5);
}

TEST (PluginFrameStock, ZeroCapacityAndUnknownChannelsHandOutNull)
{
    PluginFrameStock stock;
    stock.configure (64, 0, 1);
    EXPECT_EQ (stock.take (0), nullptr);
    // -1 and 1 both lie outside the single channel 0.
    EXPECT_EQ (stock.take (-1), nullptr);
    EXPECT_EQ (stock.take (1), nullptr);
    EXPECT_EQ (stock.getFreeCount (1), 0);
}
