#pragma once

#include <cstdint>

/** The spectrum rows: the block step feeds Source, Target and Output; nothing feeds Normal. */
enum MeasurementType : int32_t
{
    MEASUREMENT_SOURCE = 0,
    MEASUREMENT_NORMAL = 1,
    MEASUREMENT_TARGET = 2,
    MEASUREMENT_OUTPUT = 3,
    MEASUREMENT_COUNT = 4
};

/** The six loudness measures. */
enum LoudnessAlgorithmType : int32_t
{
    LOUDNESS_ALGORITHM_MOMENTARY = 0,
    LOUDNESS_ALGORITHM_SHORT_TERM = 1,
    LOUDNESS_ALGORITHM_RMS = 2,
    LOUDNESS_ALGORITHM_TRUE_PEAK = 3,
    LOUDNESS_ALGORITHM_PEAK = 4,
    LOUDNESS_ALGORITHM_INTEGRATED = 5,
    LOUDNESS_ALGORITHM_COUNT = 6
};

/** Loudness types: the five measures, the same linked across channels, integrated and linked
    integrated. 12 and 13 are never stored; 13 stands for the configured type. */
enum LoudnessWindowType : int32_t
{
    LOUDNESS_WINDOW_MOMENTARY = 0,
    LOUDNESS_WINDOW_SHORT_TERM = 1,
    LOUDNESS_WINDOW_RMS = 2,
    LOUDNESS_WINDOW_TRUE_PEAK = 3,
    LOUDNESS_WINDOW_PEAK = 4,
    LOUDNESS_WINDOW_MOMENTARY_LINKED = 5,
    LOUDNESS_WINDOW_SHORT_TERM_LINKED = 6,
    LOUDNESS_WINDOW_RMS_LINKED = 7,
    LOUDNESS_WINDOW_TRUE_PEAK_LINKED = 8,
    LOUDNESS_WINDOW_PEAK_LINKED = 9,
    LOUDNESS_WINDOW_INTEGRATED = 10,
    LOUDNESS_WINDOW_INTEGRATED_LINKED = 11,
    LOUDNESS_WINDOW_AUTO = 12,
    LOUDNESS_WINDOW_CONFIGURED = 13
};

/** The measure of a loudness type; unknown types give momentary. */
constexpr LoudnessAlgorithmType toLoudnessAlgorithmType (int32_t windowType) noexcept
{
    if (windowType >= 0 && windowType <= 9)
        return (LoudnessAlgorithmType) (windowType % 5);
    if (windowType == 10 || windowType == 11)
        return LOUDNESS_ALGORITHM_INTEGRATED;
    return LOUDNESS_ALGORITHM_MOMENTARY;
}
