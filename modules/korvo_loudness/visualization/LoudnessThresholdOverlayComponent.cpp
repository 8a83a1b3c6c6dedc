/*
 * Hands hit tests and mouse events to the overlay's hooks; a missing hook takes no pointer and
 * forwards nothing.
 */
#include "visualization/LoudnessThresholdOverlayComponent.h"

bool LoudnessThresholdOverlayComponent::hitTest (int x, int y)
{
    return hitTestHook ? hitTestHook ({ (float) x, (float) y }) : false;
}

void LoudnessThresholdOverlayComponent::forward (const std::function<void (const juce::MouseEvent&)>& hook,
                                                 const juce::MouseEvent& event)
{
    if (! hook)
        return;
    // A deleted target clears the SafePointer, so events fall back to overlay coordinates.
    auto* target = targetComponent != nullptr ? targetComponent.getComponent() : this;
    hook (event.getEventRelativeTo (target));
}
