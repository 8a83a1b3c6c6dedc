/*
 * Tests pluginPeakOf, pluginCopyWithPeak and pluginScaleWithPeak against a plain loop. Each
 * function must return the largest magnitude with NaNs skipped. The copy and scale functions must
 * also write each output sample bit for bit, NaNs included, and nothing past length. Lengths
 * around vector-width multiples catch mistakes in the whole-vector and tail code paths.
 */
#include "dsp/PluginPeak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
    // The largest magnitude, skipping NaNs, by a plain loop.
    float directPeak (const std::vector<float>& samples)
    {
        // Starting at zero makes an empty or all-NaN input read 0.
        float peak = 0.0f;
        for (const auto x : samples)
            if (! std::isnan (x) && std::fabs (x) > peak)
                peak = std::fabs (x);
        return peak;
    }

    /** The first `a.size()` values of b are those of a, bit for bit (NaNs included). */
    bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
    {
        // memcmp compares bits, because == would report a copied NaN as unequal to itself.
        return std::equal (a.begin(), a.end(), b.begin(), [] (float x, float y) { return std::memcmp (&x, &y, sizeof (float)) == 0; });
    }
} // namespace

TEST (PluginPeak, PeakCopyAndScaleMatchAPlainLoopAtEveryLengthAndPlace)
{
    // Lengths around the vector widths' multiples (whole vectors, tails, shorter than one), the
    // peak first, inside and last, negative or positive, with NaNs about.
    const int lengths[] = { 0, 1, 7, 16, 31, 32, 33, 63, 64, 65, 1440 };
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> value (-0.5f, 0.5f);

    for (const auto length : lengths)
        for (const int place : { 0, length / 2, length - 1 })
            for (const float spike : { 0.75f, -0.9f })
            {
                SCOPED_TRACE (testing::Message() << "length " << length << ", peak at " << place << ", spike " << spike);
                std::vector<float> samples ((size_t) length);
                for (auto& x : samples)
                    x = value (rng);
                if (length > 0)
                    samples[(size_t) place] = spike;
                if (length > 2)
                    samples[(size_t) ((place + 1) % length)] = nan;

                EXPECT_EQ (pluginPeakOf (samples.data(), length), directPeak (samples));

                // The extra slot, preset to 5, catches writes past length.
                std::vector<float> copied ((size_t) length + 1, 5.0f);
                EXPECT_EQ (pluginCopyWithPeak (samples.data(), copied.data(), length), directPeak (samples));
                EXPECT_TRUE (sameBits (samples, copied));
                EXPECT_EQ (copied[(size_t) length], 5.0f);

                std::vector<float> scaled ((size_t) length), expected ((size_t) length);
                for (size_t i = 0; i < samples.size(); ++i)
                    expected[i] = samples[i] * -0.3f;
                EXPECT_EQ (pluginScaleWithPeak (samples.data(), scaled.data(), -0.3f, length), directPeak (expected));
                EXPECT_TRUE (sameBits (expected, scaled));
            }
}

TEST (PluginPeak, NoSamplesReadZero)
{
    float dest[1] = { 2.0f };
    // A null source counts as no samples. The copy must leave dest untouched.
    EXPECT_EQ (pluginPeakOf (nullptr, 8), 0.0f);
    EXPECT_EQ (pluginCopyWithPeak (nullptr, dest, 1), 0.0f);
    EXPECT_EQ (dest[0], 2.0f);
    const float nans[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN() };
    // With only NaNs, the result is 0, not NaN.
    EXPECT_EQ (pluginPeakOf (nans, 2), 0.0f);
}
