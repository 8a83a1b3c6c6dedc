/*
 * Checks PluginRunningExtremum, which keeps for each channel the newest value, the maximum or
 * minimum over a sliding window of recent pushes, and the extreme of every push since the last
 * reset. Configuring picks max or min, the window length and the channel count. A reset restarts
 * at the identity, -inf for a maximum and +inf for a minimum, and a window change keeps only the
 * values still inside the new window. Random runs are compared with a brute-force scan.
 */
#include "dsp/PluginRunningExtremum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace
{
    constexpr float inf = std::numeric_limits<float>::infinity();

    // The extreme of the last `window` values of `values[0..end)`, by brute force.
    float bruteForce (const std::vector<float>& values, size_t end, uint32_t window, bool maximum)
    {
        // Starting at the identity makes an empty range give -inf or +inf, which is also what the
        // tracker reports for a channel never pushed.
        float result = maximum ? -inf : inf;
        // Early on fewer than window values exist, so the range starts at 0.
        for (size_t i = end > window ? end - window : 0; i < end; ++i)
            result = maximum ? std::max (result, values[i]) : std::min (result, values[i]);
        return result;
    }
} // namespace

TEST (PluginRunningExtremum, WindowExtremeMatchesBruteForceOverRandomRuns)
{
    for (const bool maximum : { true, false })
    {
        for (const uint32_t window : { 1u, 2u, 7u, 64u })
        {
            SCOPED_TRACE (testing::Message() << (maximum ? "max" : "min") << " window " << window);
            std::mt19937 random (1234u + window);
            std::uniform_int_distribution<int> level (-40, 0);   // repeats exercise ties

            PluginRunningExtremum tracker;
            // Two channels are configured but only channel 1 is pushed, so channel 0 shows that
            // channels stay apart.
            maximum ? tracker.configureMax (window, 2) : tracker.configureMin (window, 2);

            std::vector<float> values;
            for (int i = 0; i < 500; ++i)
            {
                values.push_back ((float) level (random));
                maximum ? tracker.pushMax (values.back(), 1) : tracker.pushMin (values.back(), 1);

                // Exact equality holds because picking an extreme does no arithmetic.
                ASSERT_EQ (tracker.getWindowExtreme (1), bruteForce (values, values.size(), window, maximum)) << "push " << i;
                ASSERT_EQ (tracker.getNewest (1), values.back());
            }

            const auto allTime = maximum ? *std::max_element (values.begin(), values.end())
                                         : *std::min_element (values.begin(), values.end());
            EXPECT_EQ (tracker.getAllTimeExtreme (1), allTime);
            EXPECT_EQ (tracker.getWindowExtreme (0), maximum ? -inf : inf) << "other channel untouched";
        }
    }
}

TEST (PluginRunningExtremum, ResetRestartsMaximumAtMinusInfinityAndMinimumAtPlusInfinity)
{
    PluginRunningExtremum maxTracker, minTracker;
    maxTracker.configureMax (4, 1);
    minTracker.configureMin (4, 1);
    maxTracker.pushMax (-3.0f, 0);
    minTracker.pushMin (-3.0f, 0);

    maxTracker.reset();
    minTracker.resetWithWindow (8);

    EXPECT_EQ (maxTracker.getAllTimeExtreme (0), -inf);
    EXPECT_EQ (minTracker.getAllTimeExtreme (0), inf);
    EXPECT_EQ (minTracker.getWindowExtreme (0), inf);

    // A minimum that restarted at -inf would never see a real value again.
    minTracker.pushMin (5.0f, 0);
    EXPECT_EQ (minTracker.getAllTimeExtreme (0), 5.0f);
    EXPECT_EQ (minTracker.getWindowLength(), 8u);
}

TEST (PluginRunningExtremum, ShorterWindowDropsValuesThatLeftIt)
{
    PluginRunningExtremum tracker;
    tracker.configureMax (8, 1);
    for (const float v : { 9.0f, 1.0f, 2.0f, 3.0f })
        tracker.pushMax (v, 0);

    EXPECT_EQ (tracker.getWindowExtreme (0), 9.0f);
    tracker.setWindowLength (3);
    // Shortening the window drops 9 at once; the last three pushes are 1, 2 and 3.
    EXPECT_EQ (tracker.getWindowExtreme (0), 3.0f);   // 9 was four pushes ago
    tracker.pushMax (0.0f, 0);
    tracker.pushMax (0.0f, 0);
    // After two zeros the window holds 3, 0, 0; the third zero pushes 3 out.
    EXPECT_EQ (tracker.getWindowExtreme (0), 3.0f);
    tracker.pushMax (0.0f, 0);
    EXPECT_EQ (tracker.getWindowExtreme (0), 0.0f);
}

TEST (PluginRunningExtremum, ResetWithLongerWindowKeepsTheWholeWindow)
{
    PluginRunningExtremum tracker;
    tracker.configureMax (2, 1);
    // Lengthening the window by reset lets all six following pushes count, so the oldest, 10,
    // still rules.
    tracker.resetWithWindow (6);

    for (const float v : { 10.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f })
        tracker.pushMax (v, 0);

    EXPECT_EQ (tracker.getWindowExtreme (0), 10.0f);
}

TEST (PluginRunningExtremum, OutOfRangeChannelsAreIgnored)
{
    PluginRunningExtremum tracker;
    tracker.configureMax (4, 1);
    // With one channel configured, channels 1 and -1 are out of range and change nothing.
    tracker.pushMax (1.0f, 1);
    tracker.pushMax (1.0f, -1);
    EXPECT_EQ (tracker.getNewest (1), -inf);
    EXPECT_EQ (tracker.getWindowExtreme (0), -inf);
}
