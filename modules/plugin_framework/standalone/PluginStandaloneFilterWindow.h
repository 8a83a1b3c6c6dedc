#pragma once

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

// createPluginFilter, the plug-in factory every format wrapper calls, is declared by
// juce_audio_processors.h; the product defines it.

// JUCE's standalone window is written for the standalone wrapper's own translation unit, which
// defines these; this header is included by the standalone program only.
#ifndef JucePlugin_Build_Standalone
 #define JucePlugin_Build_Standalone 1
#endif
#ifndef JucePlugin_Enable_IAA
 #define JucePlugin_Enable_IAA 0
#endif

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

/** The holder of the program's processor, audio device and remembered state. JUCE 7's standalone
    window builds its holder itself, so the program's holder is JUCE's own: it creates the
    processor through the plug-in factory, runs it at 44100 Hz and 512 samples until the audio
    device opens, and restores the audio set-up and plug-in state kept in the settings file. */
using PluginStandalonePluginHolder = juce::StandalonePluginHolder;

/** The standalone program's main window: JUCE's standalone window with an "Options" button and
    menu of its own (audio set-up, state save and load, reset), whose close button and reset item
    go through the application, so that open dialogs are dismissed before the program quits.
    Message thread. */
class PluginStandaloneFilterWindow : public juce::StandaloneFilterWindow
{
public:
    /** The holder is made on settings, which stay owned by the caller and must outlive the window. */
    PluginStandaloneFilterWindow (const juce::String& title, juce::Colour backgroundColour, juce::PropertySet* settings,
                                  std::function<void()> resetCallback, std::function<void()> closeCallback);
    ~PluginStandaloneFilterWindow() override;

    /** The Options menu item ids. */
    enum MenuItem : int
    {
        MENU_AUDIO_SETTINGS = 1,
        MENU_SAVE_STATE = 2,
        MENU_LOAD_STATE = 3,
        MENU_RESET = 4
    };

    /** The four-item menu the Options button shows. */
    juce::PopupMenu createOptionsMenu() const;
    /** Carries out a menu item; 0 (dismissed) and unknown ids do nothing. */
    void handleOptionsMenuResult (int itemId);

    juce::TextButton& getOptionsButton() noexcept { return optionsButton; }
    /** The button of JUCE's "input is muted" notification bar ("Settings..."), or null. */
    juce::TextButton* getNotificationButton() const noexcept { return notificationButtonFit.button.getComponent(); }

    //==============================================================================
    void resized() override;
    void closeButtonPressed() override;
    /** A new content (a reset makes one) brings a new notification bar: its button is fitted too. */
    void childrenChanged() override;

private:
    void showOptionsMenu();
    juce::Rectangle<int> getOptionsButtonBounds() const;
    /** The notification bar's button in the current content, or null. */
    juce::TextButton* findNotificationButton() const;

    std::function<void()> resetCallback;
    std::function<void()> closeCallback;
    juce::TextButton optionsButton { "Options" };
    /** JUCE's own Options button, hidden and kept out of mouse clicks. */
    juce::Component::SafePointer<juce::TextButton> juceOptionsButton;

    /** JUCE lays out its notification bar's button at a fixed width that our text face does not
        fit ("Setti..."): whenever JUCE places it, it widens leftwards to its text's width. */
    struct NotificationButtonFit : juce::ComponentListener
    {
        ~NotificationButtonFit() override;
        /** Follows b (null: none) instead of the button followed so far, and fits it now. */
        void watch (juce::TextButton* b);
        void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

        juce::Component::SafePointer<juce::TextButton> button;
        bool fitting = false;
    };
    NotificationButtonFit notificationButtonFit;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginStandaloneFilterWindow)
};
