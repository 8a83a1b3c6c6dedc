/*
 * Tests the static crossfade, which mixes two inputs into an output by a ratio that moves from a
 * start by a step toward a target and stays within 0 to 1. The call returns the ratio it reached,
 * so a later call can continue the ramp from there. A helper crossfades all-0 into all-1, which
 * makes each output sample its own ratio. A table covers constants, ramps, clamping, empty blocks
 * and steps that are not finite, and further tests chain two calls and mix in place.
 */
#include "dsp/PluginRampProcessor.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
    /** The ratio each sample used, read back from a crossfade of all-0 into all-1. */
    std::vector<float> ratiosOf (int count, float start, float target, float step, float& result)
    {
        // A negative count gives an empty vector; the -1 fill would show any sample the crossfade
        // left unwritten.
        std::vector<float> out ((size_t) std::max (count, 0), -1.0f);
        const std::vector<float> from (out.size(), 0.0f), to (out.size(), 1.0f);
        result = PluginRampProcessor::crossfade (count, { out.data(), from.data(), to.data() }, start, target, step);
        return out;
    }
} // namespace

TEST (PluginRampProcessor, CrossfadeRatios)
{
    // The step is applied before the first sample. In "rising", 0 + 0.25 gives 0.25 first, 1.0
    // arrives on the fourth sample and is held. In "target above 1", 0.9 is followed by 1.3, which
    // is held at 1. With no samples a constant still returns its start clamped: 1.7 gives 1.
    const struct { const char* name; int count; float start, target, step; std::vector<float> ratios; float result; } cases[] = {
        { "constant", 4, 0.5f, 0.0f, 0.0f, { 0.5f, 0.5f, 0.5f, 0.5f }, 0.5f },
        { "constant above 1", 2, 1.5f, 0.0f, 0.0f, { 1.0f, 1.0f }, 1.0f },
        { "constant below 0", 2, -0.5f, 1.0f, 0.0f, { 0.0f, 0.0f }, 0.0f },
        { "rising", 6, 0.0f, 1.0f, 0.25f, { 0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 1.0f }, 1.0f },
        { "falling", 3, 1.0f, 0.0f, -0.5f, { 0.5f, 0.0f, 0.0f }, 0.0f },
        { "stops at the target", 4, 0.0f, 0.5f, 0.25f, { 0.25f, 0.5f, 0.5f, 0.5f }, 0.5f },
        { "target above 1", 4, 0.5f, 3.0f, 0.4f, { 0.9f, 1.0f, 1.0f, 1.0f }, 1.0f },
        { "no samples, ramp", 0, 0.3f, 1.0f, 0.1f, {}, 0.3f },
        { "no samples, constant", 0, 1.7f, 1.0f, 0.0f, {}, 1.0f },
        // A step that is not a number or infinite is no ramp: the start holds, clamped.
        { "step not a number", 3, 0.5f, 1.0f, std::numeric_limits<float>::quiet_NaN(), { 0.5f, 0.5f, 0.5f }, 0.5f },
        { "infinite step", 2, 1.5f, 0.0f, std::numeric_limits<float>::infinity(), { 1.0f, 1.0f }, 1.0f },
        { "minus infinite step", 2, 0.25f, 0.0f, -std::numeric_limits<float>::infinity(), { 0.25f, 0.25f }, 0.25f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        float result = 0.0f;
        const auto ratios = ratiosOf (c.count, c.start, c.target, c.step, result);
        ASSERT_EQ (ratios.size(), c.ratios.size());

        for (size_t i = 0; i < ratios.size(); ++i)
            EXPECT_FLOAT_EQ (ratios[i], c.ratios[i]) << "sample " << i;

        EXPECT_FLOAT_EQ (result, c.result);
    }
}

TEST (PluginRampProcessor, ConsecutiveCallsContinueTheRamp)
{
    float first = 0.0f, second = 0.0f;
    const auto a = ratiosOf (3, 0.0f, 1.0f, 0.125f, first);
    // The second call starts from the first call's result, 0.375, so its first sample is 0.5 and
    // three steps end at 0.75.
    const auto b = ratiosOf (3, first, 1.0f, 0.125f, second);
    EXPECT_FLOAT_EQ (a.back(), 0.375f);
    EXPECT_FLOAT_EQ (b.front(), 0.5f);
    EXPECT_FLOAT_EQ (second, 0.75f);
}

TEST (PluginRampProcessor, MixesSignalsInPlaceAndLeavesOutAloneForNoSamples)
{
    // Long enough for the vectorised constant path, out being from itself.
    std::vector<float> signal (37), other (37);

    for (size_t i = 0; i < signal.size(); ++i)
    {
        signal[i] = (float) i;
        other[i] = 100.0f;
    }

    // Here out is the from buffer itself. A constant ratio of 0.25 weights other, so sample i
    // becomes 0.75 * i + 0.25 * 100.
    PluginRampProcessor::crossfade ((int) signal.size(), { signal.data(), signal.data(), other.data() }, 0.25f, 0.0f, 0.0f);

    for (size_t i = 0; i < signal.size(); ++i)
        EXPECT_FLOAT_EQ (signal[i], 0.75f * (float) i + 25.0f) << i;

    std::vector<float> out (4, 9.0f);
    // Counts of zero and below must leave out untouched.
    PluginRampProcessor::crossfade (0, { out.data(), other.data(), other.data() }, 0.5f, 1.0f, 0.0f);
    PluginRampProcessor::crossfade (-3, { out.data(), other.data(), other.data() }, 0.5f, 1.0f, 0.1f);
    EXPECT_EQ (out, std::vector<float> (4, 9.0f));
}
