/*
 * Checks how LoudnessStateSerializationCommon moves parameter values between a LoudnessParams and
 * the properties of a juce::ValueTree. Each test builds a tree with treeWith, runs
 * readParameterProperties or writeParameterProperties on a serializer, then reads the parameters
 * back through getFloat, getInt or getBool, which valueOf picks per expectation. The table-driven
 * test covers how older property names and codes map onto their successors, and when a successor
 * already in the tree wins. The other tests cover output values, the filter applied when a
 * processor is given, and the static migrateParamKey, which maps numeric keys through oldFloatIds.
 */
#include "engine/LoudnessParams.h"
#include "processor/LoudnessStateSerializationCommon.h"
#include "processor/PluginAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
// One tree property: the id becomes the property name and the var is stored as given, so a case
// can feed strings such as "nan" where a number is expected.
struct Property { const char* id; juce::var value; };
// One check made after reading: index is the parameter constant passed to the getter chosen by
// kind, and value is what that getter must return, widened to double.
struct Expectation { char kind; int index; double value; };  // kind 'f', 'i' or 'b'

// Builds a tree of type "KorvoTessaly" holding the listed properties, with no undo manager; a
// repeated id overwrites the earlier value.
juce::ValueTree treeWith (std::initializer_list<Property> properties)
{
    juce::ValueTree tree ("KorvoTessaly");
    for (const auto& p : properties)
        tree.setProperty (p.id, p.value, nullptr);
    return tree;
}

// Reads the parameter named by the expectation as a double, so all three kinds can share one
// EXPECT_DOUBLE_EQ; bools become 1.0 or 0.0.
double valueOf (const PluginParams& params, const Expectation& e)
{
    switch (e.kind)
    {
        case 'f': return params.getFloat ((uint32_t) e.index);
        case 'i': return params.getInt ((uint32_t) e.index);
        // Any kind other than 'f' or 'i' falls through to the bool getter, so a mistyped kind
        // silently becomes a bool check.
        default:  return params.getBool ((uint32_t) e.index) ? 1.0 : 0.0;
    }
}

// The three lists of an older numbering, positions as shipped.
const juce::StringArray oldFloatIds {
    "blockSize", "blockSizeMs", "blockSizeBeatsNum", "blockSizeBeatsDen", "lookaheadBudget", "lookaheadBudgetMs",
    "lookaheadBudgetBeatsNum", "lookaheadBudgetBeatsDen", "ditherStrength", "limiterLookaheadMs", "limiterCeiling",
    "reserved04", "historyLength", "historyLengthSecs", "historyLengthBeatsNum", "historyLengthBeatsDen", "attack",
    "attackMs", "attackBeatsNum", "attackBeatsDen", "release", "releaseMs", "releaseBeatsNum", "releaseBeatsDen",
    "sourceMinLUFS", "sourceMaxLUFS", "targetMinLUFS", "targetMaxLUFS", "sourceMinDBFS", "sourceMaxDBFS",
    "targetMinDBFS", "targetMaxDBFS", "knee", "lookaheadMs", "attackRate", "releaseRate", "attackLookaheadRatio",
    "releaseLookaheadRatio", "sourceR", "sourceG", "sourceB", "normalR", "normalG", "normalB", "targetR", "targetG",
    "targetB", "outputR", "outputG", "outputB", "loudnessMin", "loudnessMax", "deltaMin", "deltaMax", "sampleMin",
    "sampleMax", "bucketCount", "deltaX", "deltaY", "deltaT", "outputGain", "dryWet", "thresholdLUFS", "thresholdDBFS",
    "ratioCompress", "ratioExpand", "bpm", "bucketSize", "shaderParam1", "shaderParam2", "shaderParam3", "panelParam1",
    "panelParam2", "panelParam3", "adaptiveThreshold", "sourceMinPercentile", "sourceMaxPercentile", "distributionSkew",
    "gainReduction", "maxRangePositive", "maxRangeNegative", "rmsWindowMs", "distributionMin", "distributionMax",
    "distributionLoudness", "distributionRange", "limiterLookaheadMomentary", "limiterLookaheadShortTerm",
    "limiterLookaheadRMS", "limiterLookaheadTruePeak", "limiterLookaheadPeak", "limiterLookaheadMomentary",
    "limiterLookaheadShortTerm", "limiterLookaheadRMS", "limiterLookaheadTruePeak", "limiterLookaheadPeak",
    "limiterCeilingMomentary", "limiterCeilingShortTerm", "limiterCeilingRMS", "limiterCeilingTruePeak",
    "limiterCeilingPeak", "inputGain", "momentaryWindowMs" };
} // namespace

// Each case lists the properties placed in the tree and the parameter values expected after
// reading it. Worked examples from the table: timingMode 6 gives timing mode 3 with low latency
// on, 1 gives 2 with it off, and 9 gives 1. bucketCount 24 gives a bucket size of 25. A lookahead
// ratio of 0.5 becomes 50 percent. applyGain true gives true gain mode 0 and false gives 2. A
// successor id already present, such as meterTypeV2 or lookaheadMsV2, is taken instead of the
// older id.
TEST (LoudnessStateSerializationCommon, LegacyPropertiesAreTranslated)
{
    // Further rules the cases pin down: timingMode is preferred over timingModeV2, but a
    // timingModeV3 or timingLowLatency already in the tree is kept. Non-finite strings leave
    // kaiserBeta at 6, bucket size at 4 and attack lookahead at 100 percent. Doubles beyond the
    // int range saturate to INT_MAX or INT_MIN, and others truncate toward zero, so -2.7 becomes
    // -2. A ceiling copies into its threshold and turns the matching link on, unless a threshold
    // or link is already present.
    const struct { const char* name; std::initializer_list<Property> properties; std::initializer_list<Expectation> expected; } cases[] = {
        { "loudnessType", { { "loudnessType", 4 } }, { { 'i', PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, 4 } } },
        { "loudnessTypeV2 wins", { { "loudnessType", 4 }, { "loudnessTypeV2", 7 } }, { { 'i', PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, 7 } } },
        { "meterType", { { "meterType", 2 } }, { { 'i', PLUGIN_PARAM_INT_METER_TYPE_V2, 2 } } },
        { "lookaheadMode", { { "lookaheadMode", 5 } }, { { 'i', PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2, 5 } } },
        { "timingMode 6", { { "timingMode", 6 } }, { { 'i', PLUGIN_PARAM_INT_TIMING_MODE_V3, 3 }, { 'b', PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, 1 } } },
        { "timingMode 1", { { "timingMode", 1 } }, { { 'i', PLUGIN_PARAM_INT_TIMING_MODE_V3, 2 }, { 'b', PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, 0 } } },
        { "timingMode 9", { { "timingMode", 9 } }, { { 'i', PLUGIN_PARAM_INT_TIMING_MODE_V3, 1 }, { 'b', PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, 0 } } },
        { "timingModeV2", { { "timingModeV2", 3 } }, { { 'i', PLUGIN_PARAM_INT_TIMING_MODE_V3, 4 } } },
        { "timingModeV2 unknown", { { "timingModeV2", 8 } }, { { 'i', PLUGIN_PARAM_INT_TIMING_MODE_V3, 1 } } },
        { "lowLevelType 2", { { "lowLevelType", 2 } }, { { 'i', PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3, 3 } } },
        { "lowLevelTypeV2 taken first", { { "lowLevelType", 2 }, { "lowLevelTypeV2", 1 } }, { { 'i', PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3, 2 } } },
        { "lowLevelType 5", { { "lowLevelType", 5 } }, { { 'i', PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3, 0 } } },
        { "sidechainMode", { { "sidechainMode", 3 } }, { { 'i', PLUGIN_PARAM_INT_SIDECHAIN_MODE_V2, 3 } } },
        { "historyLengthUnits 1", { { "historyLengthUnits", 1 } }, { { 'i', PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2, 1 } } },
        { "historyLengthUnits 2", { { "historyLengthUnits", 2 } }, { { 'i', PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2, 3 } } },
        { "historyLengthUnits 0", { { "historyLengthUnits", 0 } }, { { 'i', PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2, 0 } } },
        { "fftScaleType", { { "fftScaleType", 2 } }, { { 'i', PLUGIN_PARAM_INT_FFT_SCALE_TYPE_V2, 2 } } },
        { "applyGain on", { { "applyGain", true } }, { { 'i', PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V2, 0 } } },
        { "applyGain off", { { "applyGain", false } }, { { 'i', PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V2, 2 } } },
        { "trueGainMode over applyGain", { { "applyGain", false }, { "trueGainMode", 1 } }, { { 'i', PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V2, 1 } } },
        { "IIRContourType 1", { { "IIRContourType", 1 } }, { { 'i', PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V2, 2 } } },
        { "IIRContourType 0", { { "IIRContourType", 0 } }, { { 'i', PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V2, 0 } } },
        { "bucketCount", { { "bucketCount", 24 } }, { { 'f', PLUGIN_PARAM_FLOAT_BUCKET_SIZE, 25.0 } } },
        { "targetLoudness", { { "targetLoudness", -14.0 } }, { { 'f', PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS_V2, -14.0 } } },
        { "lookaheadMs", { { "lookaheadMs", 12.0 } }, { { 'f', PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, 12.0 } } },
        { "ratios", { { "attackLookaheadRatio", 0.5 }, { "releaseLookaheadRatio", 0.25 }, { "attackHoldLookaheadRatio", 2.0 },
                      { "releaseHoldLookaheadRatio", 0.1 } },
          { { 'f', PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT, 50.0 }, { 'f', PLUGIN_PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT, 25.0 },
            { 'f', PLUGIN_PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_PERCENT, 200.0 }, { 'f', PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_PERCENT, 10.0 } } },
        { "percent already there", { { "attackLookaheadRatio", 0.5 }, { "attackLookaheadPercent", 70.0 } },
          { { 'f', PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT, 70.0 } } },
        { "old state fills", { { "limiterCeiling", -2.0 }, { "limiterCeilingRMS", -3.0 } },
          { { 'i', PLUGIN_PARAM_INT_BALLISTICS_TYPE, 3 }, { 'f', PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS, 300.0 },
            { 'f', PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS, 400.0 }, { 'f', PLUGIN_PARAM_FLOAT_SHORT_TERM_WINDOW_MS, 3000.0 },
            { 'f', PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD, -2.0 }, { 'b', PLUGIN_PARAM_BOOL_THRESHOLD_LINK, 1 },
            { 'f', PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_RMS, -3.0 }, { 'b', PLUGIN_PARAM_BOOL_THRESHOLD_LINK_RMS, 1 },
            { 'b', PLUGIN_PARAM_BOOL_THRESHOLD_LINK_INTEGRATED, 1 }, { 'b', PLUGIN_PARAM_BOOL_SHOW_COMPANION, 0 } } },
        { "timingMode wins over timingModeV2", { { "timingMode", 5 }, { "timingModeV2", 0 } },
          { { 'i', PLUGIN_PARAM_INT_TIMING_MODE_V3, 2 }, { 'b', PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, 1 } } },
        { "timingModeV3 kept, low latency still from timingMode", { { "timingMode", 7 }, { "timingModeV3", 2 } },
          { { 'i', PLUGIN_PARAM_INT_TIMING_MODE_V3, 2 }, { 'b', PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, 1 } } },
        { "timingLowLatency kept", { { "timingMode", 6 }, { "timingLowLatency", false } },
          { { 'i', PLUGIN_PARAM_INT_TIMING_MODE_V3, 3 }, { 'b', PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, 0 } } },
        { "lowLevelTypeV3 kept", { { "lowLevelType", 2 }, { "lowLevelTypeV3", 1 } }, { { 'i', PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3, 1 } } },
        { "IIRContourType 3", { { "IIRContourType", 3 } }, { { 'i', PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V2, 4 } } },
        { "applyGain under trueGainModeV2", { { "applyGain", false }, { "trueGainModeV2", 3 } }, { { 'i', PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V2, 3 } } },
        { "successors already present win",
          { { "meterType", 2 }, { "meterTypeV2", 9 }, { "lookaheadMode", 5 }, { "lookaheadModeV2", 6 }, { "sidechainMode", 3 },
            { "sidechainModeV2", 4 }, { "historyLengthUnits", 2 }, { "historyLengthUnitsV2", 2 }, { "fftScaleType", 2 },
            { "fftScaleTypeV2", 3 }, { "trueGainMode", 1 }, { "trueGainModeV2", 2 }, { "IIRContourType", 1 },
            { "IIRContourTypeV2", 4 }, { "bucketCount", 24 }, { "bucketSize", 8.0 }, { "targetLoudness", -14.0 },
            { "targetLoudnessV2", -16.0 }, { "lookaheadMs", 12.0 }, { "lookaheadMsV2", 20.0 } },
          { { 'i', PLUGIN_PARAM_INT_METER_TYPE_V2, 9 }, { 'i', PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2, 6 },
            { 'i', PLUGIN_PARAM_INT_SIDECHAIN_MODE_V2, 4 }, { 'i', PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2, 2 },
            { 'i', PLUGIN_PARAM_INT_FFT_SCALE_TYPE_V2, 3 }, { 'i', PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V2, 2 },
            { 'i', PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V2, 4 }, { 'f', PLUGIN_PARAM_FLOAT_BUCKET_SIZE, 8.0 },
            { 'f', PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS_V2, -16.0 }, { 'f', PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, 20.0 } } },
        { "every measure's threshold follows its ceiling",
          { { "limiterCeilingMomentary", -1.0 }, { "limiterCeilingShortTerm", -2.0 }, { "limiterCeilingRMS", -3.0 },
            { "limiterCeilingTruePeak", -4.0 }, { "limiterCeilingPeak", -5.0 }, { "limiterCeilingIntegrated", -6.0 } },
          { { 'f', PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_MOMENTARY, -1.0 }, { 'f', PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_SHORT_TERM, -2.0 },
            { 'f', PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_RMS, -3.0 }, { 'f', PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_TRUE_PEAK, -4.0 },
            { 'f', PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_PEAK, -5.0 }, { 'f', PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_INTEGRATED, -6.0 },
            { 'b', PLUGIN_PARAM_BOOL_THRESHOLD_LINK_MOMENTARY, 1 }, { 'b', PLUGIN_PARAM_BOOL_THRESHOLD_LINK_SHORT_TERM, 1 },
            { 'b', PLUGIN_PARAM_BOOL_THRESHOLD_LINK_RMS, 1 }, { 'b', PLUGIN_PARAM_BOOL_THRESHOLD_LINK_TRUE_PEAK, 1 },
            { 'b', PLUGIN_PARAM_BOOL_THRESHOLD_LINK_PEAK, 1 }, { 'b', PLUGIN_PARAM_BOOL_THRESHOLD_LINK_INTEGRATED, 1 } } },
        { "present thresholds and links are kept",
          { { "limiterCeiling", -2.0 }, { "limiterThreshold", -7.0 }, { "thresholdLink", false }, { "limiterCeilingPeak", -5.0 },
            { "limiterThresholdPeak", -9.0 }, { "thresholdLinkPeak", false } },
          { { 'f', PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD, -7.0 }, { 'b', PLUGIN_PARAM_BOOL_THRESHOLD_LINK, 0 },
            { 'f', PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_PEAK, -9.0 }, { 'b', PLUGIN_PARAM_BOOL_THRESHOLD_LINK_PEAK, 0 } } },
        { "non-finite numbers are ignored", { { "kaiserBeta", "nan" }, { "bucketCount", "inf" }, { "attackLookaheadRatio", "nan" } },
          { { 'f', PLUGIN_PARAM_FLOAT_KAISER_BETA, 6.0 }, { 'f', PLUGIN_PARAM_FLOAT_BUCKET_SIZE, 4.0 },
            { 'f', PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT, 100.0 } } },
        { "present values are kept", { { "rmsWindowMs", 150.0 }, { "showCompanion", true }, { "ballisticsType", 1 } },
          { { 'f', PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS, 150.0 }, { 'b', PLUGIN_PARAM_BOOL_SHOW_COMPANION, 1 }, { 'i', PLUGIN_PARAM_INT_BALLISTICS_TYPE, 1 } } },
        { "output values read as 0", { { "gainReduction", 12.0 }, { "gainChangeWrite", 3.0 } },
          { { 'f', PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, 0.0 }, { 'f', PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE, 0.0 } } },
        { "ints saturate", { { "fftWindowSize", 1.0e12 }, { "channelIndex", -1.0e12 } },
          { { 'i', PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, 2147483647.0 }, { 'i', PLUGIN_PARAM_INT_CHANNEL_INDEX, -2147483648.0 } } },
        { "ints truncate toward zero", { { "fftWindowSize", 3.9 }, { "channelIndex", -2.7 } },
          { { 'i', PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, 3 }, { 'i', PLUGIN_PARAM_INT_CHANNEL_INDEX, -2 } } },
    };

    // Each case gets its own LoudnessParams and serializer, so values read in one case cannot leak
    // into the next.
    for (const auto& c : cases)
    {
        // Tags any failure from the checks below with the case name.
        SCOPED_TRACE (c.name);
        LoudnessParams params;
        // Starts gain reduction at a nonzero 5. The "output values read as 0" case then shows that
        // reading resets it to 0, even though the tree holds 12, rather than merely leaving an
        // untouched value.
        params.setFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, 5.0f, 0);
        // No processor is passed. Compare the later test with a PluginAudioProcessor, where
        // unregistered parameters are skipped.
        LoudnessStateSerializationCommon serializer (params, nullptr);
        serializer.readParameterProperties (treeWith (c.properties));
        for (const auto& e : c.expected)
            EXPECT_DOUBLE_EQ (valueOf (params, e), e.kind == 'f' ? (double) (float) e.value : e.value) << e.kind << " " << e.index;
    }
}

// A negative lowLevelType maps to nothing, so the successor keeps the 1 set beforehand. In the
// table test, by contrast, the out-of-range positive code 5 maps to 0.
TEST (LoudnessStateSerializationCommon, NegativeLowLevelTypeLeavesTheSuccessorAlone)
{
    LoudnessParams params;
    params.setInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3, 1, 0);
    // The serializer is a temporary; the values it reads land in params, the object it was
    // constructed with.
    LoudnessStateSerializationCommon (params, nullptr).readParameterProperties (treeWith ({ { "lowLevelType", -1 } }));
    EXPECT_EQ (params.getInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3), 1);
}

// Writing stores each parameter under its id and strips output values. Reading the written tree
// into fresh parameters brings the stored values back.
TEST (LoudnessStateSerializationCommon, WritingRemovesOutputValuesAndReadingRestoresTheRest)
{
    LoudnessParams params;
    params.setFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA, 8.5f, 0);
    params.setInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, 3, 0);
    params.setBool (PLUGIN_PARAM_BOOL_MILK_MODE, true, 0);

    // The tree starts with gainReduction so that its removal by the write below can be observed.
    auto tree = treeWith ({ { "gainReduction", 4.0 } });
    LoudnessStateSerializationCommon (params, nullptr).writeParameterProperties (tree, nullptr, nullptr);
    EXPECT_FALSE (tree.hasProperty ("gainReduction"));
    // gainChangeWrite was never in the tree; this shows the write does not add it either.
    EXPECT_FALSE (tree.hasProperty ("gainChangeWrite"));
    // 8.5 is exactly representable as a float, so comparing it with a double var is exact.
    EXPECT_EQ (tree.getProperty ("kaiserBeta"), juce::var (8.5));
    EXPECT_EQ (tree.getProperty ("fftWindowSize"), juce::var (3));
    EXPECT_EQ (tree.getProperty ("milkMode"), juce::var (true));

    // A fresh object ensures the values checked below come from the tree and not from leftover
    // state.
    LoudnessParams restored;
    LoudnessStateSerializationCommon (restored, nullptr).readParameterProperties (tree);
    EXPECT_FLOAT_EQ (restored.getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), 8.5f);
    EXPECT_EQ (restored.getInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE), 3);
    EXPECT_TRUE (restored.getBool (PLUGIN_PARAM_BOOL_MILK_MODE));
}

// With a processor passed, only parameters registered with the host are written and read. In this
// test kaiserBeta is registered, while attackMs and bypass are not.
TEST (LoudnessStateSerializationCommon, WithHostParametersOnlyRegisteredOnesTakePart)
{
    PluginAudioProcessor processor;
    auto& params = processor.getParams();
    // The serializer works on the processor's own parameter object, so anything it reads is
    // visible through params.
    LoudnessStateSerializationCommon serializer (params, &processor);

    juce::ValueTree tree ("KorvoTessaly");
    serializer.writeParameterProperties (tree, nullptr, nullptr);
    EXPECT_TRUE (tree.hasProperty ("kaiserBeta"));
    EXPECT_FALSE (tree.hasProperty ("attackMs"));
    EXPECT_FALSE (tree.hasProperty ("bypass"));

    const auto attackMs = params.getFloat (PLUGIN_PARAM_FLOAT_ATTACK_MS);
    // Shifting attackMs by 10 would make any read of it visible. The check below expects the old
    // value, showing the unregistered property is ignored.
    tree.setProperty ("attackMs", attackMs + 10.0, nullptr);
    tree.setProperty ("kaiserBeta", 2.5, nullptr);
    // Removing a registered property shows that a missing key leaves the current value in place
    // rather than resetting it.
    tree.removeProperty ("rmsWindowMs", nullptr);
    // Captured before reading, so the value after reading can be compared with it.
    const auto rmsWindowMs = params.getFloat (PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS);
    serializer.readParameterProperties (tree);
    EXPECT_FLOAT_EQ (params.getFloat (PLUGIN_PARAM_FLOAT_ATTACK_MS), attackMs);
    EXPECT_FLOAT_EQ (params.getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), 2.5f);
    EXPECT_FLOAT_EQ (params.getFloat (PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS), rmsWindowMs);
}

// migrateParamKey rewrites a numeric key in place to the id at that position in the list and
// returns true. Any key that is not an index inside the list is left as it is, and the call
// returns false.
TEST (LoudnessStateSerializationCommon, NumericKeysOfTheOlderNumberingBecomeIds)
{
    // The cases depend on exact positions, so the list must hold 103 entries, making 0 to 102 the
    // valid indices.
    ASSERT_EQ (oldFloatIds.size(), 103);
    // Worked cases: "36" is the 37th entry, attackLookaheadRatio. "103" is one past the end, "-1"
    // is negative, and the 20-digit key exceeds any int; all three stay unchanged.
    const struct { const char* key; bool migrated; const char* result; } cases[] = {
        { "36", true, "attackLookaheadRatio" },
        { "0", true, "blockSize" },
        { "102", true, "momentaryWindowMs" },
        { "103", false, "103" },
        { "-1", false, "-1" },
        { "99999999999999999999", false, "99999999999999999999" },
    };
    for (const auto& c : cases)
    {
        // A mutable copy is needed because migrateParamKey takes the key by reference and may
        // overwrite it.
        juce::String key (c.key);
        EXPECT_EQ (LoudnessStateSerializationCommon::migrateParamKey (key, oldFloatIds), c.migrated) << c.key;
        // Checks the resulting key separately from the returned flag, so a call that rewrites the
        // key but reports false, or the reverse, is caught.
        EXPECT_EQ (key, c.result);
    }
}
