/*
 * Checks the axis helpers against worked numbers: the grid step chosen for a range, how many
 * labels fit along the level strips, the ticks of each frequency scale, label texts, level ticks,
 * text box placement and the state hash. Most comparisons are exact; ticks that come from
 * logarithms or powers use tolerances. Two local helpers supply expected values: the labelled tick
 * values in order, and FNV-1a over a list of bytes.
 */
#include "visualization/LoudnessAxes.h"

#include "dsp/PluginFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Keeps only the values of labelled ticks, in tick order.
std::vector<float> labelled (const std::vector<LoudnessAxisTick>& ticks)
{
    std::vector<float> values;
    for (const auto& tick : ticks)
        if (tick.labelled)
            values.push_back (tick.value);
    return values;
}

/** FNV-1a of the bytes, computed the plain way. */
uint32_t fnv1a (std::initializer_list<uint8_t> bytes)
{
    // The 32-bit FNV offset basis and prime; each byte is XORed in before the multiply, which
    // makes this FNV-1a.
    uint32_t h = 2166136261u;
    for (const auto b : bytes)
        h = (h ^ b) * 16777619u;
    return h;
}
} // namespace

TEST (LoudnessAxes, TheGridStepIsTheFirstThatLeavesNoMoreStepsThanLabels)
{
    // Each row gives a range, the labels that fit and the expected step; steps are compared as
    // exact floats.
    const struct { float lower, upper; int fit; float step; } cases[] = {
        { 0.0f, 40.0f, 5, 12.0f }, { 0.0f, 1.0f, 10, 0.1f }, { 0.0f, 1.0f, 9, 0.5f }, { -100.0f, 0.0f, 10, 12.0f },
        { -101.0f, 31.0f, 20, 12.0f }, { -101.0f, 31.0f, 25, 6.0f }, { 0.0f, 300.0f, 2, 60.0f }, { 0.0f, 30.0f, 1, 30.0f },
    };
    for (const auto& c : cases)
        EXPECT_EQ (LoudnessAxes::chooseGridStep ({ c.lower, c.upper }, c.fit), c.step) << c.lower << " .. " << c.upper << ", " << c.fit;

    // With room for no label there is no step, reported as -infinity; levelTicks below yields
    // nothing for such a step.
    EXPECT_EQ (LoudnessAxes::chooseGridStep ({ 0.0f, 40.0f }, 0), -std::numeric_limits<float>::infinity());
}

TEST (LoudnessAxes, LabelsFitAlongTheLevelStripsOnly)
{
    // Only the line height and label width are set; every expected count follows from these two.
    LoudnessLabelMetrics metrics;
    metrics.lineHeight6 = 20.0f;
    metrics.gridLabelWidth = 54.0f;   // a horizontal label takes 1.5 x (54 + 6) = 90 pixels

    std::vector<LoudnessAxisRecord> records;
    EXPECT_EQ (LoudnessAxes::labelsThatFit (records, metrics), 0);

    records.push_back ({ {}, { 0, 0, 900, 40 }, 1, true, false });    // a frequency strip does not count
    EXPECT_EQ (LoudnessAxes::labelsThatFit (records, metrics), 0);

    records.push_back ({ {}, { 900, 0, 60, 410 }, 0, false, true });  // 410 / 20
    // A vertical level strip allows its height over the line height: 410 / 20 = 20.5, rounded down
    // to 20.
    EXPECT_EQ (LoudnessAxes::labelsThatFit (records, metrics), 20);
    records.push_back ({ {}, { 0, 0, 900, 40 }, 1, true, true });     // 900 / 90, the smaller
    // The count is the smallest over all level strips, so the horizontal strip's 10 replaces 20.
    EXPECT_EQ (LoudnessAxes::labelsThatFit (records, metrics), 10);
    records.push_back ({ {}, { 0, 0, 10, 10 }, 2, false, true });     // never fewer than one
    EXPECT_EQ (LoudnessAxes::labelsThatFit (records, metrics), 1);
}

TEST (LoudnessAxes, FrequencyTicksFollowTheScale)
{
    std::vector<LoudnessAxisTick> ticks;

    // Log at 48 kHz (up to 23520 Hz): every j x 10^k above 10 Hz, labels at the decades.
    LoudnessAxes::frequencyTicks (FREQUENCY_SCALE_LOG10, 23520.0f, ticks);
    EXPECT_EQ (labelled (ticks), (std::vector<float> { 100.0f, 1000.0f, 10000.0f }));
    // 20 to 90 Hz (10 Hz is not above the lower end), 100 to 900 Hz, 1 to 9 kHz, then 10 and 20
    // kHz below 23520 Hz.
    EXPECT_EQ (ticks.size(), 8u + 9u + 9u + 2u);
    EXPECT_FLOAT_EQ (ticks.front().value, 20.0f);
    EXPECT_FLOAT_EQ (ticks.back().value, 20000.0f);
    // ticks[8] is 100 Hz, placed at its log distance from 10 Hz over the span's: log10 (10) /
    // log10 (2352), about 0.297.
    EXPECT_NEAR (ticks[8].position, std::log10 (100.0f / 10.0f) / std::log10 (23520.0f / 10.0f), 1.0e-5f);

    // Linear: every kilohertz, labels every 5 kHz.
    LoudnessAxes::frequencyTicks (FREQUENCY_SCALE_LINEAR, 21609.0f, ticks);
    // 1 kHz to 21 kHz, all below 21609 Hz; ticks[4] is 5 kHz, placed linearly between 10 Hz and
    // the top.
    EXPECT_EQ (ticks.size(), 21u);
    EXPECT_EQ (labelled (ticks), (std::vector<float> { 5000.0f, 10000.0f, 15000.0f, 20000.0f }));
    EXPECT_NEAR (ticks[4].position, (5000.0f - 10.0f) / (21609.0f - 10.0f), 1.0e-5f);

    // Note: every C from the first above 10 Hz (C0, 16.35 Hz) to the last below the top (C10).
    LoudnessAxes::frequencyTicks (FREQUENCY_SCALE_NOTE, 21609.0f, ticks);
    ASSERT_EQ (ticks.size(), 11u);
    for (size_t k = 0; k < ticks.size(); ++k)
    {
        // Tick k is MIDI note 12 (k + 1), the C of octave k: note 12 gives 440 x 2^(-57 / 12),
        // about 16.35 Hz, and C10 (about 16744 Hz) is the last below the top.
        EXPECT_NEAR (ticks[k].value, 440.0f * std::pow (2.0f, (12.0f * (float) (k + 1) - 69.0f) / 12.0f), 1.0e-2f);
        EXPECT_TRUE (ticks[k].labelled);
    }

    // Mel: every 250 mel, labels every 500 mel.
    LoudnessAxes::frequencyTicks (FREQUENCY_SCALE_MEL, 21609.0f, ticks);
    const auto melOf = [] (float f) { return 2595.0f * std::log10 (1.0f + f / 700.0f); };
    ASSERT_FALSE (ticks.empty());
    // mel (21609) is about 3901, so there are floor (15.6) = 15 ticks.
    EXPECT_EQ ((int) ticks.size(), (int) std::floor (melOf (21609.0f) / 250.0f));
    for (const auto& tick : ticks)
    {
        const auto k = (int) std::lround (melOf (tick.value) / 250.0f);
        // Each tick lies within 0.05 mel of a multiple of 250, and exactly the even multiples are
        // labelled.
        EXPECT_NEAR (melOf (tick.value), 250.0f * (float) k, 0.05f);
        EXPECT_EQ (tick.labelled, k % 2 == 0);
    }
}

TEST (LoudnessAxes, LabelTextsByAxisAndStrip)
{
    // Vertical labels start with " - "; level values are right-aligned to seven characters,
    // frequency texts left-aligned to eight, and horizontal kHz numbers are padded to two digits.
    const struct { bool level, horizontal; int32_t scale; float value; const char* text; } cases[] = {
        { true, true, 1, -12.0f, " -12.00 " },
        { true, false, 1, -12.0f, " -  -12.00 " },
        { true, false, 1, 6.0f, " -    6.00 " },
        { false, true, 2, 261.63f, " C4 " },
        { false, false, 2, 16.35f, " - C0      " },
        { false, true, 1, 100.0f, " 100 Hz " },
        { false, false, 1, 100.0f, " - 100 Hz  " },
        { false, true, 0, 5000.0f, "  5 kHz " },
        { false, true, 0, 20000.0f, " 20 kHz " },
        { false, false, 1, 10000.0f, " - 10 kHz  " },
    };
    for (const auto& c : cases)
        EXPECT_EQ (LoudnessAxes::formatLabel (c.level, c.horizontal, c.scale, c.value), juce::String (c.text)) << c.text;
}

TEST (LoudnessAxes, LevelTicksAreTheMultiplesOfTheStepInsideTheRange)
{
    std::vector<LoudnessAxisTick> ticks;
    // The multiples of 12 inside -40 to 0 (-48 falls outside); position is (value + 40) / 40, so
    // -36 sits at 0.1.
    LoudnessAxes::levelTicks ({ -40.0f, 0.0f }, 12.0f, ticks);
    ASSERT_EQ (ticks.size(), 4u);
    const float values[] = { -36.0f, -24.0f, -12.0f, 0.0f };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ (ticks[i].value, values[i]);
        EXPECT_FLOAT_EQ (ticks[i].position, (values[i] + 40.0f) / 40.0f);
    }

    // An empty, non-finite or inverted range gives no ticks, and the vector left from the previous
    // call is emptied.
    for (const auto& bad : { LoudnessDisplayRange { 0.0f, 0.0f }, LoudnessDisplayRange { -INFINITY, 0.0f }, LoudnessDisplayRange { 5.0f, -5.0f } })
    {
        LoudnessAxes::levelTicks (bad, 6.0f, ticks);
        EXPECT_TRUE (ticks.empty());
    }
    LoudnessAxes::levelTicks ({ -40.0f, 0.0f }, -INFINITY, ticks);
    EXPECT_TRUE (ticks.empty());
}

TEST (LoudnessAxes, TextBoxesArePlacedByTheirAnchorMode)
{
    const juce::Rectangle<float> area (100, 50, 400, 300);
    // Text 40 wide, one line of 13: the box is 46 x 19; with a background 50 x 22.
    const struct { int mode; bool background; juce::Point<float> anchor; juce::Rectangle<float> box; } cases[] = {
        { LoudnessAxes::ANCHOR_BELOW, false, { 200, 60 }, { 177, 60, 46, 19 } },
        { LoudnessAxes::ANCHOR_LEFT, false, { 300, 100 }, { 254, 91, 46, 19 } },     // centred on y 100 (90.5 rounded)
        { LoudnessAxes::ANCHOR_ABOVE, true, { 200, 200 }, { 175, 168, 50, 22 } },    // 10 above the pointer
        { LoudnessAxes::ANCHOR_STATUS, true, { 500, 62 }, { 275, 95, 50, 22 } },     // centred in the area
    };
    // ANCHOR_BELOW centres the 46-wide box on x 200 (177) with its top at the anchor; ANCHOR_LEFT
    // puts its right edge at 300 (254); ANCHOR_ABOVE puts the 22-high box's bottom 10 above 200
    // (168).
    for (const auto& c : cases)
        EXPECT_EQ (LoudnessAxes::placeTextBox (40.0f, 1, 13.0f, c.anchor, c.mode, c.background, area, false), c.box) << c.mode;

    // Two lines: a 2-pixel gap between them.
    EXPECT_EQ (LoudnessAxes::placeTextBox (40.0f, 2, 13.0f, { 200, 60 }, LoudnessAxes::ANCHOR_BELOW, false, area, false).getHeight(), 34.0f);
    // Kept inside: moved, and shrunk when larger than the area.
    EXPECT_EQ (LoudnessAxes::placeTextBox (40.0f, 1, 13.0f, { 102, 45 }, LoudnessAxes::ANCHOR_BELOW, false, area, true),
               juce::Rectangle<float> (100, 50, 46, 19));
    // 800 wide text gives an 806-wide box, which is shrunk to the area's 400.
    EXPECT_EQ (LoudnessAxes::placeTextBox (800.0f, 1, 13.0f, { 300, 100 }, LoudnessAxes::ANCHOR_BELOW, false, area, true).getWidth(), 400.0f);
}

TEST (LoudnessAxes, TheStateHashFoldsFnv1aOfEachValue)
{
    LoudnessAxes::StateHash zero;
    zero.add (0u);
    // A lone value's hash is the FNV-1a of its four bytes plus the constant, with nothing folded
    // in yet.
    EXPECT_EQ (zero.get(), fnv1a ({ 0, 0, 0, 0 }) + 0x7F4A7C15u);

    LoudnessAxes::StateHash minusZero;
    minusZero.add (-0.0f);
    // -0.0f has a different bit pattern from 0 yet hashes the same, so zero's sign is dropped
    // before hashing.
    EXPECT_EQ (minusZero.get(), zero.get());

    LoudnessAxes::StateHash two;
    two.add (0x04030201u);
    two.add (true);
    const auto first = fnv1a ({ 1, 2, 3, 4 }) + 0x7F4A7C15u;
    // 0x04030201 is hashed as bytes 1, 2, 3, 4, low byte first, and true as the single byte 1;
    // each later value's own hash is folded in as h ^ (v + (h << 6) + (h >> 2)).
    EXPECT_EQ (two.get(), first ^ (fnv1a ({ 1 }) + 0x7F4A7C15u + (first << 6) + (first >> 2)));

    LoudnessAxes::StateHash other;
    other.add (0x04030201u);
    other.add (false);
    // Only the bool differs, so it must reach the result.
    EXPECT_NE (other.get(), two.get());
}
