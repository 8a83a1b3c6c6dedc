/*
 * Maps each logical display value (the source and target range ends and the threshold) to its LUFS
 * or dBFS parameter, chosen by whether the loudness type is a peak measure, and reads or writes
 * that parameter in the store.
 */
#include "engine/LoudnessDisplayRanges.h"

#include "meter/LoudnessTypes.h"
#include "params/PluginParams.h"

namespace
{
/** The parameter that holds a logical value for the loudness type. */
uint32_t rangeParameter (const PluginParams& params, int32_t loudnessType, PluginParamFloat lufs, PluginParamFloat dbfs)
{
    // The parameter ids are passed as enum values and only the chosen one is converted to the
    // store's index type.
    return isPeakLoudnessType (params, loudnessType) ? (uint32_t) dbfs : (uint32_t) lufs;
}
} // namespace

bool isPeakLoudnessType (const PluginParams& params, int32_t loudnessType)
{
    // The configured type is looked up in the store once. If that parameter itself holds the
    // configured value, the switch reaches default and the LUFS parameters are used.
    const auto type = loudnessType == LOUDNESS_WINDOW_CONFIGURED ? params.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2) : loudnessType;
    switch (type)
    {
        case LOUDNESS_WINDOW_TRUE_PEAK:
        case LOUDNESS_WINDOW_PEAK:
        case LOUDNESS_WINDOW_TRUE_PEAK_LINKED:
        case LOUDNESS_WINDOW_PEAK_LINKED:
            return true;
        default:
            return false;
    }
}

float getSourceRangeMin (const PluginParams& params, int32_t type)
{
    // For example, LOUDNESS_WINDOW_PEAK reads SOURCE_MIN_DBFS, while a plain loudness type such as
    // 0 reads SOURCE_MIN_LUFS.
    return params.getFloat (rangeParameter (params, type, PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS));
}

float getSourceRangeMax (const PluginParams& params, int32_t type)
{
    return params.getFloat (rangeParameter (params, type, PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS, PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS));
}

float getTargetRangeMin (const PluginParams& params, int32_t type)
{
    return params.getFloat (rangeParameter (params, type, PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS, PLUGIN_PARAM_FLOAT_TARGET_MIN_DBFS));
}

float getTargetRangeMax (const PluginParams& params, int32_t type)
{
    return params.getFloat (rangeParameter (params, type, PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS, PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS));
}

float getThresholdLevel (const PluginParams& params)
{
    // The threshold has no type argument, so it always follows the configured type's peak or
    // loudness choice.
    return params.getFloat (rangeParameter (params, LOUDNESS_WINDOW_CONFIGURED, PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS,
                                            PLUGIN_PARAM_FLOAT_THRESHOLD_DBFS));
}

void setSourceRangeMin (PluginParams& params, float value, int32_t type)
{
    // The value is passed unchanged with change source 0, and the chosen parameter alone is
    // written; its counterpart keeps its own value.
    params.setFloat (rangeParameter (params, type, PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS), value, 0);
}

void setSourceRangeMax (PluginParams& params, float value, int32_t type)
{
    params.setFloat (rangeParameter (params, type, PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS, PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS), value, 0);
}

void setTargetRangeMin (PluginParams& params, float value, int32_t type)
{
    params.setFloat (rangeParameter (params, type, PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS, PLUGIN_PARAM_FLOAT_TARGET_MIN_DBFS), value, 0);
}

void setTargetRangeMax (PluginParams& params, float value, int32_t type)
{
    params.setFloat (rangeParameter (params, type, PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS, PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS), value, 0);
}
