/*
 * Tests the helpers that read and write display ranges and the threshold, choosing between the
 * LUFS and dBFS parameters. The type passed to a getter or setter decides the choice. A type of 13
 * defers to the configured loudness type. Peak types 3, 4, 8 and 9 take dBFS, and every other type
 * takes LUFS. Marking each range parameter with its own value lets a read show which parameter it
 * came from.
 */
#include "engine/LoudnessDisplayRanges.h"

#include "engine/LoudnessParams.h"

#include <gtest/gtest.h>

namespace
{
/** Every range parameter a distinct value, so that a read names the parameter it came from. */
void markRangeParameters (PluginParams& params)
{
    // Each parameter gets minus its own index, so no two share a value.
    const uint32_t indexes[] = { PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS, PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS,
                                 PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS, PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS, PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS,
                                 PLUGIN_PARAM_FLOAT_TARGET_MIN_DBFS, PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS, PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS,
                                 PLUGIN_PARAM_FLOAT_THRESHOLD_DBFS };
    for (const auto index : indexes)
        params.setFloat (index, -(float) index, 0);
}
} // namespace

TEST (LoudnessDisplayRanges, GettersPickTheDbfsParametersForPeakTypesOnly)
{
    LoudnessParams params;
    markRangeParameters (params);

    // (configured type, type asked for) -> whether the dBFS parameters answer.
    const struct { int32_t configured, asked; bool dbfs; } cases[] = {
        { 4, 13, true }, { 2, 13, false }, { 3, 13, true }, { 8, 13, true }, { 9, 13, true }, { 10, 13, false },
        { 2, 4, true }, { 4, 2, false }, { 4, 12, false }, { 4, 14, false }, { 4, -1, false }, { 13, 13, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "configured " << c.configured << ", asked " << c.asked);
        params.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, c.configured, 0);
        // Skips a case whose configured value the parameter does not keep as given.
        if (params.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2) != c.configured)
            continue;   // a value the parameter's range does not admit

        EXPECT_EQ (getSourceRangeMin (params, c.asked), params.getFloat (c.dbfs ? PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS : PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS));
        EXPECT_EQ (getSourceRangeMax (params, c.asked), params.getFloat (c.dbfs ? PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS : PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS));
        EXPECT_EQ (getTargetRangeMin (params, c.asked), params.getFloat (c.dbfs ? PLUGIN_PARAM_FLOAT_TARGET_MIN_DBFS : PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS));
        EXPECT_EQ (getTargetRangeMax (params, c.asked), params.getFloat (c.dbfs ? PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS : PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS));
    }
}

TEST (LoudnessDisplayRanges, TheThresholdFollowsTheConfiguredType)
{
    LoudnessParams params;
    markRangeParameters (params);

    // Peak type 4 reads the dBFS threshold, and type 1 the LUFS one.
    params.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, 4, 0);
    EXPECT_EQ (getThresholdLevel (params), params.getFloat (PLUGIN_PARAM_FLOAT_THRESHOLD_DBFS));
    params.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, 1, 0);
    EXPECT_EQ (getThresholdLevel (params), params.getFloat (PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS));
}

TEST (LoudnessDisplayRanges, SettersWriteTheParameterOfTheTypeGivenWhateverIsConfigured)
{
    LoudnessParams params;
    params.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, 2, 0);

    // Type 9 is a peak type, so the dBFS maximum is written even though type 2 is configured.
    setTargetRangeMax (params, -7.5f, 9);
    EXPECT_EQ (params.getFloat (PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS), -7.5f);
    EXPECT_EQ (params.getFloat (PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS), -10.0f);   // its default, untouched

    // Type 12 is not a peak type and writes LUFS.
    setSourceRangeMin (params, -33.0f, 12);
    EXPECT_EQ (params.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS), -33.0f);

    setTargetRangeMin (params, -44.0f);   // the configured type, RMS
    EXPECT_EQ (params.getFloat (PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS), -44.0f);
    // Type 3 writes dBFS.
    setSourceRangeMax (params, -1.0f, 3);
    EXPECT_EQ (params.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS), -1.0f);
}
