/*
 * Reads and writes the parameter values of a PluginParams as properties of a juce::ValueTree, and
 * maps the properties that older states used onto their successors. Writing walks the floats, ints
 * and bools in index order, skipping any that the host-parameter state does not register, and
 * removing any property held by an output float. Reading restores in two passes split by the
 * latency flags, then runs migrateLegacyProperties, which fills in a successor only when the tree
 * lacks that successor's own property. With no host-parameter state, every parameter takes part in
 * both directions.
 */
#include "processor/LoudnessStateSerializationCommon.h"
#include "util/PluginUtilities.h"

#include "engine/LoudnessParams.h"
#include "params/PluginAudioParameterState.h"

#include <cmath>
#include <limits>

namespace
{
// Every set call made while restoring passes this source value.
constexpr uint8_t restoreSource = 1;

// Floats the params class reports as transient; states hold no value for them.
bool isOutputFloat (int index) noexcept
{
    return PluginParams::isTransientParamFloat ((uint32_t) index);
}

// Goes through varToDouble and then narrows to float, so a double property loses precision beyond
// single precision.
float floatOf (const juce::var& value) noexcept { return (float) varToDouble (value); }

/** A corrupt state may spell out "nan" or "inf", which the store would take as they are. */
void setFloatIfFinite (PluginParams& params, int index, float value)
{
    // A non-finite value is skipped, so the parameter keeps whatever value it held before the
    // restore.
    if (std::isfinite (value))
        params.setFloat ((uint32_t) index, value, restoreSource);
}
// Only values above 0.5 count as true: 1 gives true, while 0.5, 0 and negative values give false.
bool boolOf (const juce::var& value) noexcept { return varToDouble (value) > 0.5; }
} // namespace

LoudnessStateSerializationCommon::LoudnessStateSerializationCommon (PluginParams& paramsIn, const PluginAudioParameterState* hostParametersIn)
    : params (paramsIn), hostParameters (hostParametersIn)
{
}

// Because the value passes through float, large integers round first: 16777217 reaches
// saturatingInt32 as 16777216.
int32_t LoudnessStateSerializationCommon::saturatingInt (const juce::var& value) noexcept
{
    // Read through single precision, as older versions stored these numbers.
    return saturatingInt32 ((double) (float) varToDouble (value));
}

// With no host-parameter state, every index takes part; otherwise only the indices it registers.
// The int and bool versions below follow the same rule.
bool LoudnessStateSerializationCommon::takesPartFloat (int index) const noexcept
{
    return hostParameters == nullptr || hostParameters->hasFloatParameter (index);
}

bool LoudnessStateSerializationCommon::takesPartInt (int index) const noexcept
{
    return hostParameters == nullptr || hostParameters->hasIntParameter (index);
}

bool LoudnessStateSerializationCommon::takesPartBool (int index) const noexcept
{
    return hostParameters == nullptr || hostParameters->hasBoolParameter (index);
}

//==============================================================================
void LoudnessStateSerializationCommon::writeParameterProperties (juce::ValueTree& tree, juce::ValueTree::Listener* listenerToExclude,
                                                                 juce::UndoManager* undoManager) const
{
    // Float properties are double-valued in the tree, keyed by each parameter's float id.
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
    {
        const juce::Identifier id (pluginParamFloatId ((uint32_t) i));
        // Output values never have a property, registered or not: one that an old state
        // brought along is dropped rather than saved again.
        if (isOutputFloat (i))
        {
            if (tree.hasProperty (id))
                tree.removeProperty (id, undoManager);
            continue;
        }
        if (! takesPartFloat (i))
            continue;
        // The host state's saved value is asked for with the live value passed as its second
        // argument; without a host state the live value is written directly.
        const auto value = hostParameters != nullptr ? hostParameters->getSavedFloatValue (i, params.getFloat ((uint32_t) i)) : params.getFloat ((uint32_t) i);
        tree.setPropertyExcludingListener (listenerToExclude, id, (double) value, undoManager);
    }

    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        if (takesPartInt (i))
        {
            // Ints and bools come from the registered host parameter objects when a host state
            // exists, so the tree records what the host holds rather than the params store.
            const auto value = hostParameters != nullptr ? hostParameters->getIntParameter (i)->get() : params.getInt ((uint32_t) i);
            tree.setPropertyExcludingListener (listenerToExclude, pluginParamIntId ((uint32_t) i), (int) value, undoManager);
        }

    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        if (takesPartBool (i))
        {
            const auto value = hostParameters != nullptr ? hostParameters->getBoolParameter (i)->get() : params.getBool ((uint32_t) i);
            tree.setPropertyExcludingListener (listenerToExclude, pluginParamBoolId ((uint32_t) i), value, undoManager);
        }
}

void LoudnessStateSerializationCommon::readParameterProperties (const juce::ValueTree& tree)
{
    const auto& latency = params.getLatencyFlags();

    // Parameters whose latency flag is set are restored in the first pass and all others in the
    // second, so every latency-flagged value is in place before any other is set.
    for (const auto latencyPass : { true, false })
    {
        for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        {
            // A missing property defaults to the current value, so an absent key leaves the float
            // unchanged apart from the float round-trip.
            if (! takesPartFloat (i) || latency[(size_t) i] != latencyPass)
                continue;
            // Output floats are never read from the tree; they are reset to 0 instead.
            if (isOutputFloat (i))
                params.setFloat ((uint32_t) i, 0.0f, restoreSource);
            else
                setFloatIfFinite (params, i, floatOf (tree.getProperty (pluginParamFloatId ((uint32_t) i), (double) params.getFloat ((uint32_t) i))));
        }

        // The latency flags form one array of floats, then ints, then bools, hence the offsets
        // added to each int and bool index.
        for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
            if (takesPartInt (i) && latency[(size_t) (PLUGIN_PARAM_FLOAT_COUNT + i)] == latencyPass)
                params.setInt ((uint32_t) i, saturatingInt (tree.getProperty (pluginParamIntId ((uint32_t) i), (int) params.getInt ((uint32_t) i))), restoreSource);

        for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
            if (takesPartBool (i) && latency[(size_t) (PLUGIN_PARAM_FLOAT_COUNT + PLUGIN_PARAM_INT_COUNT + i)] == latencyPass)
                params.setBool ((uint32_t) i, boolOf (tree.getProperty (pluginParamBoolId ((uint32_t) i), params.getBool ((uint32_t) i))), restoreSource);
    }

    // Runs after every property has been read, so migrations and fills can rely on restored values
    // such as the limiter ceilings.
    migrateLegacyProperties (tree);
}

void LoudnessStateSerializationCommon::migrateRatioToPercent (const juce::ValueTree& tree, int oldIndex, int newIndex)
{
    // Out-of-range indices, or a new index that does not take part, make this a no-op.
    if (newIndex < 0 || newIndex >= PLUGIN_PARAM_FLOAT_COUNT || oldIndex < 0 || oldIndex >= PLUGIN_PARAM_FLOAT_COUNT || ! takesPartFloat (newIndex))
        return;

    const juce::Identifier oldId (pluginParamFloatId ((uint32_t) oldIndex));
    const juce::Identifier newId (pluginParamFloatId ((uint32_t) newIndex));
    // The old ratio is used only when the new property is absent; for example, a stored ratio of
    // 0.25 becomes 25.
    if (tree.hasProperty (oldId) && ! tree.hasProperty (newId))
        setFloatIfFinite (params, newIndex, floatOf (tree.getProperty (oldId)) * 100.0f);
}

void LoudnessStateSerializationCommon::migrateLegacyProperties (const juce::ValueTree& tree)
{
    const auto has = [&] (const char* name) { return tree.hasProperty (name); };
    const auto intOf = [&] (const char* name) { return saturatingInt (tree.getProperty (name)); };
    const auto setInt = [&] (int index, int32_t value) { params.setInt ((uint32_t) index, value, restoreSource); };
    const auto setFloat = [&] (int index, float value) { setFloatIfFinite (params, index, value); };
    const auto setBool = [&] (int index, bool value) { params.setBool ((uint32_t) index, value, restoreSource); };

    // Successors that take the old value unchanged.
    const struct { const char* oldId; const char* newId; int index; } renamedInts[] = {
        { "loudnessType", "loudnessTypeV2", PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2 },
        { "meterType", "meterTypeV2", PLUGIN_PARAM_INT_METER_TYPE_V2 },
        { "lookaheadMode", "lookaheadModeV2", PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2 },
    };
    // Each renamed int copies the old value through unchanged when only the old key is present.
    for (const auto& step : renamedInts)
        if (takesPartInt (step.index) && has (step.oldId) && ! has (step.newId))
            setInt (step.index, intOf (step.oldId));

    // The original timingMode takes precedence over timingModeV2 when both are present without a
    // V3 key.
    if (takesPartInt (PLUGIN_PARAM_INT_TIMING_MODE_V3))
    {
        if (has ("timingMode") && ! has ("timingModeV3"))
        {
            const auto mode = intOf ("timingMode");
            // Values 0 to 7 fold onto 1 to 4, so 6 gives 3; anything else gives 1.
            setInt (PLUGIN_PARAM_INT_TIMING_MODE_V3, mode >= 0 && mode <= 7 ? (mode % 4) + 1 : 1);
        }
        else if (has ("timingModeV2") && ! has ("timingModeV3"))
        {
            const auto mode = intOf ("timingModeV2");
            // Values 0 to 3 shift up by one, so 2 gives 3; anything else gives 1.
            setInt (PLUGIN_PARAM_INT_TIMING_MODE_V3, mode >= 0 && mode <= 3 ? mode + 1 : 1);
        }

        if (has ("timingMode") && ! has ("timingLowLatency"))
        {
            const auto mode = intOf ("timingMode");
            // The upper half of the old range meant low latency: 5 gives true, while 2 gives
            // false.
            setBool (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, mode >= 4 && mode <= 7);
        }
    }

    // lowLevelTypeV2 is preferred over lowLevelType when both exist.
    if (takesPartInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3) && ! has ("lowLevelTypeV3") && (has ("lowLevelTypeV2") || has ("lowLevelType")))
    {
        const auto value = intOf (has ("lowLevelTypeV2") ? "lowLevelTypeV2" : "lowLevelType");
        // A negative value leaves the parameter alone; 1 maps to 2, 2 maps to 3, and every other
        // value maps to 0.
        if (value >= 0)
            setInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3, value == 1 ? 2 : value == 2 ? 3 : 0);
    }

    if (takesPartInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE_V2) && has ("sidechainMode") && ! has ("sidechainModeV2"))
        setInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE_V2, intOf ("sidechainMode"));

    if (takesPartInt (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2) && has ("historyLengthUnits") && ! has ("historyLengthUnitsV2"))
    {
        // 1 stays 1, 2 becomes 3, and every other value becomes 0.
        const auto units = intOf ("historyLengthUnits");
        setInt (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2, units == 1 ? 1 : units == 2 ? 3 : 0);
    }

    if (takesPartInt (PLUGIN_PARAM_INT_FFT_SCALE_TYPE_V2) && has ("fftScaleType") && ! has ("fftScaleTypeV2"))
        setInt (PLUGIN_PARAM_INT_FFT_SCALE_TYPE_V2, intOf ("fftScaleType"));

    // applyGain maps true to 0 and false to 2. It applies only when neither trueGainMode key
    // exists, so the copy below never competes with it.
    if (takesPartBool (PLUGIN_PARAM_BOOL_APPLY_GAIN) && has ("applyGain") && ! has ("trueGainMode") && ! has ("trueGainModeV2"))
        setInt (PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V2, boolOf (tree.getProperty ("applyGain")) ? 0 : 2);

    if (takesPartInt (PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V2) && has ("trueGainMode") && ! has ("trueGainModeV2"))
        setInt (PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V2, intOf ("trueGainMode"));

    if (takesPartInt (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V2) && has ("IIRContourType") && ! has ("IIRContourTypeV2"))
    {
        const auto type = intOf ("IIRContourType");
        // Values of 1 or more shift up by one, so 2 gives 3; zero and negative values are kept.
        // The upper bound stops the increment from overflowing at the int32 maximum.
        setInt (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V2, type >= 1 && type < std::numeric_limits<int32_t>::max() ? type + 1 : type);
    }

    // bucketCount is scaled by the factor shown, so a count of 48 gives a size of about 50.
    if (takesPartFloat (PLUGIN_PARAM_FLOAT_BUCKET_SIZE) && has ("bucketCount") && ! has ("bucketSize"))
        setFloat (PLUGIN_PARAM_FLOAT_BUCKET_SIZE, floatOf (tree.getProperty ("bucketCount")) * 1.0416666f);

    if (takesPartFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS_V2) && has ("targetLoudness") && ! has ("targetLoudnessV2"))
        setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS_V2, floatOf (tree.getProperty ("targetLoudness")));

    if (takesPartFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2) && has ("lookaheadMs") && ! has ("lookaheadMsV2"))
        setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, floatOf (tree.getProperty ("lookaheadMs")));

    migrateRatioToPercent (tree, PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_RATIO, PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT);
    migrateRatioToPercent (tree, PLUGIN_PARAM_FLOAT_RELEASE_LOOKAHEAD_RATIO, PLUGIN_PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT);
    migrateRatioToPercent (tree, PLUGIN_PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_RATIO, PLUGIN_PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_PERCENT);
    migrateRatioToPercent (tree, PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_RATIO, PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_PERCENT);

    // Parameters that older state lacks get the values those versions behaved with.
    if (takesPartInt (PLUGIN_PARAM_INT_BALLISTICS_TYPE) && ! has ("ballisticsType"))
        setInt (PLUGIN_PARAM_INT_BALLISTICS_TYPE, 3);

    // Window lengths absent from the tree get these fixed values.
    const struct { const char* id; int index; float value; } filledFloats[] = {
        { "rmsWindowMs", PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS, 300.0f },
        { "momentaryWindowMs", PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS, 400.0f },
        { "shortTermWindowMs", PLUGIN_PARAM_FLOAT_SHORT_TERM_WINDOW_MS, 3000.0f },
    };
    for (const auto& step : filledFloats)
        if (takesPartFloat (step.index) && ! has (step.id))
            setFloat (step.index, step.value);

    // A missing threshold copies the limiter ceiling, which has already been restored above, and a
    // missing link defaults to on.
    if (takesPartFloat (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD))
    {
        if (! has ("limiterThreshold"))
            setFloat (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD, params.getFloat (PLUGIN_PARAM_FLOAT_LIMITER_CEILING));
        if (! has ("thresholdLink"))
            setBool (PLUGIN_PARAM_BOOL_THRESHOLD_LINK, true);
    }

    // Each measure's threshold and link indices are offset from the momentary entries by the
    // measure's enum value. A missing threshold copies that measure's own ceiling.
    for (const auto measure : { LOUDNESS_ALGORITHM_INTEGRATED, LOUDNESS_ALGORITHM_SHORT_TERM, LOUDNESS_ALGORITHM_MOMENTARY,
                                LOUDNESS_ALGORITHM_RMS, LOUDNESS_ALGORITHM_PEAK, LOUDNESS_ALGORITHM_TRUE_PEAK })
    {
        const auto thresholdIndex = PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_MOMENTARY + (int) measure;
        if (! takesPartFloat (thresholdIndex))
            continue;
        if (! has (pluginParamFloatId ((uint32_t) thresholdIndex)))
            setFloat (thresholdIndex, params.getFloat ((uint32_t) limiterCeilingParamFor (measure)));
        const auto linkIndex = PLUGIN_PARAM_BOOL_THRESHOLD_LINK_MOMENTARY + (int) measure;
        if (! has (pluginParamBoolId ((uint32_t) linkIndex)))
            setBool (linkIndex, true);
    }

    // A state without showCompanion restores it as off.
    if (takesPartBool (PLUGIN_PARAM_BOOL_SHOW_COMPANION) && ! has ("showCompanion"))
        setBool (PLUGIN_PARAM_BOOL_SHOW_COMPANION, false);
}

//==============================================================================
bool LoudnessStateSerializationCommon::migrateParamKey (juce::String& key, const juce::StringArray& names)
{
    // Keys are migrated by the shared numbered-key helper against the given names.
    return migrateNumberedKey (key, names);
}
