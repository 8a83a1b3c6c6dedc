#pragma once

#include "library/LoudnessPresetEntry.h"

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace juce { class PropertySet; }

/** The factory presets, themes, shaders, legacy parameter index lists and channel arrangements
    compiled into the program, and the values in use: the factory lists merged with the user's
    entries from the global settings, and the user's default entry.

    Saving never loses entries that another instance (or another process) saved since this
    library last read or wrote the settings: a value this library did not change is taken from
    the settings as they are now, and a list it did change keeps, behind its own entries, the
    user entries that appeared in the settings meanwhile. A value this library did change (set,
    renamed, replaced, cleared) is written as it is, even when it equals what was last read.
    A stored value that does not read is left as it is: the library then works with the
    factory value, and no save overwrites the stored one until it reads again (or a factory
    reset replaces it, replaceUnreadable). Nothing is written that would not read back. The
    settings should be re-read from disk before save (PluginGlobals::save does).

    Threads: load, save and the other values belong to the message thread. The preset list, the
    theme list, the default entry and the legacy name lists are read and changed on host threads
    as well (programs, preset loads, state restores): they are replaced only under a lock, and
    nothing they hold is changed once published (it is copied instead), so that entries handed
    out stay as they were. */
class LoudnessLibrary
{
public:
    LoudnessLibrary();

    /** Fills the seven values from the settings, merged with the factory content, then the
        three legacy name lists. */
    void load (juce::PropertySet* settings);

    /** Writes "defaultPreset", "presets", "themes", "paramsMigration",
        "channelArrangementPresets" and "channelArrangementDefaults", in that order, as JSON
        text (empty for a void value); never "shaders". A stored value that does not read is
        skipped. An empty text when done; otherwise the reason, and none of the keys is
        written: a changed value whose stored place does not read, a changed value that would
        not read back (PluginUntrustedInput::JSON_VALUE), or a settings file that would grow
        past what its reader takes (PluginUntrustedInput::SETTINGS_FILE). The values in use
        then stay as they are, and the next save tries again. */
    juce::String save (juce::PropertySet* settings);

    /** Why storing value (a list value such as {"presets": [...]}) under key, with every other
        key of the settings as it is, would give settings the reader refuses: the stored value
        does not read and would be lost, the value would not read back, or the file would grow
        too large. Empty when it may be stored. */
    juce::String checkStore (juce::PropertySet& settings, const juce::String& key, const juce::var& value) const;

    /** The entries of a list ("presets" or "themes") that outlive the merge of a load: objects
        marked "user" whose names no factory entry of the list has, in their order. */
    juce::Array<juce::var> entriesKeptByMerge (const juce::String& key, const juce::Array<juce::var>& entries) const;

    /** Lets the next save write the key even though its stored value does not read (a factory
        reset gives up what could not be read). */
    void replaceUnreadable (const juce::String& key);

    /** Stores a value under a key as multi-line JSON text (numbers with at most 15 decimal
        places), or an empty text for a void value. */
    void saveEntry (juce::PropertySet* settings, const juce::String& key, const juce::var& value);

    /** The stored value of the key merged with the factory text: a missing or unparsable value
        gives the factory value; lists keep the factory entries first, followed by the stored
        entries marked "user" whose names no factory entry has. */
    static juce::var loadMerged (juce::PropertySet* settings, const juce::String& key,
                                 const juce::String& factoryText, bool allowObjectMerge);

    /** Clears the list, then appends every element of object[key] as text when it is an array. */
    static void readNameList (const juce::var& object, const juce::String& key, juce::StringArray& list);

    /** Makes listValue an object when it is none, then sets its property key to the list. */
    static void setList (juce::var& listValue, const juce::String& key, const juce::var& list);

    /** The array of entries of a list value ({key: [...]}); an empty array when there is none. */
    static juce::Array<juce::var> entriesOf (const juce::var& listValue, const juce::String& key);

    //==============================================================================
    // The shared values; any thread.

    /** The presets value ({"presets": [...]}); void until loaded. */
    juce::var getPresets() const;
    /** The themes value ({"themes": [...]}); void until loaded. */
    juce::var getThemes() const;
    /** The user's default entry; void when there is none. */
    juce::var getDefaultPreset() const;
    /** The entries of the preset list (the host's program list) or of the theme list. */
    juce::Array<juce::var> getPresetEntries() const;
    juce::Array<juce::var> getThemeEntries() const;
    /** The legacy name lists as last loaded; empty lists before the first load. Never null. */
    std::shared_ptr<const LoudnessLegacyNames> getLegacyNames() const;

    /** Replace a whole list (a new value: readers keep what they hold). */
    void setPresets (const juce::var& list);
    void setThemes (const juce::var& list);
    /** The entry (shared, not copied) becomes the default; void removes it. Nothing is saved. */
    void setDefaultEntry (const juce::var& entry);

    /** Renames entry index of the preset list in memory; nothing is saved. The entry and the
        list are replaced by renamed copies, never changed in place. False for an index outside
        the list or an entry that is not an object. */
    bool renamePreset (int index, const juce::String& newName);

    /** Puts newEntry in place of the very object oldEntry wherever the preset list, the theme
        list or the default holds it; false when none does. */
    bool replaceEntry (const juce::var& oldEntry, const juce::var& newEntry);

    //==============================================================================
    // Built-in texts: UTF-8 JSON, CR LF line ends, four blanks per level.
    const juce::String presetsText;
    const juce::String themesText;
    const juce::String shadersText;
    const juce::String paramsMigrationText;
    const juce::String channelArrangementPresetsText;
    const juce::String channelArrangementDefaultsText;

    /** "factoryDefaultPreset" of the presets text; empty when it has none. */
    const juce::String factoryDefaultPresetName;

    // The message thread's values; void until the first load.
    juce::var shaders;
    juce::var paramsMigration;
    juce::var channelArrangementPresets;
    juce::var channelArrangementDefaults;

private:
    /** The value to write for a key, merged with what the settings hold now. */
    juce::var valueToSave (juce::PropertySet* settings, const juce::String& key, const juce::var& value,
                           const juce::String& factoryText, bool allowObjectMerge, bool isList, bool touched) const;
    /** Notes the value as read from or written to the settings, which now hold its key's text. */
    void rememberSaved (const juce::String& key, const juce::var& value, const juce::PropertySet* settings);
    /** Marks a shared value as changed by this instance; valuesLock held. */
    void touch (const char* key);
    /** Why the settings with the given texts in place of their keys' values would not read;
        checked keys are also checked as JSON values. */
    static juce::String storeProblem (juce::PropertySet& settings, const juce::StringPairArray& texts,
                                      const juce::StringArray& checkedKeys);
    /** loadMerged, kept for the stored text it was made from: a text read before is not parsed
        again (values are never changed in place, only replaced). */
    juce::var loadMergedOnce (juce::PropertySet* settings, const juce::String& key,
                              const juce::String& factoryText, bool allowObjectMerge) const;
    /** The text a key's value is stored as, kept for the key's last value. */
    juce::String storedTextOf (const juce::String& key, const juce::var& value) const;
    /** Why the stored text of a key does not read; empty for one that reads or that this
        instance checked and wrote. */
    juce::String storedUnreadableReason (const juce::String& key, const juce::String& stored) const;

    mutable std::mutex valuesLock;
    juce::var defaultPreset;
    juce::var presets;
    juce::var themes;
    std::shared_ptr<const LoudnessLegacyNames> legacyNames;

    /** The shared values changed here since they were last read or written; valuesLock. */
    std::set<juce::String> touchedKeys;
    /** Keys whose unreadable stored value the next save may replace. */
    std::set<juce::String> replaceableKeys;

    /** Each value as last read from or written to the settings. Its text is made only when a
        save needs it: a value still in use (the same object) has the same text. */
    std::map<juce::String, juce::var> baselineValues;
    /** The settings' text of each key when its value was last read or written: while they still
        hold it, no other instance has saved the value since. */
    std::map<juce::String, juce::String> syncedTexts;

    struct ParsedText
    {
        juce::String text, factoryText;
        bool allowObjectMerge = false;
        juce::var value;
    };
    struct RenderedValue
    {
        juce::var value;
        juce::String text;
    };
    mutable std::mutex cacheLock;
    /** Per key: the last stored text read and the value made from it. */
    mutable std::map<juce::String, ParsedText> parsedTexts;
    /** Per key: the last value stored and its text. */
    mutable std::map<juce::String, RenderedValue> renderedValues;
    /** Per key: the last text this instance checked and wrote. */
    std::map<juce::String, juce::String> writtenTexts;
};
