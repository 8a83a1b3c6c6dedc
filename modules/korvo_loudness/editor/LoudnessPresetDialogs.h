#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

/** The dialogs of the preset manager, all asynchronous: each answers through its callback on the
    message thread, and none runs a modal loop. standard() gives the program's own (alert windows
    in the look of the component they open over, and the operating system's file dialogs); tests
    put scripted answers in their place. */
struct LoudnessPresetDialogs
{
    struct FileRequest
    {
        juce::String title;
        /** "*.preset" or "*.theme". */
        juce::String pattern;
        /** The user's desktop folder; none when it cannot be found. */
        juce::File startFolder;
        /** juce::FileBrowserComponent flags. */
        int flags = 0;
    };

    using NameCallback = std::function<void (std::optional<juce::String> name)>;
    using ConfirmCallback = std::function<void (bool confirmed)>;
    using FileCallback = std::function<void (const juce::File& chosen)>;

    /** Asks for a name, offering initialName all selected; nothing when cancelled. */
    std::function<void (juce::Component& over, const juce::String& title, const juce::String& message,
                        const juce::String& initialName, NameCallback)> askName;
    /** OK (true) or Cancel. */
    std::function<void (juce::Component& over, const juce::String& title, const juce::String& message,
                        ConfirmCallback)> confirm;
    /** A message with an OK button. */
    std::function<void (juce::Component& over, const juce::String& title, const juce::String& message)> inform;
    /** A file dialog; the callback gets the chosen file, or a default File when cancelled. */
    std::function<void (const FileRequest&, FileCallback)> chooseFile;

    static LoudnessPresetDialogs standard();

    /** The export dialog: save mode, asks before overwriting. */
    static FileRequest exportRequest (const juce::String& pattern);
    /** The import dialog: open mode, files only. */
    static FileRequest importRequest (const juce::String& pattern);
};
