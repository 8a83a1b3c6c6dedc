#include "visualization/LoudnessDisplayRangeTracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr float infinity = std::numeric_limits<float>::infinity();

/** The Source panel shown alone, with the automatic range on. */
LoudnessDisplayRangeTracker::Inputs sourceOnly (float lowest, float highest)
{
    LoudnessDisplayRangeTracker::Inputs inputs;
    inputs.rangeAuto = true;
    inputs.panelRows[MEASUREMENT_SOURCE][MEASUREMENT_SOURCE] = true;
    inputs.panelRows[MEASUREMENT_NORMAL][MEASUREMENT_SOURCE] = true;
    inputs.rowLevels[MEASUREMENT_SOURCE] = { lowest, highest };
    return inputs;
}

/** A fixed grid step of 6 dB. */
float sixDecibels (const LoudnessDisplayRange&) { return 6.0f; }
} // namespace

TEST (LoudnessDisplayRangeTracker, TheManualRangeIsTheParametersClamped)
{
    LoudnessDisplayRangeTracker tracker;
    LoudnessDisplayRangeTracker::Inputs inputs;
    inputs.manual = { -200.0f, 55.0f };
    tracker.update (0.0, inputs, sixDecibels);

    for (int32_t panel = 0; panel < MEASUREMENT_COUNT; ++panel)
    {
        EXPECT_EQ (tracker.getPanelRange (panel).lower, -160.0f);
        EXPECT_EQ (tracker.getPanelRange (panel).upper, 40.0f);
    }
    // Drawn padded by a tenth of the span on both ends.
    const auto padded = tracker.getPanelRange (MEASUREMENT_SOURCE).padded();
    EXPECT_FLOAT_EQ (padded.lower, -180.0f);
    EXPECT_FLOAT_EQ (padded.upper, 60.0f);
    EXPECT_FALSE (tracker.isMoving());
}

TEST (LoudnessDisplayRangeTracker, AutomaticTargetsWidenByATenthAndSpanAtLeastThreeDecibels)
{
    const struct { float lowest, highest, lower, upper; } cases[] = {
        { -60.0f, -20.0f, -64.0f, -16.0f }, { -12.0f, -12.0f, -13.5f, -10.5f }, { -11.0f, -10.0f, -12.0f, -9.0f },
        { -13.0f, -10.0f, -13.3f, -9.7f },
    };
    for (const auto& c : cases)
    {
        const auto target = LoudnessDisplayRangeTracker::widenedTarget ({ c.lowest, c.highest });
        EXPECT_FLOAT_EQ (target.lower, c.lower) << c.lowest << " .. " << c.highest;
        EXPECT_FLOAT_EQ (target.upper, c.upper) << c.lowest << " .. " << c.highest;
    }
    EXPECT_FALSE (LoudnessDisplayRangeTracker::widenedTarget ({ -infinity, -infinity }).isFinite());
}

TEST (LoudnessDisplayRangeTracker, RangesWidenWithinTensOfMillisecondsAndNarrowOverASecond)
{
    LoudnessDisplayRangeTracker tracker;
    tracker.update (0.0, sourceOnly (-60.0f, -20.0f), sixDecibels);
    // The first update takes the target at once: -64 .. -16.
    EXPECT_FLOAT_EQ (tracker.getRowRange (MEASUREMENT_SOURCE).upper, -16.0f);

    // Levels wobbling by less than a grid step move nothing.
    for (int frame = 1; frame <= 30; ++frame)
        tracker.update (frame * 16.0, sourceOnly (-60.0f + (frame % 2 ? 1.0f : -1.0f), -20.0f + (frame % 2 ? 2.0f : -2.0f)), sixDecibels);
    EXPECT_FLOAT_EQ (tracker.getRowRange (MEASUREMENT_SOURCE).upper, -16.0f);
    EXPECT_FLOAT_EQ (tracker.getRowRange (MEASUREMENT_SOURCE).lower, -64.0f);

    // A 20 dB rise: the upper end, -16 -> target 4 + 0.1 x 60 = 10, follows exp (-t / 30 ms).
    auto now = 30 * 16.0;
    auto upperAfter = [&] (double ms, float highest)
    {
        const auto end = now + ms;
        while (now < end)
        {
            now += 4.0;
            tracker.update (now, sourceOnly (-60.0f, highest), sixDecibels);
        }
        return tracker.getRowRange (MEASUREMENT_SOURCE).upper;
    };
    const auto target = 0.0f + 0.1f * 60.0f;
    const auto after30 = upperAfter (32.0, 0.0f);
    EXPECT_NEAR (after30, target + (-16.0f - target) * std::exp (-32.0f / 30.0f), 0.05f);
    EXPECT_TRUE (tracker.isMoving());
    EXPECT_NEAR (upperAfter (120.0, 0.0f), target, 0.05f * 22.0f);   // within 5 % after 150 ms

    // The level falls back: the upper end narrows with exp (-t / 300 ms), slowly.
    upperAfter (400.0, 0.0f);
    const auto start = tracker.getRowRange (MEASUREMENT_SOURCE).upper;
    const auto narrowTarget = -20.0f + 0.1f * 40.0f;
    const auto after300 = upperAfter (300.0, -20.0f);
    EXPECT_NEAR (after300, narrowTarget + (start - narrowTarget) * std::exp (-1.0f), 0.2f);
    EXPECT_GT (after300 - narrowTarget, 5.0f);                       // still far after 300 ms
    EXPECT_NEAR (upperAfter (1700.0, -20.0f), narrowTarget, 0.05f);  // there after about two seconds
}

TEST (LoudnessDisplayRangeTracker, NonFiniteLevelsAndBackwardClocksLeaveTheRangesAlone)
{
    LoudnessDisplayRangeTracker tracker;
    tracker.update (1000.0, sourceOnly (-50.0f, -10.0f), sixDecibels);
    const auto before = tracker.getPanelRange (MEASUREMENT_SOURCE);

    tracker.update (1016.0, sourceOnly (-infinity, -infinity), sixDecibels);          // a silent row
    tracker.update (1032.0, sourceOnly (std::nanf (""), std::nanf ("")), sixDecibels);
    tracker.update (900.0, sourceOnly (-20.0f, 20.0f), sixDecibels);                  // the clock went back
    tracker.update (900.0, sourceOnly (-20.0f, 20.0f), sixDecibels);                  // no time passed
    tracker.update (std::numeric_limits<double>::quiet_NaN(), sourceOnly (-20.0f, 20.0f), sixDecibels);

    const auto after = tracker.getPanelRange (MEASUREMENT_SOURCE);
    EXPECT_FLOAT_EQ (after.lower, before.lower);
    EXPECT_FLOAT_EQ (after.upper, before.upper);
    EXPECT_TRUE (after.isFinite());
}

TEST (LoudnessDisplayRangeTracker, PanelsSpanTheirRowsWithinOneHundredTwentyDecibels)
{
    LoudnessDisplayRangeTracker tracker;
    auto inputs = sourceOnly (-150.0f, -5.0f);
    inputs.panelRows[MEASUREMENT_SOURCE][MEASUREMENT_TARGET] = true;   // Source over Target
    inputs.panelRows[MEASUREMENT_NORMAL][MEASUREMENT_TARGET] = true;
    inputs.rowLevels[MEASUREMENT_TARGET] = { -40.0f, 10.0f };
    tracker.update (0.0, inputs, sixDecibels);

    // Rows: -164.5 .. 9.5 (clamped to -160) and -45 .. 15; the panel: up to 15, down to 15 - 120.
    EXPECT_FLOAT_EQ (tracker.getRowRange (MEASUREMENT_SOURCE).lower, -160.0f);
    EXPECT_FLOAT_EQ (tracker.getPanelRange (MEASUREMENT_SOURCE).upper, 15.0f);
    EXPECT_FLOAT_EQ (tracker.getPanelRange (MEASUREMENT_SOURCE).lower, -105.0f);
    EXPECT_FLOAT_EQ (tracker.getPanelRange (MEASUREMENT_NORMAL).lower, -105.0f);

    // All below -120 dB: the panel still reaches up to -120.
    LoudnessDisplayRangeTracker quiet;
    quiet.update (0.0, sourceOnly (-150.0f, -140.0f), sixDecibels);
    EXPECT_FLOAT_EQ (quiet.getPanelRange (MEASUREMENT_SOURCE).upper, -120.0f);

    // A panel without rows keeps no value.
    EXPECT_FALSE (quiet.getPanelRange (MEASUREMENT_OUTPUT).isFinite());
}
