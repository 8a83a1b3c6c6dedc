#include "library/LoudnessLibrary.h"

#include "library/LoudnessLibraryFactoryData.h"
#include "library/LoudnessPresetEntry.h"
#include "library/LoudnessPresetNames.h"

#include "io/PluginJsonWriter.h"
#include "io/PluginUntrustedInput.h"
#include "settings/PluginSettingsFile.h"
#include "util/PluginUtilities.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstring>
#include <utility>

namespace
{
    juce::String withCrLf (const char* text)
    {
        // One pass: JUCE's replace copies the whole text once per line ending.
        juce::MemoryOutputStream out;
        for (const auto* c = text; *c != 0; ++c)
        {
            if (*c == '\r' && c[1] == '\n')
                continue;
            if (*c == '\n')
                out.writeByte ('\r');
            out.writeByte (*c);
        }
        return out.toUTF8();
    }

    /** Parses JSON through the checked road; void for an empty or unreadable text. */
    bool parseJson (const juce::String& text, juce::var& result)
    {
        result = juce::var();
        return text.containsNonWhitespaceChars() && PluginUntrustedInput::parseJson (text, PluginUntrustedInput::JSON_VALUE, result).isEmpty();
    }

    bool isObject (const juce::var& value) noexcept { return LoudnessPresetEntry::isObject (value); }

    /** A new object with the properties of value (if it is one) and key set to list. */
    juce::var withList (const juce::var& value, const juce::String& key, const juce::var& list)
    {
        auto* object = value.getDynamicObject() != nullptr ? new juce::DynamicObject (*value.getDynamicObject())
                                                           : new juce::DynamicObject();
        object->setProperty (key, list);
        return juce::var (object);
    }

    juce::String readFactoryDefaultName (const juce::String& presetsText)
    {
        juce::var parsed;

        if (! parseJson (presetsText, parsed) || ! parsed.isObject())
            return {};

        const auto& name = parsed.getProperty ("factoryDefaultPreset", {});
        return name.isString() ? name.toString() : juce::String();
    }

    bool isUserEntry (const juce::var& entry)
    {
        // Named once: naming a member by its text looks it up in the identifier pool, under the
        // lock that a GUI being built takes for each colour and property it sets.
        static const juce::Identifier user ("user");
        return varToBool (entry.getProperty (user, false));
    }

    /** The text a value is stored as; expectedBytes as PluginJsonWriter takes it. */
    juce::String storedText (const juce::var& value, size_t expectedBytes = 0)
    {
        return value.isVoid() ? juce::String() : PluginJsonWriter::toString (value, false, expectedBytes);
    }

    /** Whether two texts are the same, byte for byte (juce::String's comparison decodes every
        character, and the texts of the lists run to megabytes). */
    bool sameText (const juce::String& a, const juce::String& b)
    {
        return a.getCharPointer() == b.getCharPointer() || std::strcmp (a.toRawUTF8(), b.toRawUTF8()) == 0;
    }

    /** Stores a text that differs from the one the settings hold. setValue compares the two
        character by character first (megabytes for the lists, and they part near their ends
        when an entry is added or renamed): through an empty text both comparisons end at the
        first character. Under the settings' lock, so that no reader sees the empty text. */
    void replaceText (juce::PropertySet& settings, const juce::String& key, const juce::String& text)
    {
        const juce::ScopedLock held (settings.getLock());
        settings.setValue (key, juce::String());
        settings.setValue (key, text);
    }

    /** Why a stored text does not read; empty for one that reads or holds nothing. */
    juce::String unreadableReason (const juce::String& text)
    {
        if (text.trim().isEmpty())
            return {};
        return PluginUntrustedInput::checkJson (text, PluginUntrustedInput::JSON_VALUE);
    }

    juce::String storedUnreadable (const juce::String& key, const juce::String& reason)
    {
        return "the stored " + key.quoted() + " value cannot be read (" + reason
               + "), and it is kept as it is until it reads again";
    }

    /** Puts the values a settings file's first read left encoded into it, before they are read
        or merged; other property sets hold every value already. */
    void settleStoredValues (juce::PropertySet* settings)
    {
        if (auto* settingsFile = dynamic_cast<PluginSettingsFile*> (settings))
            settingsFile->settle();
    }
} // namespace

//==============================================================================
LoudnessLibrary::LoudnessLibrary()
    : presetsText (withCrLf (LoudnessLibraryFactoryData::presets)),
      themesText (withCrLf (LoudnessLibraryFactoryData::themes)),
      shadersText (withCrLf (LoudnessLibraryFactoryData::shaders)),
      paramsMigrationText (withCrLf (LoudnessLibraryFactoryData::paramsMigration)),
      channelArrangementPresetsText (withCrLf (LoudnessLibraryFactoryData::channelArrangementPresets)),
      channelArrangementDefaultsText (withCrLf (LoudnessLibraryFactoryData::channelArrangementDefaults)),
      factoryDefaultPresetName (readFactoryDefaultName (presetsText)),
      legacyNames (std::make_shared<LoudnessLegacyNames>())
{
}

//==============================================================================
LoudnessLibrary::~LoudnessLibrary()
{
    // Lists nobody asked for are not parsed now, and a parse under way is waited for: its thread
    // is none to leave behind (a plug-in's code may be unloaded once its instances are gone).
    std::shared_ptr<LoudnessListsLoad> inFlight;
    {
        const std::lock_guard lock (valuesLock);
        inFlight = std::move (listsInFlight);
    }
}

juce::var LoudnessLibrary::loadMerged (juce::PropertySet* settings, const juce::String& key,
                                       const juce::String& factoryText, bool allowObjectMerge)
{
    return mergeWithFactory (settings != nullptr ? settings->getValue (key) : juce::String(), key, factoryText, allowObjectMerge);
}

juce::var LoudnessLibrary::mergeWithFactory (const juce::String& storedText, const juce::String& key,
                                             const juce::String& factoryText, bool allowObjectMerge)
{
    juce::var stored;
    const bool storedOk = parseJson (storedText, stored);

    if (factoryText.isEmpty())
        return stored;

    juce::var factory;

    if (! parseJson (factoryText, factory))
        return stored;

    if (! storedOk)
        return factory;

    // Older settings held only the inner array or object: read it as the value under the key.
    if (factory.isObject())
    {
        const auto& inner = factory[key.toRawUTF8()];
        const auto storedInner = isObject (stored) ? stored[key.toRawUTF8()] : juce::var();

        if ((inner.isArray() && stored.isArray()) || (isObject (inner) && isObject (stored) && storedInner.isVoid()))
        {
            auto* wrapper = new juce::DynamicObject();
            wrapper->setProperty (key, stored);
            stored = juce::var (wrapper);
        }
    }

    if (! isObject (stored) || ! factory.isObject())
        return factory;

    const auto& factoryList = factory[key.toRawUTF8()];
    const auto& storedList = stored[key.toRawUTF8()];

    if (factoryList.isArray() && storedList.isArray())
    {
        juce::Array<juce::var> merged (*factoryList.getArray());
        std::set<juce::String> factoryNames;

        for (const auto& entry : *factoryList.getArray())
            if (const auto name = LoudnessPresetEntry::nameOf (entry); name.isNotEmpty())
                factoryNames.insert (name);

        for (const auto& entry : *storedList.getArray())
            if (factoryNames.count (LoudnessPresetEntry::nameOf (entry)) == 0 && isUserEntry (entry))
                merged.add (entry);

        stored.getDynamicObject()->setProperty (key, merged);
        return stored;
    }

    if (allowObjectMerge && isObject (factoryList) && isObject (storedList))
        return stored;

    return factory;
}

void LoudnessLibrary::readNameList (const juce::var& object, const juce::String& key, juce::StringArray& list)
{
    list.clearQuick();

    if (object.isVoid())
        return;

    if (const auto* array = object[key.toRawUTF8()].getArray())
        for (const auto& element : *array)
            list.add (element.toString());
}

void LoudnessLibrary::setList (juce::var& listValue, const juce::String& key, const juce::var& list)
{
    if (! isObject (listValue))
        listValue = juce::var (new juce::DynamicObject());

    listValue.getDynamicObject()->setProperty (key, list);
}

juce::Array<juce::var> LoudnessLibrary::entriesOf (const juce::var& listValue, const juce::String& key)
{
    if (const auto* array = listValue[key.toRawUTF8()].getArray())
        return *array;

    return {};
}

//==============================================================================
bool LoudnessLibrary::listsReady() const
{
    const std::lock_guard lock (valuesLock);
    return listsInFlight == nullptr || listsInFlight->isDone();
}

bool LoudnessLibrary::takeListsArrival()
{
    if (! arrivalToTell.load() || ! listsReady())
        return false;
    receiveLists();
    return arrivalToTell.exchange (false);
}

std::shared_ptr<LoudnessListsLoad> LoudnessLibrary::listsInFlightNow() const
{
    const std::lock_guard lock (valuesLock);
    return listsInFlight;
}

void LoudnessLibrary::receiveLists() const
{
    const auto inFlight = listsInFlightNow();
    if (inFlight == nullptr)
        return;

    // Waited for without a lock: a reader that must not wait (listsReady) still gets its answer.
    const auto& lists = inFlight->wait();
    {
        // Later loads of the same stored texts reuse the lists.
        const std::lock_guard lock (cacheLock);
        parsedTexts["presets"] = ParsedText { lists.presetsText, presetsText, false, lists.presets };
        parsedTexts["themes"] = ParsedText { lists.themesText, themesText, false, lists.themes };
    }

    {
        const std::lock_guard lock (valuesLock);
        if (listsInFlight != inFlight)
            return;
        presets = lists.presets;
        themes = lists.themes;
        listsAsRead = lists;
        listsInFlight.reset();
    }
    if (const auto& names = inFlight->getNames())
    {
        {
            const std::lock_guard lock (valuesLock);
            lastNames = names;
        }
        keepPresetNames (names, lists.presets);
    }
}

void LoudnessLibrary::keepPresetNames (const std::shared_ptr<LoudnessPresetNames>& names, const juce::var& presetList) const
{
    // Not on the thread that received the lists (a host's, or the message thread): the file's
    // write takes milliseconds. A names file not written is only a later start that waits for
    // its list.
    namesWriter.start ([names, presetList] { names->keep (LoudnessPresetNames::namesOf (presetList)); });
}

std::shared_ptr<LoudnessPresetNames> LoudnessLibrary::namesInFlight() const
{
    const auto inFlight = listsInFlightNow();
    if (inFlight == nullptr || inFlight->isDone())
        return nullptr;
    return inFlight->getNames();
}

std::optional<int> LoudnessLibrary::getKeptMatch (const juce::String& input) const
{
    if (const auto names = namesInFlight())
    {
        if (const auto kept = names->keptMatch (input))
            return kept;
        // The current preset is then found in the list itself, as soon as it is in.
        wantLists();
    }
    return std::nullopt;
}

void LoudnessLibrary::wantLists() const
{
    if (const auto inFlight = listsInFlightNow())
        inFlight->want();
}

void LoudnessLibrary::keepMatch (const juce::String& input, int index) const
{
    std::shared_ptr<LoudnessPresetNames> names;
    {
        const std::lock_guard lock (valuesLock);
        names = lastNames;
    }
    if (names != nullptr)
        namesWriter.start ([names, match = LoudnessPresetNames::Match { input, index }] { names->keepMatch (match); });
}

std::shared_ptr<const juce::StringArray> LoudnessLibrary::presetNamesAhead() const
{
    if (const auto names = namesInFlight())
        return names->read();
    return nullptr;
}

int LoudnessLibrary::getPresetCount() const
{
    if (const auto names = presetNamesAhead())
        return names->size();
    const auto lock = lockWithLists();
    const auto* entries = presets["presets"].getArray();
    return entries != nullptr ? entries->size() : 0;
}

juce::String LoudnessLibrary::getPresetName (int index) const
{
    if (const auto names = presetNamesAhead())
        return (*names)[index];
    const auto lock = lockWithLists();
    const auto* entries = presets["presets"].getArray();
    if (entries == nullptr || ! juce::isPositiveAndBelow (index, entries->size()))
        return {};
    return entries->getReference (index).getProperty ("name", {}).toString();
}

void LoudnessLibrary::settleLoad()
{
    receiveLists();
    std::optional<LoudnessListsLoad::Lists> asRead;
    {
        const std::lock_guard lock (valuesLock);
        asRead = std::move (listsAsRead);
        listsAsRead.reset();
    }
    if (asRead.has_value())
    {
        baselineValues["presets"] = asRead->presets;
        baselineValues["themes"] = asRead->themes;
        if (asRead->presetsSynced.has_value())
            syncedTexts["presets"] = *asRead->presetsSynced;
        if (asRead->themesSynced.has_value())
            syncedTexts["themes"] = *asRead->themesSynced;
    }
}

std::unique_lock<std::mutex> LoudnessLibrary::lockWithLists() const
{
    for (;;)
    {
        receiveLists();
        std::unique_lock lock (valuesLock);
        if (listsInFlight == nullptr)
            return lock;
    }
}

juce::var LoudnessLibrary::getPresets() const
{
    const auto lock = lockWithLists();
    return presets;
}

juce::var LoudnessLibrary::getThemes() const
{
    const auto lock = lockWithLists();
    return themes;
}

juce::var LoudnessLibrary::getDefaultPreset() const
{
    const std::lock_guard lock (valuesLock);
    return defaultPreset;
}

juce::Array<juce::var> LoudnessLibrary::getPresetEntries() const { return entriesOf (getPresets(), "presets"); }
juce::Array<juce::var> LoudnessLibrary::getThemeEntries() const { return entriesOf (getThemes(), "themes"); }

std::shared_ptr<const LoudnessLegacyNames> LoudnessLibrary::getLegacyNames() const
{
    const std::lock_guard lock (valuesLock);
    return legacyNames;
}

void LoudnessLibrary::setPresets (const juce::var& list)
{
    const auto lock = lockWithLists();
    presets = withList (presets, "presets", list);
    touch ("presets");
}

void LoudnessLibrary::setThemes (const juce::var& list)
{
    const auto lock = lockWithLists();
    themes = withList (themes, "themes", list);
    touch ("themes");
}

void LoudnessLibrary::setDefaultEntry (const juce::var& entry)
{
    const std::lock_guard lock (valuesLock);
    defaultPreset = entry;
    touch ("defaultPreset");
}

bool LoudnessLibrary::renamePreset (int index, const juce::String& newName)
{
    const auto lock = lockWithLists();
    auto entries = entriesOf (presets, "presets");
    const auto* entry = juce::isPositiveAndBelow (index, entries.size()) ? entries.getReference (index).getDynamicObject() : nullptr;
    if (entry == nullptr)
        return false;

    auto* renamed = new juce::DynamicObject (*entry);
    renamed->setProperty ("name", newName);
    entries.set (index, juce::var (renamed));
    presets = withList (presets, "presets", entries);
    touch ("presets");
    return true;
}

void LoudnessLibrary::touch (const char* key)
{
    touchedKeys.insert (key);
}

bool LoudnessLibrary::replaceEntry (const juce::var& oldEntry, const juce::var& newEntry)
{
    const auto* object = oldEntry.getDynamicObject();
    if (object == nullptr)
        return false;

    const auto replaceIn = [&] (juce::var& listValue, const char* key)
    {
        auto entries = entriesOf (listValue, key);
        bool found = false;
        for (auto& entry : entries)
            if (entry.getDynamicObject() == object)
            {
                entry = newEntry;
                found = true;
            }
        if (found)
        {
            listValue = withList (listValue, key, entries);
            newForms.insert (key);
        }
        return found;
    };

    const auto lock = lockWithLists();
    auto found = replaceIn (presets, "presets");
    found = replaceIn (themes, "themes") || found;
    if (defaultPreset.getDynamicObject() == object)
    {
        defaultPreset = newEntry;
        newForms.insert ("defaultPreset");
        found = true;
    }

    // The new form stands for the entry it came from, also in a save's merge.
    if (found && newEntry.getDynamicObject() != nullptr)
    {
        const auto known = sameEntries.find (object);
        sameEntries[newEntry.getDynamicObject()] = { newEntry, known != sameEntries.end() ? known->second.second : oldEntry };
    }
    return found;
}

//==============================================================================
void LoudnessLibrary::load (juce::PropertySet* settings)
{
    // The lists of a load before are done with first: what it read stays the base until now.
    settleLoad();

    auto loadedDefault = loadMergedOnce (settings, "defaultPreset", {}, false);
    shaders = loadMergedOnce (settings, "shaders", shadersText, false);
    paramsMigration = loadMergedOnce (settings, "paramsMigration", paramsMigrationText, false);
    channelArrangementPresets = loadMergedOnce (settings, "channelArrangementPresets", channelArrangementPresetsText, false);
    channelArrangementDefaults = loadMergedOnce (settings, "channelArrangementDefaults", channelArrangementDefaultsText, true);

    // Lists the settings file left encoded at its first read (a start) are checked, decoded
    // and parsed on the lists' thread; without one they go into the settings now.
    auto* settingsFile = dynamic_cast<PluginSettingsFile*> (settings);
    std::shared_ptr<const PluginSettingsFile::DeferredValue> deferredPresets, deferredThemes;
    if (settingsFile != nullptr && settingsFile->hasDeferredValues())
    {
        if (backgroundListBytes > 0)
        {
            deferredPresets = settingsFile->getDeferredValue ("presets");
            deferredThemes = settingsFile->getDeferredValue ("themes");
        }
        if (deferredPresets == nullptr && deferredThemes == nullptr)
            settingsFile->settle();
    }

    // Lists read before are reused; large new ones are parsed on a thread of their own, from
    // the texts read now, while the start goes on.
    const auto storedPresets = settings != nullptr && deferredPresets == nullptr ? settings->getValue ("presets") : juce::String();
    const auto storedThemes = settings != nullptr && deferredThemes == nullptr ? settings->getValue ("themes") : juce::String();
    auto loadedPresets = deferredPresets == nullptr ? findParsed ("presets", storedPresets, presetsText, false) : std::nullopt;
    auto loadedThemes = deferredThemes == nullptr ? findParsed ("themes", storedThemes, themesText, false) : std::nullopt;
    std::shared_ptr<LoudnessListsLoad> inFlight;

    if (! loadedPresets.has_value() || ! loadedThemes.has_value())
    {
        const auto bytesOf = [] (const auto& deferred, const juce::String& stored)
        {
            return deferred != nullptr ? deferred->getEncodedBytes() : std::strlen (stored.toRawUTF8());
        };
        const auto bytes = bytesOf (deferredPresets, storedPresets) + bytesOf (deferredThemes, storedThemes);
        if (backgroundListBytes > 0 && bytes >= backgroundListBytes)
        {
            // The names file is read while the start goes on: a host asks for them as soon as
            // the processor is made.
            std::shared_ptr<LoudnessPresetNames> presetNames;
            if (deferredPresets != nullptr && presetNamesFile != juce::File())
                presetNames = std::make_shared<LoudnessPresetNames> (presetNamesFile, presetNamesSettingsFile, deferredPresets, presetsText);
            inFlight = std::make_shared<LoudnessListsLoad> (LoudnessListsLoad::Stored { deferredPresets, storedPresets, loadedPresets, presetsText },
                                                            LoudnessListsLoad::Stored { deferredThemes, storedThemes, loadedThemes, themesText },
                                                            std::move (presetNames));
        }
        else
        {
            if (settingsFile != nullptr && (deferredPresets != nullptr || deferredThemes != nullptr))
                settingsFile->settle();
            if (! loadedPresets.has_value())
                loadedPresets = loadMergedOnce (settings, "presets", presetsText, false);
            if (! loadedThemes.has_value())
                loadedThemes = loadMergedOnce (settings, "themes", themesText, false);
        }
    }

    auto names = std::make_shared<LoudnessLegacyNames>();
    const auto lists = paramsMigration["paramsMigration"];
    readNameList (lists, "parametersInt", names->ints);
    readNameList (lists, "parametersFloat", names->floats);
    readNameList (lists, "parametersBool", names->bools);

    rememberSaved ("defaultPreset", loadedDefault, settings);
    rememberSaved ("channelArrangementPresets", channelArrangementPresets, settings);
    rememberSaved ("channelArrangementDefaults", channelArrangementDefaults, settings);
    // The lists' base: what is read now, also when it arrives later (settleLoad); the texts are
    // those read now.
    rememberSaved ("presets", inFlight != nullptr ? juce::var() : *loadedPresets, settings);
    rememberSaved ("themes", inFlight != nullptr ? juce::var() : *loadedThemes, settings);

    const std::lock_guard lock (valuesLock);
    defaultPreset = std::move (loadedDefault);
    lastNames.reset();
    if (inFlight != nullptr)
    {
        listsInFlight = std::move (inFlight);
        arrivalToTell.store (true);
    }
    else
    {
        presets = std::move (*loadedPresets);
        themes = std::move (*loadedThemes);
    }
    listsAsRead.reset();
    legacyNames = std::move (names);
    touchedKeys.clear();
    newForms.clear();
    sameEntries.clear();
}

juce::String LoudnessLibrary::save (juce::PropertySet* settings)
{
    if (settings == nullptr)
        return {};

    // Values the settings file still holds encoded go in first (the merge reads them).
    settleStoredValues (settings);
    settleLoad();
    juce::var savedDefault, savedPresets, savedThemes;
    std::set<juce::String> touched, upgraded;
    SameEntries same;
    {
        const std::lock_guard lock (valuesLock);
        savedDefault = defaultPreset;
        savedPresets = presets;
        savedThemes = themes;
        touched = touchedKeys;
        upgraded = newForms;
        same = sameEntries;
    }

    struct Pending
    {
        const char* key;
        juce::var value;
        bool changed;   // by this instance since it last read or wrote the value
        bool write;     // changed here, or missing from the settings
    };

    // How a value comes to differ from what this instance last read or wrote: the shared values
    // are replaced only through the setters, which note it; the others are compared.
    enum class Changes { NOTED, COMPARED, NEVER };

    const auto changedHere = [&] (const char* key, const juce::var& value, Changes changes)
    {
        if (changes == Changes::NEVER)
            return false;
        if (touched.count (key) != 0)
            return true;
        // Entries only brought into the current form (applied legacy entries) are stored so
        // while nobody has changed the value since: the form alone is no change to keep.
        if (upgraded.count (key) != 0)
        {
            const auto synced = syncedTexts.find (key);
            return synced != syncedTexts.end() && sameText (synced->second, settings->getValue (key));
        }
        const auto baseline = baselineValues.find (key);
        if (changes == Changes::NOTED || baseline == baselineValues.end())
            return false;
        // Objects are replaced, never changed: the same object has the same text.
        if (value.getDynamicObject() != nullptr && value.getDynamicObject() == baseline->second.getDynamicObject())
            return false;
        return ! sameText (storedTextOf (key, value), storedText (baseline->second));
    };
    const auto pending = [&] (const char* key, const juce::var& value, const juce::String& factoryText,
                              bool allowObjectMerge, bool isList, Changes changes)
    {
        const bool changed = changedHere (key, value, changes);
        // What another instance saved and this one did not change stays as the settings hold it.
        if (! changed && settings->containsKey (key))
            return Pending { key, loadMergedOnce (settings, key, factoryText, allowObjectMerge), false, false };
        return Pending { key, valueToSave (settings, key, value, factoryText, allowObjectMerge, isList, same), changed, true };
    };

    Pending values[] = {
        pending ("defaultPreset", savedDefault, {}, false, false, Changes::NOTED),
        pending ("presets", savedPresets, presetsText, false, true, Changes::NOTED),
        pending ("themes", savedThemes, themesText, false, true, Changes::NOTED),
        pending ("paramsMigration", paramsMigration, paramsMigrationText, false, false, Changes::NEVER),
        pending ("channelArrangementPresets", channelArrangementPresets, channelArrangementPresetsText, false, true, Changes::COMPARED),
        pending ("channelArrangementDefaults", channelArrangementDefaults, channelArrangementDefaultsText, true, false, Changes::COMPARED),
    };

    // Only texts that change what is stored need checking. A stored value that does not read
    // stays as it is: writing over it would lose what the user cannot see now.
    juce::StringPairArray texts (false);
    juce::StringArray checkedKeys;
    juce::String problem;

    for (auto& value : values)
    {
        if (! value.write)
            continue;

        const auto stored = settings->getValue (value.key);
        const auto text = storedTextOf (value.key, value.value);

        if (! sameText (text, stored) && replacedKeys.count (value.key) == 0)
            if (const auto reason = storedUnreadableReason (value.key, stored); reason.isNotEmpty())
            {
                if (value.changed && problem.isEmpty())
                    problem = storedUnreadable (value.key, reason);
                value.write = false;
                continue;
            }

        if (! sameText (text, stored))
            checkedKeys.add (value.key);
        texts.set (value.key, text);
    }

    if (problem.isEmpty())
        problem = storeProblem (*settings, texts, checkedKeys);
    if (problem.isNotEmpty())
        return problem;

    // Until the settings are written, what this instance last read or wrote stays the base of
    // the next save's merge (saveFinished).
    unconfirmed = Unconfirmed { baselineValues, syncedTexts, touched, upgraded, replacedKeys };

    for (const auto& value : values)
    {
        // An unchanged text is left alone: setValue would compare it whole, character by character.
        if (value.write)
            if (const auto text = texts.getValue (value.key, {}); ! settings->containsKey (value.key) || ! sameText (text, settings->getValue (value.key)))
            {
                replaceText (*settings, value.key, text);
                if (std::strcmp (value.key, "presets") == 0)
                    presetsWritten = PresetsWritten { text, value.value };
            }
        rememberSaved (value.key, value.value, settings);
        if (checkedKeys.contains (value.key))
            writtenTexts[value.key] = texts.getValue (value.key, {});
    }

    {
        // A value that a host thread replaced meanwhile (a renamed program, an upgraded entry)
        // stays in use and changed; the next save merges it.
        const std::lock_guard lock (valuesLock);
        const auto keep = [this] (juce::var& value, const juce::var& saved, const Pending& merged)
        {
            if (value.getDynamicObject() != saved.getDynamicObject())
                return;
            value = merged.value;
            touchedKeys.erase (merged.key);
            newForms.erase (merged.key);
        };
        keep (defaultPreset, savedDefault, values[0]);
        keep (presets, savedPresets, values[1]);
        keep (themes, savedThemes, values[2]);
    }
    channelArrangementPresets = values[4].value;
    channelArrangementDefaults = values[5].value;
    replacedKeys.clear();
    return {};
}

void LoudnessLibrary::saveFinished (bool stored)
{
    // A preset list written keeps its names for the next start, as one that arrived does.
    if (auto written = std::exchange (presetsWritten, std::nullopt); written.has_value() && stored && presetNamesFile != juce::File())
        namesWriter.start ([file = presetNamesFile, settingsFile = presetNamesSettingsFile, factory = presetsText, written = std::move (*written)]
        {
            LoudnessPresetNames::keepStored (file, settingsFile, written.text, factory, LoudnessPresetNames::namesOf (written.list));
        });

    if (! stored && unconfirmed.has_value())
    {
        // The settings were not written: the next save merges from what the file still holds,
        // and writes what this instance changed.
        baselineValues = std::move (unconfirmed->baselineValues);
        syncedTexts = std::move (unconfirmed->syncedTexts);
        replacedKeys = std::move (unconfirmed->replacedKeys);
        const std::lock_guard lock (valuesLock);
        touchedKeys.insert (unconfirmed->touchedKeys.begin(), unconfirmed->touchedKeys.end());
        newForms.insert (unconfirmed->newForms.begin(), unconfirmed->newForms.end());
    }
    unconfirmed.reset();
}

bool LoudnessLibrary::hasChangesToSave (const juce::PropertySet& settings) const
{
    // A value the settings file still holds encoded is there all the same.
    const auto* settingsFile = dynamic_cast<const PluginSettingsFile*> (&settings);
    for (const auto* key : { "defaultPreset", "presets", "themes", "paramsMigration", "channelArrangementPresets", "channelArrangementDefaults" })
        if (! (settingsFile != nullptr ? settingsFile->holdsKey (key) : settings.containsKey (key)))
            return true;

    const auto same = [this] (const char* key, const juce::var& value)
    {
        const auto baseline = baselineValues.find (key);
        return baseline != baselineValues.end() && (value.getDynamicObject() != nullptr ? value.getDynamicObject() == baseline->second.getDynamicObject()
                                                                                        : value == baseline->second);
    };
    if (! same ("channelArrangementPresets", channelArrangementPresets) || ! same ("channelArrangementDefaults", channelArrangementDefaults))
        return true;

    const std::lock_guard lock (valuesLock);
    return ! touchedKeys.empty() || ! newForms.empty();
}

juce::String LoudnessLibrary::storeProblem (juce::PropertySet& settings, const juce::StringPairArray& texts,
                                            const juce::StringArray& checkedKeys)
{
    // The file exactly as it would be written, every other key as the settings hold it.
    auto all = settings.getAllProperties();
    for (int i = 0; i < texts.size(); ++i)
        all.set (texts.getAllKeys()[i], texts.getAllValues()[i]);
    if (const auto problem = PluginSettingsFile::sizeProblem (PluginSettingsFile::writtenSize (all)); problem.isNotEmpty())
        return problem;

    for (const auto& key : checkedKeys)
    {
        if (const auto text = texts.getValue (key, {}); text.isNotEmpty())
            if (const auto error = PluginUntrustedInput::checkJson (text, PluginUntrustedInput::JSON_VALUE); error.isNotEmpty())
                return "the " + key.quoted() + " value would not read back once stored (" + error + ")";
    }
    return {};
}

juce::String LoudnessLibrary::checkStore (juce::PropertySet& settings, const juce::String& key, const juce::var& value) const
{
    settleStoredValues (&settings);
    const auto stored = settings.getValue (key);
    const auto text = storedTextOf (key, value);

    if (! sameText (text, stored) && replacedKeys.count (key) == 0)
        if (const auto reason = storedUnreadableReason (key, stored); reason.isNotEmpty())
            return storedUnreadable (key, reason);

    juce::StringPairArray texts (false);
    texts.set (key, text);
    return storeProblem (settings, texts, { key });
}

juce::Array<juce::var> LoudnessLibrary::entriesKeptByMerge (const juce::String& key, const juce::Array<juce::var>& entries) const
{
    juce::var factory;
    parseJson (key == "themes" ? themesText : presetsText, factory);

    std::set<juce::String> factoryNames;
    for (const auto& entry : entriesOf (factory, key))
        if (const auto name = LoudnessPresetEntry::nameOf (entry); name.isNotEmpty())
            factoryNames.insert (name);

    juce::Array<juce::var> kept;
    for (const auto& entry : entries)
        if (isObject (entry) && isUserEntry (entry) && factoryNames.count (LoudnessPresetEntry::nameOf (entry)) == 0)
            kept.add (entry);
    return kept;
}

void LoudnessLibrary::replaceStored (const juce::String& key)
{
    replacedKeys.insert (key);
}

juce::var LoudnessLibrary::valueToSave (juce::PropertySet* settings, const juce::String& key, const juce::var& value,
                                        const juce::String& factoryText, bool allowObjectMerge, bool isList,
                                        const SameEntries& same) const
{
    // Nothing to merge with when the settings do not hold the key (yet), and nothing where this
    // instance's value replaces whatever they hold.
    if (! settings->containsKey (key) || replacedKeys.count (key) != 0 || ! isList || ! isObject (value))
        return value;

    // The settings hold what they held when this instance last read or wrote the list: nobody
    // has changed it since (a comparison of texts in place of reading the list).
    if (const auto synced = syncedTexts.find (key); synced != syncedTexts.end() && sameText (synced->second, settings->getValue (key)))
        return value;

    // Both may have changed the list: entry by entry, against what this instance last read or
    // wrote. (Over a stored list that does not read, save stores nothing.)
    const auto current = loadMergedOnce (settings, key, factoryText, allowObjectMerge);
    juce::Array<juce::var> base;
    if (const auto baseline = baselineValues.find (key); baseline != baselineValues.end())
        base = entriesOf (baseline->second, key);

    const auto merged = LoudnessListMerge (same).run (base, entriesOf (value, key), entriesOf (current, key));

    // A new object: the value in use may be shared with readers on other threads.
    return withList (value, key, merged);
}

void LoudnessLibrary::saveEntry (juce::PropertySet* settings, const juce::String& key, const juce::var& value)
{
    if (settings == nullptr)
        return;

    settleStoredValues (settings);
    settleLoad();
    settings->setValue (key, storedTextOf (key, value));
    rememberSaved (key, value, settings);
}

void LoudnessLibrary::rememberSaved (const juce::String& key, const juce::var& value, const juce::PropertySet* settings)
{
    baselineValues[key] = value;

    if (settings != nullptr && settings->containsKey (key))
        syncedTexts[key] = settings->getValue (key);
    else
        syncedTexts.erase (key);
}

std::optional<juce::var> LoudnessLibrary::findParsed (const juce::String& key, const juce::String& text,
                                                     const juce::String& factoryText, bool allowObjectMerge) const
{
    const std::lock_guard lock (cacheLock);
    if (const auto found = parsedTexts.find (key); found != parsedTexts.end())
        if (const auto& parsed = found->second; parsed.allowObjectMerge == allowObjectMerge
            && sameText (parsed.factoryText, factoryText) && sameText (parsed.text, text))
            return parsed.value;
    return std::nullopt;
}

juce::var LoudnessLibrary::loadMergedOnce (juce::PropertySet* settings, const juce::String& key,
                                           const juce::String& factoryText, bool allowObjectMerge) const
{
    const auto text = settings != nullptr ? settings->getValue (key) : juce::String();
    if (auto found = findParsed (key, text, factoryText, allowObjectMerge))
        return *found;

    auto value = mergeWithFactory (text, key, factoryText, allowObjectMerge);
    const std::lock_guard lock (cacheLock);
    parsedTexts[key] = ParsedText { text, factoryText, allowObjectMerge, value };
    return value;
}

juce::String LoudnessLibrary::storedTextOf (const juce::String& key, const juce::var& value) const
{
    // Only objects are kept: they are replaced, never changed, so the same object has the same text.
    if (value.getDynamicObject() == nullptr)
        return storedText (value);

    const std::lock_guard lock (cacheLock);
    auto& rendered = renderedValues[key];
    if (rendered.value.getDynamicObject() != value.getDynamicObject())
    {
        // A list changes a little from one save to the next: its last text's size is a good guess.
        const auto lastSize = std::strlen (rendered.text.toRawUTF8());
        rendered = RenderedValue { value, storedText (value, lastSize) };
    }
    return rendered.text;
}

juce::String LoudnessLibrary::storedUnreadableReason (const juce::String& key, const juce::String& stored) const
{
    if (const auto written = writtenTexts.find (key); written != writtenTexts.end() && sameText (written->second, stored))
        return {};
    return unreadableReason (stored);
}
