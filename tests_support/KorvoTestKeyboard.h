#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/keysym.h>

/** Presses a key in a component's window as a keyboard does, through the X server: the modifier
    keys go down (Ctrl, Alt, Shift, as asked by juce::ModifierKeys flags), then the key named by
    its X key symbol (XK_1, XK_KP_1, ...), and everything comes up again. The events carry the
    server's key codes and modifier state, so that the toolkit reads them through the server's
    keyboard layout as it reads a user's keys (Shift+1 arrives as '!' on a US layout). With
    numLock the events carry NumLock's modifier, as when that lock is on.
    The events are sent to the component's window alone (XSendEvent), so that whichever window of
    the shared display has the keyboard focus neither takes them nor matters. False when they could
    not be sent (no display, no window, no such key). Run the message loop to have them handled. */
bool korvoPressKey (juce::Component& component, unsigned long keySymbol, int modifiers, bool numLock = false);
