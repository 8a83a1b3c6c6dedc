#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

/** Work that a handler (an onClick or onChange, a menu's or a dialog's callback) must not do
    while it runs: whatever may replace the handler or delete its owner. Laying out again the page
    that installs the handler, a modal loop (in whose messages the page is laid out, and a host
    may close the editor), closing the handler's own window or dialog. Such work is posted and
    runs once the handler has returned. Message thread. */
struct PluginAfterHandler
{
    /** Calls work (with the component) from a message of its own, when the component still
        exists then. The message owns the work: it stays whole while it runs, whatever becomes
        of the handler that posted it. */
    template <typename ComponentType, typename Work>
    static void run (ComponentType& component, Work&& work)
    {
        juce::MessageManager::callAsync ([target = juce::Component::SafePointer<ComponentType> (&component),
                                          work = std::forward<Work> (work)]() mutable
        {
            if (auto* alive = target.getComponent())
                work (*alive);
        });
    }
};
