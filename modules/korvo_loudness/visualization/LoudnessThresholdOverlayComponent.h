#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A transparent layer over the visualization whose hit test and mouse handling are hooks. With
    no hit-test hook, or one that answers false, it never takes the pointer, so every event
    reaches what lies beneath. Message thread. */
class LoudnessThresholdOverlayComponent : public juce::Component
{
public:
    LoudnessThresholdOverlayComponent() = default;

    std::function<bool (juce::Point<float>)> hitTestHook;
    std::function<void (const juce::MouseEvent&)> mouseDownHook, mouseDragHook, mouseUpHook, mouseDoubleClickHook,
        mouseMoveHook, mouseExitHook;

    /** The component the hooks' events are made relative to; the overlay itself when none. */
    void setTarget (juce::Component* target) noexcept { targetComponent = target; }

    bool hitTest (int x, int y) override;
    void mouseDown (const juce::MouseEvent& event) override { forward (mouseDownHook, event); }
    void mouseDrag (const juce::MouseEvent& event) override { forward (mouseDragHook, event); }
    void mouseUp (const juce::MouseEvent& event) override { forward (mouseUpHook, event); }
    void mouseDoubleClick (const juce::MouseEvent& event) override { forward (mouseDoubleClickHook, event); }
    void mouseMove (const juce::MouseEvent& event) override { forward (mouseMoveHook, event); }
    void mouseExit (const juce::MouseEvent& event) override { forward (mouseExitHook, event); }

private:
    void forward (const std::function<void (const juce::MouseEvent&)>& hook, const juce::MouseEvent& event);

    juce::Component::SafePointer<juce::Component> targetComponent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessThresholdOverlayComponent)
};
