/*
 * Checks LoudnessParams against the parameter tables. A fresh object holds each float, int and
 * bool default, except that parameters whose reset is PLUGIN_RESET_NEVER start at zero or false.
 * The tests also pin the per-measure parameter lookups and their fallback, the mapping from window
 * type to algorithm, the snapshot switches that exist only for three measurement types, the quiet
 * context readout and the engine clock. The clock test re-runs itself as a child process, because
 * capture mode is fixed for the whole process by its command line.
 */
#include "engine/LoudnessParams.h"

#include "settings/PluginCommandLine.h"

#include <gtest/gtest.h>

TEST (LoudnessParams, ConstructionHoldsTheTableDefaults)
{
    const LoudnessParams params;

    // A few spot values from the tables; each expectation streams the parameter id, so a failure
    // names the parameter.
    const struct { uint32_t index; float value; } floats[] = {
        { PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 2048 }, { PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS, 30 },
        { PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, 0.04f }, { PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS, 0.4f },
        { PLUGIN_PARAM_FLOAT_SOURCE_R, 61 }, { PLUGIN_PARAM_FLOAT_LOUDNESS_MIN, -90 }, { PLUGIN_PARAM_FLOAT_BUCKET_COUNT, -1 },
        { PLUGIN_PARAM_FLOAT_KAISER_BETA, 6 }, { PLUGIN_PARAM_FLOAT_BPM, 128 }, { PLUGIN_PARAM_FLOAT_COMPENSATION_TARGET_LOUDNESS, -14 },
        { PLUGIN_PARAM_FLOAT_TRUE_GAIN_MIN, 0 }, { PLUGIN_PARAM_FLOAT_PROGRAM_CHANGE_CHANNEL, 0 },
    };
    for (const auto& c : floats)
        EXPECT_EQ (params.getFloat (c.index), c.value) << pluginParamFloatId (c.index);

    const struct { uint32_t index; int32_t value; } ints[] = {
        { PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 1 }, { PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, 6 }, { PLUGIN_PARAM_INT_METER_TYPE_V2, 7 },
        { PLUGIN_PARAM_INT_TIMING_MODE_V3, 2 }, { PLUGIN_PARAM_INT_SYNC_THRESHOLD_MODE, 3 }, { PLUGIN_PARAM_INT_OUTPUT_TYPE, 0 },
    };
    for (const auto& c : ints)
        EXPECT_EQ (params.getInt (c.index), c.value) << pluginParamIntId (c.index);

    EXPECT_TRUE (params.getDelayCompensation());
    EXPECT_TRUE (params.getHostBPM());   // the tests run as a plug-in process
    EXPECT_TRUE (params.getSnapshotShowFor (MEASUREMENT_TARGET));
    EXPECT_TRUE (params.getThresholdLink (LOUDNESS_ALGORITHM_INTEGRATED));
    EXPECT_FALSE (params.getThresholdLink (LOUDNESS_ALGORITHM_PEAK));
    EXPECT_FALSE (params.getBool (PLUGIN_PARAM_BOOL_EQ_BAND8_ENABLED));
}

TEST (LoudnessParams, ConstructionHoldsEveryTableDefaultAndZeroForTheNeverReset)
{
    const LoudnessParams params;

    for (uint32_t i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
    {
        const auto& info = pluginParamFloatInfo (i);
        // A NEVER-reset parameter is not seeded from its table default, so it reads 0 after
        // construction.
        EXPECT_EQ (params.getFloat (i), info.reset == PLUGIN_RESET_NEVER ? 0.0f : info.defaultValue) << info.id;
    }

    for (uint32_t i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
    {
        const auto& info = pluginParamIntInfo (i);
        EXPECT_EQ (params.getInt (i), info.reset == PLUGIN_RESET_NEVER ? 0 : info.defaultValue) << info.id;
    }

    for (uint32_t i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
    {
        const auto& info = pluginParamBoolInfo (i);
        // Bools take the plug-in default, since the test binary runs as a plug-in process;
        // NEVER-reset bools read false.
        EXPECT_EQ (params.getBool (i), info.reset != PLUGIN_RESET_NEVER && info.defaultPlugin) << info.id;   // a plug-in process
    }
}

TEST (LoudnessParams, SnapshotSwitchesExistOnlyForSourceTargetAndOutput)
{
    LoudnessParams params;
    for (const int32_t type : { MEASUREMENT_SOURCE, MEASUREMENT_TARGET, MEASUREMENT_OUTPUT })
    {
        params.setSnapshotEnableFor (type, true);
        params.setSnapshotFillFor (type, true);
        EXPECT_TRUE (params.getSnapshotEnableFor (type)) << type;
        EXPECT_TRUE (params.getSnapshotFillFor (type)) << type;
    }
    EXPECT_TRUE (params.getBool (PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_OUT));
    EXPECT_TRUE (params.getBool (PLUGIN_PARAM_BOOL_SNAPSHOT_FILL_TRG));

    // These types have no snapshot switch, so writes are dropped and reads give false. SOURCE's
    // show switch keeps its default true through these writes.
    for (const int32_t type : { (int32_t) MEASUREMENT_NORMAL, 4, -1 })
    {
        params.setSnapshotShowFor (type, false);
        EXPECT_FALSE (params.getSnapshotEnableFor (type)) << type;
        EXPECT_FALSE (params.getSnapshotShowFor (type)) << type;
    }
    EXPECT_TRUE (params.getSnapshotShowFor (MEASUREMENT_SOURCE));
}

TEST (LoudnessParams, PerMeasureLookupsFallBackToMomentary)
{
    // Each row gives the parameter index expected from the four lookups. Types 6 and -1 give the
    // same indices as type 0, which is the fallback.
    const struct { int32_t type; int32_t ceiling, enable, link, threshold; } cases[] = {
        { 0, 129, 54, 42, 48 }, { 3, 132, 57, 45, 51 }, { 5, 134, 59, 47, 53 }, { 6, 129, 54, 42, 48 }, { -1, 129, 54, 42, 48 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (limiterCeilingParamFor (c.type), c.ceiling) << c.type;
        EXPECT_EQ (enableParamFor (c.type), c.enable) << c.type;
        EXPECT_EQ (channelLinkParamFor (c.type), c.link) << c.type;
        EXPECT_EQ (thresholdLinkParamFor (c.type), c.threshold) << c.type;
    }

    // Window types 0 to 4 and 5 to 9 both map onto measures 0 to 4. Types 10 and 11 map onto 5,
    // and 12, 13 and any negative type map onto 0.
    const int32_t measures[] = { 0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 5, 5, 0, 0 };
    for (int32_t windowType = 0; windowType < 14; ++windowType)
        EXPECT_EQ (toLoudnessAlgorithmType (windowType), measures[windowType]) << windowType;
    EXPECT_EQ (toLoudnessAlgorithmType (-7), 0);
}

TEST (LoudnessParams, ContextReadoutIsQuietRightAfterConstruction)
{
    LoudnessParams params;
    // Right after construction, a request to show float 12 still leaves kind NONE and index -1,
    // while the hold time reads 3000.
    params.showParamContext (LoudnessParams::CONTEXT_FLOAT, 12);
    EXPECT_EQ (params.getContextKind(), LoudnessParams::CONTEXT_NONE);
    EXPECT_EQ (params.getContextIndex(), -1);
    EXPECT_EQ (params.getContextHoldMs(), 3000);
}

TEST (LoudnessParams, EngineClockRunsOnAudioInCaptureModeOnly)
{
    // In the parent run the clock is wall time. An hour's worth of samples at 48 kHz still reads
    // under an hour, because far less real time has passed.
    if (! isCaptureMode())
    {
        // Outside capture mode the clock is wall time, whatever was processed.
        LoudnessParams params;
        params.setSampleRate (48000.0f);
        params.addProcessedSamples (48000 * 3600);
        EXPECT_LT (params.currentTimeMs(), 3600.0 * 1000.0);

        // The mode is fixed for the process from its command line: check it in a child run.
        juce::ChildProcess child;
        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
        // Only this test runs in the child, and --captureName=clock switches it into capture mode.
        // The parent passes if the child exits with 0 and reports one passed test.
        ASSERT_TRUE (child.start (juce::StringArray { self, "--gtest_filter=LoudnessParams.EngineClockRunsOnAudioInCaptureModeOnly",
                                                      "--captureName=clock" }));
        const auto output = child.readAllProcessOutput();
        ASSERT_TRUE (child.waitForProcessToFinish (60000));
        EXPECT_EQ (child.getExitCode(), 0u) << output;
        EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
        return;
    }

    // This is the child side; the capture name comes from the command line given above.
    EXPECT_STREQ (getCaptureName(), "clock");

    LoudnessParams params;
    params.setSampleRate (48000.0f);
    EXPECT_DOUBLE_EQ (params.currentTimeMs(), 0.0);
    // Sample clock: 96000 samples at 48000 Hz are 2 s, or 2000 ms. The 24 more samples below are
    // 0.5 ms, giving 2000.5.
    params.addProcessedSamples (96000);
    EXPECT_DOUBLE_EQ (params.currentTimeMs(), 2000.0);
    params.addProcessedSamples (24);
    EXPECT_DOUBLE_EQ (params.currentTimeMs(), 2000.5);
}
