#include "standalone/PluginStandaloneFilterWindow.h"

#include "gui/PluginFonts.h"

PluginStandaloneFilterWindow::PluginStandaloneFilterWindow (const juce::String& title, juce::Colour backgroundColour,
                                                            juce::PropertySet* settings, std::function<void()> resetCallbackIn,
                                                            std::function<void()> closeCallbackIn)
    : juce::StandaloneFilterWindow (title, backgroundColour, settings, false, {}, nullptr, {}, false),
      resetCallback (std::move (resetCallbackIn)),
      closeCallback (std::move (closeCallbackIn))
{
    // JUCE's own button would show JUCE's menu: it stays, out of sight and out of reach.
    for (auto* child : getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "Options")
        {
            button->setVisible (false);
            button->setInterceptsMouseClicks (false, false);
            if (juceOptionsButton == nullptr)
                juceOptionsButton = button;
        }

    // JUCE's constructor made the first content before this window could hear of it.
    notificationButtonFit.watch (findNotificationButton());

    juce::Component::addAndMakeVisible (optionsButton);
    optionsButton.setTriggeredOnMouseDown (true);
    optionsButton.onClick = [this] { showOptionsMenu(); };
    optionsButton.setBounds (getOptionsButtonBounds());
}

PluginStandaloneFilterWindow::~PluginStandaloneFilterWindow()
{
    // Taken out while the members childrenChanged uses are still there: destroyed as a child,
    // the button would call it after them.
    juce::Component::removeChildComponent (&optionsButton);
}

juce::TextButton* PluginStandaloneFilterWindow::findNotificationButton() const
{
    // JUCE's notification bar names its button "Settings..." (or "Unmute Input").
    std::function<juce::TextButton* (juce::Component&)> find = [&find] (juce::Component& parent) -> juce::TextButton*
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
                if (button->getButtonText() == "Settings..." || button->getButtonText() == "Unmute Input")
                    return button;
            if (auto* found = find (*child))
                return found;
        }
        return nullptr;
    };
    auto* content = getContentComponent();
    return content != nullptr ? find (*content) : nullptr;
}

void PluginStandaloneFilterWindow::childrenChanged()
{
    juce::StandaloneFilterWindow::childrenChanged();
    notificationButtonFit.watch (findNotificationButton());
}

PluginStandaloneFilterWindow::NotificationButtonFit::~NotificationButtonFit()
{
    if (auto* b = button.getComponent())
        b->removeComponentListener (this);
}

void PluginStandaloneFilterWindow::NotificationButtonFit::watch (juce::TextButton* b)
{
    if (b == button.getComponent())
        return;
    if (auto* old = button.getComponent())
        old->removeComponentListener (this);

    button = b;
    if (b == nullptr)
        return;
    b->addComponentListener (this);
    componentMovedOrResized (*b, false, true);
}

void PluginStandaloneFilterWindow::NotificationButtonFit::componentMovedOrResized (juce::Component&, bool, bool)
{
    auto* b = button.getComponent();
    if (b == nullptr || fitting)
        return;

    const auto width = getTextButtonIdealWidth (*b);
    if (b->getWidth() >= width || b->getWidth() <= 0)
        return;

    const juce::ScopedValueSetter<bool> guard (fitting, true);
    b->setBounds (b->getBounds().withLeft (std::max (0, b->getRight() - width)));
}

juce::Rectangle<int> PluginStandaloneFilterWindow::getOptionsButtonBounds() const
{
    // A window made to fill the screen (the title bar's maximise button) keeps its title bar;
    // only a kiosk-mode window or the system's own title bar has none of ours.
    const auto barHeight = isKioskMode() ? 0 : getTitleBarHeight();
    return { 8, 6, 60, barHeight - 8 };
}

void PluginStandaloneFilterWindow::resized()
{
    // JUCE's standalone window would place only its own button.
    juce::DocumentWindow::resized();
    const auto bounds = getOptionsButtonBounds();
    if (juceOptionsButton != nullptr)
        juceOptionsButton->setBounds (bounds);
    optionsButton.setBounds (bounds);
}

void PluginStandaloneFilterWindow::closeButtonPressed()
{
    if (closeCallback != nullptr)
        closeCallback();
}

juce::PopupMenu PluginStandaloneFilterWindow::createOptionsMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (MENU_AUDIO_SETTINGS, "Audio/MIDI Settings...");
    menu.addSeparator();
    menu.addItem (MENU_SAVE_STATE, "Save current state...");
    menu.addItem (MENU_LOAD_STATE, "Load a saved state...");
    menu.addSeparator();
    menu.addItem (MENU_RESET, "Reset to defaults...");
    return menu;
}

void PluginStandaloneFilterWindow::showOptionsMenu()
{
    // Shown without a nested modal loop, so that a quit request can dismiss it like any dialog.
    juce::Component::SafePointer<PluginStandaloneFilterWindow> safeThis (this);
    createOptionsMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&optionsButton),
                                       [safeThis] (int result)
                                       {
                                           if (safeThis != nullptr)
                                               safeThis->handleOptionsMenuResult (result);
                                       });
}

void PluginStandaloneFilterWindow::handleOptionsMenuResult (int itemId)
{
    switch (itemId)
    {
        case MENU_AUDIO_SETTINGS: pluginHolder->showAudioSettingsDialog(); break;
        case MENU_SAVE_STATE:     pluginHolder->askUserToSaveState(); break;
        case MENU_LOAD_STATE:     pluginHolder->askUserToLoadState(); break;
        case MENU_RESET:          if (resetCallback != nullptr) resetCallback(); break;
        default:                  break;
    }
}
