/*
 * Completes a save dialog's answer and decides whether writing needs a replace question. complete
 * passes the chosen file through withPatternExtension. The file is written at once when no
 * extension was added or nothing exists at the new name. Otherwise the write waits for the
 * AskToReplace callback's answer. askInAlertWindow is one such callback: it builds the question
 * from REPLACE_TITLE and replaceMessage in a PluginAlert window.
 */
#include "gui/PluginSaveFile.h"

#include "gui/PluginAlert.h"

juce::File PluginSaveFile::withPatternExtension (const juce::File& chosen, const juce::String& patterns)
{
    if (chosen == juce::File())
        return chosen;

    juce::StringArray extensions;
    for (auto pattern : juce::StringArray::fromTokens (patterns, ";,", {}))
    {
        pattern = pattern.trim();
        // Only a plain "*.ext" names an extension; "*", "*.*" or "data*.x?z" do not.
        if (pattern.startsWith ("*.") && ! pattern.substring (2).containsAnyOf ("*?") && pattern.length() > 2)
            extensions.add (pattern.substring (1));
    }
    if (extensions.isEmpty())
        return chosen;

    const auto name = chosen.getFileName();
    for (const auto& extension : extensions)
        if (name.endsWithIgnoreCase (extension))
            return chosen;
    // "name." takes the extension in place of its dot.
    return chosen.getSiblingFile (name.trimCharactersAtEnd (".") + extensions[0]);
}

void PluginSaveFile::complete (const juce::File& chosen, const juce::String& patterns, const AskToReplace& ask,
                               std::function<void (const juce::File&)> write)
{
    if (chosen == juce::File() || write == nullptr)
        return;
    const auto target = withPatternExtension (chosen, patterns);
    // A target equal to chosen means nothing was appended, so the dialog's own replace question
    // already covered it. Only an appended extension that lands on an existing file is asked about
    // here.
    if (target == chosen || ! target.exists())
    {
        write (target);
        return;
    }
    // With no ask callback, an existing target is never written.
    if (ask)
        ask (target, [target, write] (bool replace) {
            if (replace)
                write (target);
        });
}

juce::String PluginSaveFile::replaceMessage (const juce::File& existing)
{
    return "A file named \"" + existing.getFileName() + "\" already exists in \""
           + existing.getParentDirectory().getFullPathName() + "\". Replace it?";
}

void PluginSaveFile::askInAlertWindow (juce::Component* over, const juce::File& existing, std::function<void (bool)> answer)
{
    auto* window = PluginAlert::create (over, REPLACE_TITLE, replaceMessage (existing), juce::MessageBoxIconType::NoIcon);
    PluginAlert::addButtons (*window, "Replace", "Cancel");
    // Only result 1 counts as consent to replace; any other result answers false.
    PluginAlert::show (window, [answer] (int result) {
        if (answer)
            answer (result == 1);
    });
}
