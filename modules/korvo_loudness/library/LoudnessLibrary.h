#pragma once

#include "library/LoudnessListMerge.h"
#include "library/LoudnessListsLoad.h"
#include "library/LoudnessPresetEntry.h"
#include "util/PluginWorkerGroup.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace juce { class PropertySet; }
class LoudnessPresetNames;

/** The factory presets, themes, shaders, legacy parameter index lists and channel arrangements
    compiled into the program, and the values in use: the factory lists merged with the user's
    entries from the global settings, and the user's default entry.

    Several instances, in this process and others, share the settings. A save merges three
    versions of each value: what this library last read from or wrote to the settings (the
    base), what it holds now, and what the settings hold now (re-read from disk just before,
    under the file's lock: PluginGlobals::save). A value this library did not change is taken
    as the settings hold it (and then not written at all); a value it did change (set, renamed,
    cleared) is written as it is, even when it equals what was last read; a list both
    changed is merged entry by entry: an entry removed on either side stays removed, one added
    on either side is kept, and the order is that of the side that reordered the entries both
    hold (this library's, when both did), with the other side's new entries after the entry
    they follow there. A stored value that does not read is left as it is: the library then
    works with the factory value, and no save overwrites the stored one until it reads again
    (or a factory reset replaces it, replaceStored). Nothing is written that would not read
    back.

    Threads: load, save and the other values belong to the message thread. The preset list, the
    theme list, the default entry and the legacy name lists are read and changed on host threads
    as well (programs, preset loads, state restores): they are replaced only under a lock, and
    nothing they hold is changed once published (it is copied instead), so that entries handed
    out stay as they were.

    Large stored preset and theme lists (a user's thousand presets are megabytes of JSON) may be
    parsed on a thread of their own (setBackgroundListBytes, LoudnessListsLoad), so that a start
    does not wait for them: until they are in, every reader of the lists (the getters, the
    setters, save) waits for them, and whoever must not wait asks listsReady first (and
    wantLists); takeListsArrival tells the message thread once they are in. What the merge of the
    next save takes as read is what that load read, whenever the lists arrive. A host asks for
    its programs as soon as it has made the processor: their names come from the names file
    (setPresetNamesFile, LoudnessPresetNames) when it holds those of the stored list, so that it
    need not wait. */
class LoudnessLibrary
{
public:
    LoudnessLibrary();
    /** Waits for lists still being parsed. */
    ~LoudnessLibrary();

    /** From this many bytes of stored preset and theme lists together, a load parses them on a
        thread of its own; 0 (the default) parses every list in the load itself. Message thread,
        before a load. */
    void setBackgroundListBytes (size_t bytes) noexcept { backgroundListBytes = bytes; }

    /** The file that keeps the preset list's names (a host's program names) for a stored list
        that was parsed, with a digest of that list's stored text and of the factory list: while
        a later load's list is parsed in the background, getPresetCount and getPresetName answer
        from it without waiting, when it was made from the very same texts. It is written after
        such a list arrives whose names it did not hold, and after a save that wrote the list. A
        cache: one that is missing, does not
        read or was made from other texts is passed over (as is anything but a regular file),
        and one that cannot be written is left as it is. It is written with the permissions of
        settingsFile. None (the default): those readers wait for the list. Message thread, before
        a load. */
    void setPresetNamesFile (const juce::File& file, const juce::File& settingsFile)
    {
        presetNamesFile = file;
        presetNamesSettingsFile = settingsFile;
    }

    /** The number of entries of the preset list, and the name of one ("name" as text; empty
        for an index outside the list): the host's programs. While a load's list is still being
        parsed, from the names file when it holds that list's names (never waiting), otherwise
        from the list, waiting for it. Any thread. */
    int getPresetCount() const;
    juce::String getPresetName (int index) const;

    /** The current preset a start found before (the index, -1 for none) for this input (a
        digest of what the match reads), when a start's list is still being parsed and the names
        file holds that match for its stored list; nothing otherwise (the list is then wanted:
        wantLists). Never waits for the list. Any thread. */
    std::optional<int> getKeptMatch (const juce::String& input) const;
    /** Keeps the match a start made against the list of the last load, once that list arrived,
        in the names file with the list's names; nothing for a list that was not parsed in the
        background. Any thread. */
    void keepMatch (const juce::String& input, int index) const;

    /** Whether the preset and theme lists are in: false while the last load's lists are still
        being parsed. Never waits; any thread. */
    bool listsReady() const;
    /** Has the last load's lists parsed now when they wait for a reader (see the class): for a
        reader that must not wait and reads them once they are in. Never waits; any thread. */
    void wantLists() const;

    /** True once after lists parsed in the background have arrived (they are then in use); never
        waits. Message thread. */
    bool takeListsArrival();

    /** Fills the seven values from the settings, merged with the factory content, then the
        three legacy name lists. */
    void load (juce::PropertySet* settings);

    /** Merges the six stored keys "defaultPreset", "presets", "themes", "paramsMigration",
        "channelArrangementPresets" and "channelArrangementDefaults" (never "shaders") into the
        settings, which hold what the file holds now (see the class): the keys this library
        changed, and those the settings lack, get the merged value as JSON text (empty for a
        void value); the others stay untouched. The values in use become the merged ones. An
        empty text when done; otherwise the reason, and none of the keys is written: a changed
        value whose stored place does not read, a changed value that would not read back
        (PluginUntrustedInput::JSON_VALUE), or a settings file that would grow past what its
        reader takes (PluginUntrustedInput::SETTINGS_FILE). The values in use then stay as they
        are, and the next save tries again. */
    juce::String save (juce::PropertySet* settings);

    /** After the settings a save merged into were written (stored) or not: when not, what this
        library last read or wrote stays the base of the next save, which writes its changes
        again. */
    void saveFinished (bool stored);

    /** Whether a save has anything to write: a value changed since the library last read or
        wrote the settings, or a key the settings lack. */
    bool hasChangesToSave (const juce::PropertySet& settings) const;

    /** Why storing value (a list value such as {"presets": [...]}) under key, with every other
        key of the settings as it is, would give settings the reader refuses: the stored value
        does not read and would be lost, the value would not read back, or the file would grow
        too large. Empty when it may be stored. */
    juce::String checkStore (juce::PropertySet& settings, const juce::String& key, const juce::var& value) const;

    /** The entries of a list ("presets" or "themes") that outlive the merge of a load: objects
        marked "user" whose names no factory entry of the list has, in their order. */
    juce::Array<juce::var> entriesKeptByMerge (const juce::String& key, const juce::Array<juce::var>& entries) const;

    /** Lets the next save write the key's value as it is: not merged with what the settings
        hold, and also over a stored value that does not read (a factory reset gives up
        whatever is stored). */
    void replaceStored (const juce::String& key);

    /** Stores a value under a key as multi-line JSON text (numbers with at most 15 decimal
        places), or an empty text for a void value. */
    void saveEntry (juce::PropertySet* settings, const juce::String& key, const juce::var& value);

    /** The stored value of the key merged with the factory text: a missing or unparsable value
        gives the factory value; lists keep the factory entries first, followed by the stored
        entries marked "user" whose names no factory entry has. */
    static juce::var loadMerged (juce::PropertySet* settings, const juce::String& key,
                                 const juce::String& factoryText, bool allowObjectMerge);
    /** loadMerged of a stored text (empty: none). Any thread. */
    static juce::var mergeWithFactory (const juce::String& stored, const juce::String& key,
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

    /** Puts newEntry, a new form of the entry (an applied legacy entry in the current form), in
        place of the very object oldEntry wherever the preset list, the theme list or the default
        holds it; false when none does. A save stores the new form while the settings still hold
        the value as this library last read or wrote it, and otherwise takes theirs: the form
        alone is no change that could undo another instance's. In a merged list it stands for
        the entry it replaced. */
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
    /** Per entry in a new form (replaceEntry): itself, and the entry it stands for. */
    using SameEntries = LoudnessListMerge::SameEntries;

    /** The value to write for a key this instance changed, merged with what the settings hold
        now. */
    juce::var valueToSave (juce::PropertySet* settings, const juce::String& key, const juce::var& value,
                           const juce::String& factoryText, bool allowObjectMerge, bool isList,
                           const SameEntries& same) const;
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
    /** The value made before from this stored text, if it is the one kept. */
    std::optional<juce::var> findParsed (const juce::String& key, const juce::String& text,
                                         const juce::String& factoryText, bool allowObjectMerge) const;
    /** The text a key's value is stored as, kept for the key's last value. */
    juce::String storedTextOf (const juce::String& key, const juce::var& value) const;
    /** Why the stored text of a key does not read; empty for one that reads or that this
        instance checked and wrote. */
    juce::String storedUnreadableReason (const juce::String& key, const juce::String& stored) const;

    /** The lists of the last load still in flight, if any (taken under valuesLock). */
    std::shared_ptr<LoudnessListsLoad> listsInFlightNow() const;
    /** Puts the lists of a load parsed in the background in use, once they are parsed (waits
        for them; any thread): readers call it before they read. */
    void receiveLists() const;
    /** receiveLists, and what that load read becomes the base of the next save's merge.
        Message thread. */
    void settleLoad();
    /** The names kept for the list still in flight; null when no list is in flight (or it is
        parsed already) or it has no names file. Never waits for the list. */
    std::shared_ptr<LoudnessPresetNames> namesInFlight() const;
    /** The names file's names for the list still in flight, when it holds them; null when no
        list is in flight or the file holds no names of its text. Never waits for the list. */
    std::shared_ptr<const juce::StringArray> presetNamesAhead() const;
    /** Writes the names file for a list that arrived, unless it holds its names already; on a
        thread of the names writer. */
    void keepPresetNames (const std::shared_ptr<LoudnessPresetNames>& names, const juce::var& presetList) const;
    /** valuesLock, taken with the lists in use (none in flight). */
    std::unique_lock<std::mutex> lockWithLists() const;

    mutable std::mutex valuesLock;
    juce::var defaultPreset;
    // Mutable: a reader of a list still being parsed puts it in use (receiveLists).
    mutable juce::var presets;
    mutable juce::var themes;
    /** The lists of the last load while they are parsed; valuesLock. */
    mutable std::shared_ptr<LoudnessListsLoad> listsInFlight;
    /** The lists as that load read them, until the message thread makes them the merge's base
        (settleLoad); valuesLock. */
    mutable std::optional<LoudnessListsLoad::Lists> listsAsRead;
    size_t backgroundListBytes = 0;
    /** Set while lists parsed in the background have not been told to the message thread. */
    std::atomic<bool> arrivalToTell { false };
    std::shared_ptr<const LoudnessLegacyNames> legacyNames;

    /** The shared values changed here since they were last read or written; valuesLock. */
    std::set<juce::String> touchedKeys;
    /** The shared values that hold entries in a new form since, and those entries; valuesLock. */
    std::set<juce::String> newForms;
    SameEntries sameEntries;
    /** Keys whose value the next save writes as it is (replaceStored). */
    std::set<juce::String> replacedKeys;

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

    /** What a save replaced, until the settings it merged into are written (saveFinished). */
    struct Unconfirmed
    {
        std::map<juce::String, juce::var> baselineValues;
        std::map<juce::String, juce::String> syncedTexts;
        std::set<juce::String> touchedKeys, newForms, replacedKeys;
    };
    std::optional<Unconfirmed> unconfirmed;

    juce::File presetNamesFile, presetNamesSettingsFile;
    /** The names file of the last load's list, once that list arrived; valuesLock. */
    mutable std::shared_ptr<LoudnessPresetNames> lastNames;
    /** A preset list a save wrote into the settings, until they are written (saveFinished). */
    struct PresetsWritten
    {
        juce::String text;
        juce::var list;
    };
    std::optional<PresetsWritten> presetsWritten;
    /** Writes the names file; destroyed first, waiting for a write under way. */
    mutable PluginWorkerGroup namesWriter;
};
