/*
 * Measures the darkest or brightest pixel of a component by rendering a snapshot of its local
 * bounds and scanning every pixel's brightness.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>

/** Lowest and highest pixel brightness of a component's own rendering. */
inline float pluginTestBrightnessExtreme (juce::Component& component, bool brightest)
{
    const auto image = component.createComponentSnapshot (component.getLocalBounds(), false);
    /* The scan starts from the opposite end of the 0..1 range, so an empty snapshot yields 0 for
       brightest and 1 for darkest. */
    float extreme = brightest ? 0.0f : 1.0f;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto brightness = image.getPixelAt (x, y).getBrightness();
            extreme = brightest ? std::max (extreme, brightness) : std::min (extreme, brightness);
        }
    return extreme;
}

inline float darkestBrightness (juce::Component& component) { return pluginTestBrightnessExtreme (component, false); }
inline float brightestBrightness (juce::Component& component) { return pluginTestBrightnessExtreme (component, true); }
