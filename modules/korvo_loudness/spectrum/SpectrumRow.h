#pragma once

#include "meter/LoudnessTypes.h"

#include <cstdint>

/** A spectrum row (a MeasurementType) where a row and a channel index meet in one call: typed, so
    that the two cannot trade places. */
enum class SpectrumRow : int32_t
{
    SOURCE = MEASUREMENT_SOURCE,
    NORMAL = MEASUREMENT_NORMAL,
    TARGET = MEASUREMENT_TARGET,
    OUTPUT = MEASUREMENT_OUTPUT
};
