/*
 * Snaps values of dragged level sliders to multiples of SNAP_STEP, so a drag to 0.26 gives about
 * 0.3; every other change passes through unchanged.
 */
#include "editor/LoudnessDragSnapSlider.h"

#include <cmath>

double LoudnessDragSnapSlider::snapValue (double attemptedValue, DragMode dragMode)
{
    if (dragMode == notDragging)
        return attemptedValue;

    const auto suffix = getTextValueSuffix();
    if (! (suffix.contains ("dB") || suffix.contains ("LU")))
        return attemptedValue;

    // std::round rounds halves away from zero.
    return std::round (attemptedValue / SNAP_STEP) * SNAP_STEP;
}
