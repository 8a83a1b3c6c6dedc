#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The alert windows of the product's own dialogs: centred over the component they belong to and
    in its look (a plug-in's host has a look of its own), kept above its window when that window
    stays on top, with buttons drawn as the product's own (the plain button look has no visible
    body on the dark theme's alert background). Asynchronous: no modal loop runs. Message thread. */
struct PluginAlert
{
    /** A new window over `over` (centred on the screen, in the default look, when null). */
    static juce::AlertWindow* create (juce::Component* over, const juce::String& title, const juce::String& message,
                                      juce::MessageBoxIconType icon);
    /** okText (result 1, Return) and, unless cancelText is empty, cancelText (result 0, Escape). */
    static void addButtons (juce::AlertWindow& window, const juce::String& okText, const juce::String& cancelText);
    /** Shows the window, which deletes itself when dismissed; done (may be empty) gets the result. */
    static void show (juce::AlertWindow* window, std::function<void (int result)> done);
};
