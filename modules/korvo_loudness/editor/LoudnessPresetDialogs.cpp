/*
 * Supplies the standard dialog set: a name prompt, an OK/Cancel confirmation, a warning notice and
 * an asynchronous file chooser. It also builds the file requests for import and export, which
 * start in the desktop folder. Every dialog returns at once and delivers its answer later through
 * the callback it was given.
 */
#include "editor/LoudnessPresetDialogs.h"

#include "gui/PluginAlert.h"

#include <memory>

namespace
{
juce::File desktopFolder()
{
    // JUCE reads the XDG user folders (XDG_DESKTOP_DIR) for this.
    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    // Without a desktop folder the start folder is an empty File.
    return desktop.isDirectory() ? desktop : juce::File();
}
} // namespace

LoudnessPresetDialogs::FileRequest LoudnessPresetDialogs::exportRequest (const juce::String& pattern)
{
    // Export asks before overwriting an existing file, and both requests select files only.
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
        auto* window = PluginAlert::create (&over, title, message, juce::MessageBoxIconType::NoIcon);
        window->addTextEditor ("text", initialName, "Name:");
        PluginAlert::addButtons (*window, "OK", "Cancel");
        if (auto* field = window->getTextEditor ("text"))
        {
            // Typing replaces the offered name.
            field->setSelectAllWhenFocused (true);
            field->setWantsKeyboardFocus (true);
        }
        // The window may be gone before the callback runs. Only result 1 with a live window
        // reports the typed text; every other outcome reports std::nullopt.
        juce::Component::SafePointer<juce::AlertWindow> safe (window);
        window->enterModalState (true, juce::ModalCallbackFunction::create ([safe, done] (int result) {
                                     if (result == 1 && safe != nullptr)
                                         done (safe->getTextEditorContents ("text"));
                                     else
                                         done (std::nullopt);
                                 }),
                                 true);
        // The field takes focus once the window is modal, so typing goes into it at once.
        if (auto* field = window->getTextEditor ("text"))
            field->grabKeyboardFocus();
    };

    dialogs.confirm = [] (juce::Component& over, const juce::String& title, const juce::String& message,
                          ConfirmCallback done) {
        auto* window = PluginAlert::create (&over, title, message, juce::MessageBoxIconType::NoIcon);
        PluginAlert::addButtons (*window, "OK", "Cancel");
        // Result 1 confirms, and any other result reports false.
        PluginAlert::show (window, [done] (int result) { done (result == 1); });
    };

    dialogs.inform = [] (juce::Component& over, const juce::String& title, const juce::String& message) {
        auto* window = PluginAlert::create (&over, title, message, juce::MessageBoxIconType::WarningIcon);
        PluginAlert::addButtons (*window, "OK", {});
        // The notice has only OK and no callback, so nobody waits for its answer.
        PluginAlert::show (window, nullptr);
    };

    // The chooser lives until its answer has been handed on.
    dialogs.chooseFile = [] (const FileRequest& request, FileCallback done) {
        auto chooser = std::make_shared<juce::FileChooser> (request.title, request.startFolder, request.pattern, true);
        chooser->launchAsync (request.flags, [chooser, done] (const juce::FileChooser& fc) {
            // The answer is passed on first, so done sees the result while the chooser is still
            // held.
            done (fc.getResult());
            // Released later: the chooser is still inside its own call here.
            juce::MessageManager::callAsync ([chooser] {});
        });
    };

    return dialogs;
}
