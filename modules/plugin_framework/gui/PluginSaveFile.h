#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Completes the answer of a save dialog as the file dialogs of desktop programs do: a name typed
    without the extension of the dialog's pattern gets it, so that the file shows in the open
    dialog of the same pattern. A dialog asks before replacing the file it was given; a file that
    has the name only once the extension is added is asked about here. Message thread. */
struct PluginSaveFile
{
    /** The chosen file with the first "*.ext" of the patterns (JUCE's list: ';' or ','
        separated) appended, unless its name already ends in one of their extensions, in any
        case. Patterns without an extension ("*") leave it as it is. */
    static juce::File withPatternExtension (const juce::File& chosen, const juce::String& patterns);

    /** Asks whether an existing file may be replaced; answer(true) replaces it. */
    using AskToReplace = std::function<void (const juce::File& existing, std::function<void (bool replace)> answer)>;

    /** Hands write the completed file: at once when the dialog kept the name it answered with
        (it asked itself) or no file has the completed name, else once ask says to replace it.
        Nothing for a cancelled dialog (a default File), nor for an existing file without ask. */
    static void complete (const juce::File& chosen, const juce::String& patterns, const AskToReplace& ask,
                          std::function<void (const juce::File&)> write);

    /** The question's title and text, for dialogs of one's own. */
    static constexpr const char* REPLACE_TITLE = "Replace file?";
    static juce::String replaceMessage (const juce::File& existing);

    /** The question in an alert window over `over` (PluginAlert): Replace or Cancel. */
    static void askInAlertWindow (juce::Component* over, const juce::File& existing, std::function<void (bool replace)> answer);
};
