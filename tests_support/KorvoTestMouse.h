#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A mouse event at point p of the component, from the main mouse source, as JUCE would make
    one for the pointer there (with these buttons and modifiers held, and that click count). Tests
    hand it to the component themselves: the X pointer is shared with everything else on the
    display, and another program's window may lie over ours. */
inline juce::MouseEvent korvoMouseEventAt (juce::Component& component, juce::Point<float> p, juce::ModifierKeys mods = {},
                                           int clicks = 0)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), p, mods, juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &component, &component, now, p, now, clicks, false };
}
