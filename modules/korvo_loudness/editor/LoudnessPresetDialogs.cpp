#include "editor/LoudnessPresetDialogs.h"

#include <memory>

namespace
{
juce::File desktopFolder()
{
    // JUCE reads the XDG user folders (XDG_DESKTOP_DIR) for this.
    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    return desktop.isDirectory() ? desktop : juce::File();
}

/** An alert window centred over the component, in its look (a plug-in's host has a look of its
    own), and kept above it when the component's window stays on top, as the manager's does. */
juce::AlertWindow* makeAlert (juce::Component& over, const juce::String& title, const juce::String& message,
                              juce::MessageBoxIconType icon)
{
    auto* window = new juce::AlertWindow (title, message, icon, &over);
    window->setLookAndFeel (&over.getLookAndFeel());
    if (auto* top = over.getTopLevelComponent(); top != nullptr && top->isAlwaysOnTop())
        window->setAlwaysOnTop (true);
    return window;
}

/** OK (result 1, Return) and, when asked, Cancel (result 0, Escape), drawn as the manager's own
    buttons: the plain button look has no visible body on the dark theme's alert background. */
void addButtons (juce::AlertWindow& window, bool withCancel)
{
    window.addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    if (withCancel)
        window.addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    for (auto* child : window.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            button->getProperties().set ("themed", true);
}

void showAlert (juce::AlertWindow* window, std::function<void (int)> done)
{
    window->enterModalState (true, juce::ModalCallbackFunction::create ([done] (int result) {
                                 if (done)
                                     done (result);
                             }),
                             true);
}
} // namespace

LoudnessPresetDialogs::FileRequest LoudnessPresetDialogs::exportRequest (const juce::String& pattern)
{
    return { "Select a file to export", pattern, desktopFolder(),
             juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                 | juce::FileBrowserComponent::warnAboutOverwriting };
}

LoudnessPresetDialogs::FileRequest LoudnessPresetDialogs::importRequest (const juce::String& pattern)
{
    return { "Select a file to import", pattern, desktopFolder(),
             juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles };
}

LoudnessPresetDialogs LoudnessPresetDialogs::standard()
{
    LoudnessPresetDialogs dialogs;

    dialogs.askName = [] (juce::Component& over, const juce::String& title, const juce::String& message,
                          const juce::String& initialName, NameCallback done) {
        auto* window = makeAlert (over, title, message, juce::MessageBoxIconType::NoIcon);
        window->addTextEditor ("text", initialName, "Name:");
        addButtons (*window, true);
        if (auto* field = window->getTextEditor ("text"))
        {
            // Typing replaces the offered name.
            field->setSelectAllWhenFocused (true);
            field->setWantsKeyboardFocus (true);
        }
        juce::Component::SafePointer<juce::AlertWindow> safe (window);
        window->enterModalState (true, juce::ModalCallbackFunction::create ([safe, done] (int result) {
                                     if (result == 1 && safe != nullptr)
                                         done (safe->getTextEditorContents ("text"));
                                     else
                                         done (std::nullopt);
                                 }),
                                 true);
        if (auto* field = window->getTextEditor ("text"))
            field->grabKeyboardFocus();
    };

    dialogs.confirm = [] (juce::Component& over, const juce::String& title, const juce::String& message,
                          ConfirmCallback done) {
        auto* window = makeAlert (over, title, message, juce::MessageBoxIconType::NoIcon);
        addButtons (*window, true);
        showAlert (window, [done] (int result) { done (result == 1); });
    };

    dialogs.inform = [] (juce::Component& over, const juce::String& title, const juce::String& message) {
        auto* window = makeAlert (over, title, message, juce::MessageBoxIconType::WarningIcon);
        addButtons (*window, false);
        showAlert (window, nullptr);
    };

    // The chooser lives until its answer has been handed on.
    dialogs.chooseFile = [] (const FileRequest& request, FileCallback done) {
        auto chooser = std::make_shared<juce::FileChooser> (request.title, request.startFolder, request.pattern, true);
        chooser->launchAsync (request.flags, [chooser, done] (const juce::FileChooser& fc) {
            done (fc.getResult());
            // Released later: the chooser is still inside its own call here.
            juce::MessageManager::callAsync ([chooser] {});
        });
    };

    return dialogs;
}
