#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The slider of a float parameter. While it is dragged, a slider whose value suffix names a
    level ("dB" or "LU" in it) moves in steps of 0.1; typed and host values are never snapped. */
class LoudnessDragSnapSlider : public juce::Slider
{
public:
    using juce::Slider::Slider;

    /** The single-precision 0.1 the steps are made of. */
    static constexpr double SNAP_STEP = (double) 0.1f;

    double snapValue (double attemptedValue, DragMode dragMode) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessDragSnapSlider)
};
