#pragma once

#include <cstdint>

class PluginParams;

/** The source and target display ranges and the threshold level exist twice among the
    parameters: in LUFS for the loudness measures and in dBFS for the peak measures. These
    accessors pick the one of a loudness type, so that every caller reads and writes one logical
    value whatever measure is shown.

    The type is a loudness type 0..13; 13 stands for the configured type (`loudnessTypeV2`).
    Types 3, 4, 8 and 9 (peak and true peak, plain and linked) use the dBFS parameters; every
    other value, 12 and anything above 13 included, uses the LUFS parameters. Setters go through
    the store's float setter with change source 0, so clamping and notification are the store's.
    Any thread. */
bool isPeakLoudnessType (const PluginParams& params, int32_t loudnessType);

float getSourceRangeMin (const PluginParams& params, int32_t loudnessType = 13);
float getSourceRangeMax (const PluginParams& params, int32_t loudnessType = 13);
float getTargetRangeMin (const PluginParams& params, int32_t loudnessType = 13);
float getTargetRangeMax (const PluginParams& params, int32_t loudnessType = 13);
/** The threshold of the configured type. */
float getThresholdLevel (const PluginParams& params);

void setSourceRangeMin (PluginParams& params, float value, int32_t loudnessType = 13);
void setSourceRangeMax (PluginParams& params, float value, int32_t loudnessType = 13);
void setTargetRangeMin (PluginParams& params, float value, int32_t loudnessType = 13);
void setTargetRangeMax (PluginParams& params, float value, int32_t loudnessType = 13);
