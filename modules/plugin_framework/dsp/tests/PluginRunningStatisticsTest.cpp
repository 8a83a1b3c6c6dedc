/*
 * Checks PluginRunningStatistics, which keeps for each channel a ring of recent samples with a
 * running window sum, a total sum and a count. The sums are updated by adding the new sample and
 * subtracting the one that leaves. WindowModel keeps every pushed value on its own and recomputes
 * the window sum directly, so long random runs of pushes, resums and window changes can be
 * compared with it. Non-finite samples take ring slots but never enter the sums. Block pushes of
 * squares must match single pushes exactly.
 */
#include "dsp/PluginRunningStatistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
    constexpr double INF = std::numeric_limits<double>::infinity();
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

    /** The documented window of one channel, kept independently: every pushed value, the window
        length, and how many samples the ring may hold. */
    struct WindowModel
    {
        std::vector<double> history;
        // capacity is the window size. ringFill counts the samples the ring holds, and
        // windowLength counts those in the summed window, which a resum can make shorter than the
        // ring.
        int capacity = 0;
        int windowLength = 0;
        int ringFill = 0;

        void push (double value)
        {
            history.push_back (value);
            ringFill = std::min (ringFill + 1, capacity);
            windowLength = std::min (windowLength + 1, capacity);
        }

        // A resum can only cover samples still stored, so the window is the smaller of n and the
        // ring's fill.
        void resum (int n) { windowLength = std::min (ringFill, n); }

        // Shrinking keeps the newest samples by cutting both counts to n; growing leaves them as
        // they are until pushes fill the new room.
        void setWindowSize (int n)
        {
            capacity = n;
            ringFill = std::min (ringFill, n);
            windowLength = std::min (windowLength, n);
        }

        double directSum() const
        {
            double sum = 0;

            // The window is the last windowLength entries of history; non-finite ones are skipped,
            // as the sums under test skip them.
            for (size_t i = history.size() - (size_t) windowLength; i < history.size(); ++i)
                if (std::isfinite (history[i]))
                    sum += history[i];

            return sum;
        }
    };
} // namespace

TEST (PluginRunningStatistics, WindowOfFourAfterFivePushes)
{
    PluginRunningStatistics statistics;
    statistics.configure (4, 1);

    for (double value : { 1.0, 2.0, 3.0, 4.0, 5.0 })
        statistics.push (value, 0);

    const auto& channel = statistics.channels[0];
    // A window of four after five pushes sums 2 + 3 + 4 + 5 = 14, while the total and the count
    // cover all five pushes.
    EXPECT_DOUBLE_EQ (channel.windowSum, 14.0);
    EXPECT_DOUBLE_EQ (channel.totalSum, 15.0);
    EXPECT_DOUBLE_EQ (channel.count, 5.0);
}

TEST (PluginRunningStatistics, LongRandomRunsMatchTheDirectSum)
{
    constexpr int channelCount = 3;

    for (int windowSize : { 2, 4, 7, 441, 882 })
    {
        SCOPED_TRACE (windowSize);
        PluginRunningStatistics statistics;
        statistics.configure (windowSize, channelCount);
        std::vector<WindowModel> models (channelCount);

        for (auto& model : models)
            model.setWindowSize (windowSize);

        std::mt19937 random (1234u + (unsigned) windowSize);
        std::uniform_real_distribution<double> sample (0.0, 1.0);
        double worst = 0;

        for (int i = 0; i < 200000; ++i)
        {
            const int c = i % channelCount;
            const auto value = sample (random);
            statistics.push (value, c);
            models[(size_t) c].push (value);

            // Only every 997th push and the whole last thousand are compared, each costing a
            // window-long direct sum; the worst gap is kept.
            if (i % 997 == 0 || i > 199000)
                worst = std::max (worst, std::abs (statistics.channels[(size_t) c].windowSum - models[(size_t) c].directSum()));
        }

        EXPECT_LT (worst, 1.0e-5);
    }
}

TEST (PluginRunningStatistics, NonFiniteSamplesNeverEnterTheSums)
{
    PluginRunningStatistics statistics;
    statistics.configure (3, 1);
    const auto& channel = statistics.channels[0];

    // A NaN, +inf and -inf pass through the window; the sums see only the finite samples.
    const struct { double value; double windowSum; double totalSum; } steps[] = {
        { 1.0, 1.0, 1.0 }, { NaN, 1.0, 1.0 }, { INF, 1.0, 1.0 }, { 2.0, 2.0, 3.0 },
        { -INF, 2.0, 3.0 }, { 4.0, 6.0, 7.0 }, { 8.0, 12.0, 15.0 }, { 16.0, 28.0, 31.0 },
    };

    // With a window of 3, the row for 4.0 holds 2, -inf and 4, summing 6. By 16.0 the window holds
    // 4, 8 and 16, summing 28, and the total is 1 + 2 + 4 + 8 + 16 = 31.
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.value);
        statistics.push (step.value, 0);
        EXPECT_DOUBLE_EQ (channel.windowSum, step.windowSum);
        EXPECT_DOUBLE_EQ (channel.totalSum, step.totalSum);
    }

    // The count includes the three non-finite samples, eight pushes in all.
    EXPECT_DOUBLE_EQ (channel.count, 8.0);

    statistics.resum (3);
    EXPECT_DOUBLE_EQ (channel.windowSum, 28.0);
}

TEST (PluginRunningStatistics, ResumRestartsTheWindowOverTheNewestSamples)
{
    PluginRunningStatistics statistics;
    statistics.configure (4, 2);
    const auto& channel = statistics.channels[0];

    for (double value : { 1.0, 2.0, 3.0 })
        statistics.push (value, 0);

    // Only three samples are stored, so the window covers all three and one of four slots stays
    // free. The test expects count to read 10 and the total to stay 6.
    statistics.resum (10);   // more than stored: all three, one slot free
    EXPECT_DOUBLE_EQ (channel.windowSum, 6.0);
    EXPECT_EQ (channel.freeSlots, 1);
    EXPECT_DOUBLE_EQ (channel.count, 10.0);
    EXPECT_DOUBLE_EQ (channel.totalSum, 6.0);
    EXPECT_DOUBLE_EQ (statistics.channels[1].windowSum, 0.0);

    // A resum of 0 empties the window, so only later pushes count: 10 + 20.
    statistics.resum (0);
    for (double value : { 10.0, 20.0 })
        statistics.push (value, 0);
    EXPECT_DOUBLE_EQ (channel.windowSum, 30.0);

    statistics.push (40.0, 0);
    statistics.push (80.0, 0);
    statistics.push (160.0, 0);   // the window is full again: 10 drops out
    EXPECT_DOUBLE_EQ (channel.windowSum, 300.0);
}

TEST (PluginRunningStatistics, SetWindowSizeKeepsTheNewestSamples)
{
    PluginRunningStatistics statistics;
    statistics.configure (4, 1);
    const auto& channel = statistics.channels[0];

    for (double value : { 1.0, 2.0, 3.0, 4.0, 5.0 })
        statistics.push (value, 0);

    statistics.setWindowSize (4);   // unchanged
    EXPECT_DOUBLE_EQ (channel.windowSum, 14.0);

    statistics.setWindowSize (2);
    // Shrinking to 2 keeps the newest two, 4 and 5, both in the sum and in the ring.
    EXPECT_DOUBLE_EQ (channel.windowSum, 9.0);
    EXPECT_EQ (channel.samples.size(), 2);

    statistics.setWindowSize (5);
    // Growing to 5 leaves 5 - 2 = 3 free slots, so the next three pushes add without dropping
    // anything.
    EXPECT_EQ (channel.freeSlots, 3);
    statistics.push (6.0, 0);
    statistics.push (7.0, 0);
    statistics.push (8.0, 0);
    EXPECT_DOUBLE_EQ (channel.windowSum, 4.0 + 5.0 + 6.0 + 7.0 + 8.0);
    statistics.push (9.0, 0);
    EXPECT_DOUBLE_EQ (channel.windowSum, 5.0 + 6.0 + 7.0 + 8.0 + 9.0);
}

TEST (PluginRunningStatistics, SetWindowSizeAfterPartialResumSubtractsOnlyWindowSamples)
{
    PluginRunningStatistics statistics;
    statistics.configure (4, 1);
    const auto& channel = statistics.channels[0];

    for (double value : { 1.0, 2.0, 3.0, 4.0 })
        statistics.push (value, 0);

    // The ring still holds 1 to 4, but only 4 is summed.
    statistics.resum (1);
    EXPECT_DOUBLE_EQ (channel.windowSum, 4.0);

    statistics.setWindowSize (2);
    // Shrinking the ring to 2 drops 3 from storage. 3 was not in the sum, so nothing is
    // subtracted.
    EXPECT_DOUBLE_EQ (channel.windowSum, 4.0);
    statistics.push (5.0, 0);
    // 5 grows the window to 2; then 6 pushes 4 out, giving 5 + 6 = 11.
    EXPECT_DOUBLE_EQ (channel.windowSum, 9.0);
    statistics.push (6.0, 0);
    EXPECT_DOUBLE_EQ (channel.windowSum, 11.0);
}

TEST (PluginRunningStatistics, MixedOperationsMatchTheDirectSum)
{
    // Random pushes (a few of them not finite), resums and window changes on three channels.
    std::mt19937 random (99u);
    std::uniform_real_distribution<double> sample (0.0, 1.0);
    std::uniform_int_distribution<int> action (0, 999);
    std::uniform_int_distribution<int> size (1, 40);

    PluginRunningStatistics statistics;
    constexpr int channelCount = 3;
    const int initialSize = 16;
    statistics.configure (initialSize, channelCount);
    std::vector<WindowModel> models (channelCount);

    for (auto& model : models)
        model.setWindowSize (initialSize);

    for (int i = 0; i < 100000; ++i)
    {
        const auto roll = action (random);

        // Of rolls 0 to 999, 0.5 percent resum and 0.5 percent resize, each on all channels. The
        // rest push to channel roll % 3, and rolls 996 to 999 push NaN, +inf or -inf instead.
        if (roll < 5)
        {
            const auto n = size (random);
            statistics.resum (n);
            for (auto& model : models)
                model.resum (n);
        }
        else if (roll < 10)
        {
            const auto n = size (random);
            statistics.setWindowSize (n);
            for (auto& model : models)
                model.setWindowSize (n);
        }
        else
        {
            const auto c = roll % channelCount;
            auto value = sample (random);

            if (roll > 995)
                value = roll == 996 ? NaN : (roll == 997 ? INF : -INF);

            statistics.push (value, c);
            models[(size_t) c].push (value);
        }

        // Every channel is checked after each step, because resums and resizes touch them all.
        for (int c = 0; c < channelCount; ++c)
            ASSERT_NEAR (statistics.channels[(size_t) c].windowSum, models[(size_t) c].directSum(), 1.0e-6)
                << "step " << i << ", channel " << c;
    }
}

TEST (PluginRunningStatistics, PushingSquaresInBlocksMatchesSinglePushes)
{
    // Through filling, a restart and a full ring: the same sums, the same ring.
    std::mt19937 random (3u);
    std::uniform_real_distribution<double> sample (-1.0, 1.0);
    PluginRunningStatistics blocks, singles;
    blocks.configure (50, 2);
    singles.configure (50, 2);
    // Each round holds 37 frames of two interleaved channels. The ring of 50 fills during the
    // second round and wraps after, and the resum before round 6 restarts the window over 10
    // samples.
    std::vector<double> interleaved (2 * 37);

    for (int round = 0; round < 12; ++round)
    {
        if (round == 6)
        {
            blocks.resum (10);
            singles.resum (10);
        }

        for (auto& x : interleaved)
            x = sample (random);

        for (int c = 0; c < 2; ++c)
        {
            // A stride of 2 from offset c picks channel c out of the frames; this call squares
            // each sample itself.
            blocks.pushSquaresUnchecked (interleaved.data() + c, 2, 37, c);

            for (size_t i = 0; i < 37; ++i)
                singles.pushUnchecked (interleaved[2 * i + (size_t) c] * interleaved[2 * i + (size_t) c], c);

            const auto& b = blocks.channels[(size_t) c];
            const auto& s = singles.channels[(size_t) c];
            // Equality is exact, so the block path must add and subtract in the same order as
            // single pushes.
            ASSERT_EQ (b.windowSum, s.windowSum) << "round " << round;
            ASSERT_EQ (b.totalSum, s.totalSum);
            ASSERT_EQ (b.count, s.count);
            ASSERT_EQ (b.freeSlots, s.freeSlots);
            ASSERT_EQ (b.samples.size(), s.samples.size());

            for (int i = 0; i < s.samples.size(); ++i)
                ASSERT_EQ (b.samples.fromOldest (i), s.samples.fromOldest (i));
        }
    }
}

TEST (PluginRunningStatistics, AfterLoudValuesTheSumHoldsNoResidue)
{
    // Loud values, then values 100 dB quieter, then zeros: the sum kept by adding and subtracting
    // must not carry the loud values' rounding residue into the quiet window, nor into the
    // window of zeros once its last non-zero value has left, by each way of pushing.
    constexpr int windowSize = 441;
    std::mt19937 random (5u);
    std::uniform_real_distribution<double> sample (-1.0, 1.0);
    // 3 * 441 + 17 loud values wrap the ring three times and end mid-ring. Quiet values near 1e-5
    // have squares near 1e-10.
    std::vector<double> loud (3 * windowSize + 17), quiet (windowSize);
    for (auto& x : loud)
        x = 0.99 * sample (random);
    for (auto& x : quiet)
        x = 1.0e-5 * sample (random);
    const std::vector<double> zeros (windowSize, 0.0);

    double quietSum = 0;
    for (const auto x : quiet)
        quietSum += x * x;

    for (const auto* way : { "push", "pushUnchecked", "pushSquaresUnchecked" })
    {
        SCOPED_TRACE (way);
        PluginRunningStatistics statistics;
        statistics.configure (windowSize, 1);
        const auto& channel = statistics.channels[0];
        const auto pushAll = [&] (const std::vector<double>& values, size_t count)
        {
            // push and pushUnchecked get squares made here; pushSquaresUnchecked gets the raw
            // values with stride 1.
            if (std::string (way) == "pushSquaresUnchecked")
                statistics.pushSquaresUnchecked (values.data(), 1, count, 0);
            else if (std::string (way) == "push")
                for (size_t i = 0; i < count; ++i)
                    statistics.push (values[i] * values[i], 0);
            else
                for (size_t i = 0; i < count; ++i)
                    statistics.pushUnchecked (values[i] * values[i], 0);
        };

        pushAll (loud, loud.size());
        pushAll (quiet, quiet.size());
        // The quiet window sums to about 1e-8, so a relative tolerance of 1e-5 leaves no room for
        // residue from the loud values.
        EXPECT_NEAR (channel.windowSum / quietSum, 1.0, 1.0e-5);
        pushAll (zeros, windowSize - 1);
        // After 440 zeros only the last quiet square is left, 1e-10 at most.
        EXPECT_NEAR (channel.windowSum, quiet.back() * quiet.back(), 1.0e-15);   // one value left
        pushAll (zeros, 1);
        // Once that value has left, the sum must be exactly zero, not merely small.
        EXPECT_EQ (channel.windowSum, 0.0);
        pushAll (zeros, windowSize);
        EXPECT_EQ (channel.windowSum, 0.0);
    }
}
