#pragma once

#include <juce_core/juce_core.h>

namespace juce { class Component; }

/** The process-wide UI scale: a text such as "120%" for 70 % to 150 %, kept under its own lock,
    "100%" until something is stored. */
struct PluginUiScale
{
    /** The number before the first "%" (the whole text when there is none), trimmed, as a
        factor: 1.0 when it is below 70, above 150 or no number, else the number / 100. */
    static float parseScaleFactor (const juce::String& text);

    /** Stores the normalised text: the parsed percentage rounded to an integer, then "%". */
    static void setScaleText (const juce::String& text);

    /** The current scale text. Any thread. */
    static juce::String getScaleText();

    /** Makes scale the desktop's global scale factor when it differs (which rescales every
        top-level window and has the native window of the component follow), then gives the
        component the size width x height at its current position. Message thread. */
    static void applyScale (juce::Component* component, int width, float scale, int height);

    /** Equality of two scale factors as the desktop compares them: exact for values that are
        not finite, otherwise within the smallest normal float or float epsilon times the larger
        magnitude. */
    static bool scalesEqual (float a, float b) noexcept;
};
