#pragma once

#include "settings/PluginSettingsFile.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>
#include <optional>

/** The names file ("preset-names.json" beside the settings file): the names of the preset list
    that a stored list gives once merged with the factory list, with a digest of that stored list
    as the settings file holds it (encoded) and of the factory list, and the preset a start found
    current against that list. A host asks for its programs as soon as it has made the processor:
    while a start's list is still being read, it gets their names from here, and the current one
    too when that start matched the same settings.

    A cache: a file that is missing, does not read, was made from other texts or is anything but
    a regular file (a FIFO there would hold the host's call) is passed over; one that cannot be
    written is left as it is. It is written with the permissions of the settings file beside it
    (not those of the file it replaces: one this program cannot read would never serve again).

    One object serves the stored list of one load. Any thread; the writes take milliseconds (the
    file is synced): callers make them off the threads of hosts and the message thread. */
class LoudnessPresetNames
{
public:
    /** The preset a start found current, for the input it matched (a digest of the parameters
        and what else the match reads): an index of the list, -1 for none. */
    struct Match
    {
        juce::String input;
        int index = -1;
        bool operator== (const Match& other) const { return input == other.input && index == other.index; }
    };

    /** For the stored preset list the settings file left encoded, merged with factoryList. */
    LoudnessPresetNames (const juce::File& file, const juce::File& settingsFile,
                         std::shared_ptr<const PluginSettingsFile::DeferredValue> storedList, const juce::String& factoryList);

    /** The names the file holds for this stored list; null when it holds none. The first call
        digests the stored list and reads the file (a call meanwhile waits for it). */
    std::shared_ptr<const juce::StringArray> read();

    /** The match the file holds for this stored list and that input, if it holds one whose index
        is within the list (or -1). */
    std::optional<int> keptMatch (const juce::String& input);

    /** Writes the names of the list made from this stored list, unless the file holds them. */
    void keep (const juce::StringArray& listNames);

    /** Writes the match a start made against the list, with the names once they are known. */
    void keepMatch (const Match& match);

    /** Writes the file for a preset list a save stored: its JSON text as the save put it into
        the settings (before the file's encoding) and the list's names. */
    static void keepStored (const juce::File& file, const juce::File& settingsFile, const juce::String& storedText,
                            const juce::String& factoryList, const juce::StringArray& listNames);

    /** The names of a preset list value's entries ({"presets": [...]}), as the host's programs are named. */
    static juce::StringArray namesOf (const juce::var& presetList);

private:
    /** Writes the names and the match, unless the file holds them; writeLock held. Nothing
        before the names are known: a file without them would be passed over. */
    void writeIfNew();
    std::shared_ptr<const juce::StringArray> readFile();

    const juce::File file, settingsFile;
    /** Until the digest is made (read): it holds the settings file's bytes. */
    std::shared_ptr<const PluginSettingsFile::DeferredValue> stored;
    const juce::String factoryText;
    std::once_flag once;
    juce::String digest;
    std::shared_ptr<const juce::StringArray> names;
    /** The match the file holds with the names (read once, with them). */
    std::optional<Match> heldMatch;

    std::mutex writeLock;
    // writeLock: the names of the list that arrived, the start's match, and what was written.
    std::optional<juce::StringArray> arrivedNames;
    std::optional<Match> startMatch, writtenMatch;
    bool written = false;
};
