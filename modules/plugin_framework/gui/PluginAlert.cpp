/*
 * Builds, fills and shows alert windows in three steps a caller takes in order. create makes the
 * window and takes the look and always-on-top state of the component it belongs to. addButtons
 * adds the result buttons and marks them themed. show enters a modal state that does not block and
 * reports the result through a callback.
 */
#include "gui/PluginAlert.h"

juce::AlertWindow* PluginAlert::create (juce::Component* over, const juce::String& title, const juce::String& message,
                                        juce::MessageBoxIconType icon)
{
    auto* window = new juce::AlertWindow (title, message, icon, over);
    if (over != nullptr)
    {
        window->setLookAndFeel (&over->getLookAndFeel());
        if (auto* top = over->getTopLevelComponent(); top != nullptr && top->isAlwaysOnTop())
            window->setAlwaysOnTop (true);
    }
    return window;
}

void PluginAlert::addButtons (juce::AlertWindow& window, const juce::String& okText, const juce::String& cancelText)
{
    window.addButton (okText, 1, juce::KeyPress (juce::KeyPress::returnKey));
    if (cancelText.isNotEmpty())
        window.addButton (cancelText, 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // Only TextButton children that exist now are marked, so this runs after the buttons are
    // added; buttons added later keep the plain look.
    for (auto* child : window.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            button->getProperties().set ("themed", true);
}

void PluginAlert::show (juce::AlertWindow* window, std::function<void (int)> done)
{
    // The final true hands ownership to the modal state, which deletes the window when dismissed,
    // so the caller must not delete it after show.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([done] (int result) {
                                 if (done)
                                     done (result);
                             }),
                             true);
}
