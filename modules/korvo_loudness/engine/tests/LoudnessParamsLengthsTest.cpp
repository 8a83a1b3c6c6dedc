/*
 * Tests how LoudnessParams turns parameter values into sizes and sample counts: the FFT size for
 * each index, and history length and budgets in each unit. It also checks how bad tempos, zero or
 * NaN operands and huge values are bounded, the default window and peak test per loudness type,
 * and the mapping of legacy timing modes to the third scheme. Lengths come from the sample rate
 * and tempo given through setSampleRate and setBpm.
 */
#include "engine/LoudnessParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST (LoudnessParams, FftSizeFollowsTheIndexAndFallsBackTo2048)
{
    LoudnessParams params;
    // Index i gives 128 times 2 to the power i.
    const int expected[] = { 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536 };

    for (int index = 0; index < 10; ++index)
    {
        params.setInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, index, 0);
        EXPECT_EQ (params.getFftSize(), expected[index]) << index;
    }

    // Any index outside 0 to 9 falls back to 2048.
    for (int bad : { -1, 10, 1000, std::numeric_limits<int>::min() })
    {
        params.setInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, bad, 0);
        EXPECT_EQ (params.getFftSize(), 2048) << bad;
    }
}

TEST (LoudnessParams, HistoryLengthInEveryUnit)
{
    LoudnessParams params;
    params.setSampleRate (48000.0f);
    params.setBpm (120.0f);
    // 1000.5 samples comes out as 1001.
    params.setFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH, 1000.5f, 0);
    params.setFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS, 10.0f, 0);
    params.setFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_MINS, 0.5f, 0);
    params.setFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_NUM, 3.0f, 0);
    params.setFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_DEN, 4.0f, 0);

    // Beats: 3/4 of a beat at 120 bpm is 375 ms, 18000 samples at 48 kHz.
    const struct { int units, samples; } cases[] = { { 0, 1001 }, { 1, 480000 }, { 2, 1440000 }, { 3, 18000 }, { 7, 480000 } };
    // Units 1 and 2 read the seconds and minutes values: 10 s and 0.5 min at 48 kHz are 480000 and
    // 1440000. Unit 7 is unknown and answers as seconds.
    for (const auto& c : cases)
    {
        params.setInt (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2, c.units, 0);
        EXPECT_EQ (params.getHistoryLengthSamples(), c.samples) << "units " << c.units;
    }
}

TEST (LoudnessParams, BudgetsInEveryUnit)
{
    LoudnessParams params;
    params.setSampleRate (44100.0f);
    params.setBpm (60.0f);
    params.setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET, 300.0f, 0);
    params.setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, 10.0f, 0);
    params.setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_NUM, 1.0f, 0);
    params.setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_DEN, 2.0f, 0);
    params.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 50.0f, 0);
    params.setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, 100.0f, 0);

    // Percent: 50 % of 100 ms is 50 ms, 2205 samples.
    const struct { int units, samples; } cases[] = { { 0, 300 }, { 1, 441 }, { 2, 22050 }, { 3, 2205 }, { 9, 300 } };
    // At 44.1 kHz, 10 ms is 441 samples. Half a beat at 60 bpm is 0.5 s, 22050 samples. The
    // unknown unit 9 answers as raw samples.
    for (const auto& c : cases)
    {
        params.setInt (PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS, c.units, 0);
        EXPECT_EQ (params.getLookaheadBudgetSamples(), c.samples) << "units " << c.units;
    }

    params.setFloat (PLUGIN_PARAM_FLOAT_ATTACK_BUDGET_MS, 20.0f, 0);
    params.setInt (PLUGIN_PARAM_INT_ATTACK_BUDGET_UNITS, 1, 0);
    // 20 ms at 44.1 kHz is 882 samples.
    EXPECT_EQ (params.getAttackBudgetSamples(), 882);
    params.setFloat (PLUGIN_PARAM_FLOAT_ATTACK_BUDGET, -5.0f, 0);
    params.setInt (PLUGIN_PARAM_INT_ATTACK_BUDGET_UNITS, 0, 0);
    // A negative budget gives 0 samples.
    EXPECT_EQ (params.getAttackBudgetSamples(), 0);
}

TEST (LoudnessParams, BadTemposAndOperandsGiveBoundedLengths)
{
    LoudnessParams params;
    params.setSampleRate (48000.0f);
    params.setInt (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2, 3, 0);
    params.setFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_NUM, 4.0f, 0);
    params.setFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_DEN, 1.0f, 0);

    // Four beats at the fallback of 128 bpm: 1875 ms, 90000 samples.
    const float inf = std::numeric_limits<float>::infinity();
    for (float tempo : { 0.0f, -120.0f, std::nanf (""), inf, -inf })
    {
        params.setBpm (tempo);
        EXPECT_EQ (params.getHistoryLengthSamples(), 90000) << tempo;
    }

    params.setBpm (1.0e-30f);   // valid but absurd: bounded, not undefined
    EXPECT_EQ (params.getHistoryLengthSamples(), LoudnessParams::MAX_LENGTH_SAMPLES);

    params.setBpm (120.0f);
    // A zero denominator gives the longest length allowed.
    params.setFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_DEN, 0.0f, 0);
    EXPECT_EQ (params.getHistoryLengthSamples(), LoudnessParams::MAX_LENGTH_SAMPLES);
    params.setFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_NUM, 0.0f, 0);   // 0 / 0
    // 0 / 0 gives no length at all instead of the maximum.
    EXPECT_EQ (params.getHistoryLengthSamples(), 0);

    params.setInt (PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS, 0, 0);
    // A NaN budget gives 0, and a huge one is clamped to MAX_LENGTH_SAMPLES.
    params.setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET, std::nanf (""), 0);
    EXPECT_EQ (params.getLookaheadBudgetSamples(), 0);
    params.setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET, 1.0e20f, 0);
    EXPECT_EQ (params.getLookaheadBudgetSamples(), LoudnessParams::MAX_LENGTH_SAMPLES);
}

TEST (LoudnessParams, DefaultWindowsAndPeakTypes)
{
    LoudnessParams params;
    params.setSampleRate (48000.0f);
    params.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, 0);
    params.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 1024.0f, 0);

    // Types 0 and 5 default to 400 ms, types 1, 6, 10 and 11 to 3 s, and types 2 and 7 to 300 ms.
    // Types 3, 4, 8, 9 and 12 take the block length, 1024 samples at 48 kHz, 21.333 ms. Only 3, 4,
    // 8 and 9 count as peak types.
    const struct { int type; float ms; bool peak; } cases[] = {
        { 0, 400.0f, false }, { 5, 400.0f, false }, { 1, 3000.0f, false }, { 6, 3000.0f, false },
        { 10, 3000.0f, false }, { 11, 3000.0f, false }, { 2, 300.0f, false }, { 7, 300.0f, false },
        { 3, 21.3333f, true }, { 4, 21.3333f, true }, { 8, 21.3333f, true }, { 9, 21.3333f, true }, { 12, 21.3333f, false } };

    for (const auto& c : cases)
    {
        EXPECT_NEAR (params.getDefaultWindowMs (c.type), c.ms, 1.0e-3f) << "type " << c.type;
        EXPECT_EQ (params.isPeakType (c.type), c.peak) << "type " << c.type;
    }

    // Type 13 answers with the configured type's window and peak test.
    params.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, 7, 0);
    EXPECT_EQ (params.getDefaultWindowMs (13), 300.0f);
    params.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, 8, 0);
    EXPECT_TRUE (params.isPeakType (13));
}

TEST (LoudnessParams, LegacyTimingModes)
{
    // Version 1 modes 1 to 3 and 5 to 7 map in pairs onto 2 to 4. Modes 0, 4 and 8, and the
    // out-of-range -1, map to 1.
    const struct { int mode, v3; } v1[] = { { 0, 1 }, { 1, 2 }, { 5, 2 }, { 2, 3 }, { 6, 3 }, { 3, 4 }, { 7, 4 }, { 4, 1 }, { 8, 1 }, { -1, 1 } };
    for (const auto& c : v1)
        EXPECT_EQ (LoudnessParams::timingModeToV3 (c.mode), c.v3) << c.mode;

    // Version 2 modes 0 to 3 map to 1 to 4. Mode 4 and the out-of-range -3 map to 1.
    const struct { int mode, v3; } v2[] = { { 0, 1 }, { 1, 2 }, { 2, 3 }, { 3, 4 }, { 4, 1 }, { -3, 1 } };
    for (const auto& c : v2)
        EXPECT_EQ (LoudnessParams::timingModeV2ToV3 (c.mode), c.v3) << c.mode;
}
