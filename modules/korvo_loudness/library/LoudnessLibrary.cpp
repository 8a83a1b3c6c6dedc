#include "library/LoudnessLibrary.h"

#include "library/LoudnessLibraryFactoryData.h"

#include "io/PluginUntrustedInput.h"
#include "util/PluginUtilities.h"

#include <juce_data_structures/juce_data_structures.h>

#include <set>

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
        return text.trim().isNotEmpty() && PluginUntrustedInput::parseJson (text, PluginUntrustedInput::JSON_VALUE, result).isEmpty();
    }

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

    juce::String compactText (const juce::var& value)
    {
        return value.isVoid() ? juce::String() : juce::JSON::toString (value, true, 15);
    }

    bool isUserEntry (const juce::var& entry)
    {
        return varToBool (entry.getProperty ("user", false));
    }
} // namespace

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
juce::var LoudnessLibrary::loadMerged (juce::PropertySet* settings, const juce::String& key,
                                       const juce::String& factoryText, bool allowObjectMerge)
{
    juce::var stored;
    const bool storedOk = settings != nullptr && parseJson (settings->getValue (key), stored);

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
        const auto storedInner = stored.isObject() ? stored[key.toRawUTF8()] : juce::var();

        if ((inner.isArray() && stored.isArray()) || (inner.isObject() && stored.isObject() && storedInner.isVoid()))
        {
            auto* wrapper = new juce::DynamicObject();
            wrapper->setProperty (key, stored);
            stored = juce::var (wrapper);
        }
    }

    if (! stored.isObject() || ! factory.isObject())
        return factory;

    const auto& factoryList = factory[key.toRawUTF8()];
    const auto& storedList = stored[key.toRawUTF8()];

    if (factoryList.isArray() && storedList.isArray())
    {
        juce::Array<juce::var> merged (*factoryList.getArray());
        std::set<juce::String> factoryNames;

        for (const auto& entry : *factoryList.getArray())
            if (const auto name = entry.getProperty ("name", {}).toString(); name.isNotEmpty())
                factoryNames.insert (name);

        for (const auto& entry : *storedList.getArray())
            if (factoryNames.count (entry.getProperty ("name", {}).toString()) == 0 && isUserEntry (entry))
                merged.add (entry);

        stored.getDynamicObject()->setProperty (key, merged);
        return stored;
    }

    if (allowObjectMerge && factoryList.isObject() && storedList.isObject())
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
    if (! listValue.isObject())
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
juce::var LoudnessLibrary::getPresets() const
{
    const std::lock_guard lock (valuesLock);
    return presets;
}

juce::var LoudnessLibrary::getThemes() const
{
    const std::lock_guard lock (valuesLock);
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
    const std::lock_guard lock (valuesLock);
    presets = withList (presets, "presets", list);
}

void LoudnessLibrary::setThemes (const juce::var& list)
{
    const std::lock_guard lock (valuesLock);
    themes = withList (themes, "themes", list);
}

void LoudnessLibrary::setDefaultEntry (const juce::var& entry)
{
    const std::lock_guard lock (valuesLock);
    defaultPreset = entry;
}

bool LoudnessLibrary::renamePreset (int index, const juce::String& newName)
{
    const std::lock_guard lock (valuesLock);
    auto entries = entriesOf (presets, "presets");
    const auto* entry = juce::isPositiveAndBelow (index, entries.size()) ? entries.getReference (index).getDynamicObject() : nullptr;
    if (entry == nullptr)
        return false;

    auto* renamed = new juce::DynamicObject (*entry);
    renamed->setProperty ("name", newName);
    entries.set (index, juce::var (renamed));
    presets = withList (presets, "presets", entries);
    return true;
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
            listValue = withList (listValue, key, entries);
        return found;
    };

    const std::lock_guard lock (valuesLock);
    auto found = replaceIn (presets, "presets");
    found = replaceIn (themes, "themes") || found;
    if (defaultPreset.getDynamicObject() == object)
    {
        defaultPreset = newEntry;
        found = true;
    }
    return found;
}

//==============================================================================
void LoudnessLibrary::load (juce::PropertySet* settings)
{
    auto loadedDefault = loadMerged (settings, "defaultPreset", {}, false);
    auto loadedPresets = loadMerged (settings, "presets", presetsText, false);
    auto loadedThemes = loadMerged (settings, "themes", themesText, false);
    shaders = loadMerged (settings, "shaders", shadersText, false);
    paramsMigration = loadMerged (settings, "paramsMigration", paramsMigrationText, false);
    channelArrangementPresets = loadMerged (settings, "channelArrangementPresets", channelArrangementPresetsText, false);
    channelArrangementDefaults = loadMerged (settings, "channelArrangementDefaults", channelArrangementDefaultsText, true);

    auto names = std::make_shared<LoudnessLegacyNames>();
    const auto lists = paramsMigration["paramsMigration"];
    readNameList (lists, "parametersInt", names->ints);
    readNameList (lists, "parametersFloat", names->floats);
    readNameList (lists, "parametersBool", names->bools);

    rememberSaved ("defaultPreset", loadedDefault);
    rememberSaved ("presets", loadedPresets);
    rememberSaved ("themes", loadedThemes);
    rememberSaved ("channelArrangementPresets", channelArrangementPresets);
    rememberSaved ("channelArrangementDefaults", channelArrangementDefaults);

    const std::lock_guard lock (valuesLock);
    defaultPreset = std::move (loadedDefault);
    presets = std::move (loadedPresets);
    themes = std::move (loadedThemes);
    legacyNames = std::move (names);
}

void LoudnessLibrary::save (juce::PropertySet* settings)
{
    if (settings == nullptr)
        return;

    const auto savedDefault = getDefaultPreset(), savedPresets = getPresets(), savedThemes = getThemes();
    const auto mergedDefault = valueToSave (settings, "defaultPreset", savedDefault, {}, false, false);
    const auto mergedPresets = valueToSave (settings, "presets", savedPresets, presetsText, false, true);
    const auto mergedThemes = valueToSave (settings, "themes", savedThemes, themesText, false, true);
    {
        // A value that a host thread replaced meanwhile (a renamed program, an upgraded entry)
        // stays in use; the next save merges it.
        const std::lock_guard lock (valuesLock);
        const auto keep = [] (juce::var& value, const juce::var& saved, const juce::var& merged)
        {
            if (value.getDynamicObject() == saved.getDynamicObject())
                value = merged;
        };
        keep (defaultPreset, savedDefault, mergedDefault);
        keep (presets, savedPresets, mergedPresets);
        keep (themes, savedThemes, mergedThemes);
    }
    channelArrangementPresets = valueToSave (settings, "channelArrangementPresets", channelArrangementPresets,
                                             channelArrangementPresetsText, false, true);
    channelArrangementDefaults = valueToSave (settings, "channelArrangementDefaults", channelArrangementDefaults,
                                              channelArrangementDefaultsText, true, false);

    saveEntry (settings, "defaultPreset", mergedDefault);
    saveEntry (settings, "presets", mergedPresets);
    saveEntry (settings, "themes", mergedThemes);
    saveEntry (settings, "paramsMigration", paramsMigration);
    saveEntry (settings, "channelArrangementPresets", channelArrangementPresets);
    saveEntry (settings, "channelArrangementDefaults", channelArrangementDefaults);
}

juce::var LoudnessLibrary::valueToSave (juce::PropertySet* settings, const juce::String& key, const juce::var& value,
                                        const juce::String& factoryText, bool allowObjectMerge, bool isList) const
{
    // Nothing to merge with when the settings do not hold the key (yet).
    if (! settings->containsKey (key))
        return value;

    const auto baseline = baselineTexts.find (key);

    // Whatever another instance saved meanwhile wins over a value this one never loaded or
    // never touched.
    if (baseline == baselineTexts.end() || compactText (value) == baseline->second)
        return loadMerged (settings, key, factoryText, allowObjectMerge);

    if (! isList || ! value.isObject())
        return value;

    // Both may have changed the list: keep this instance's entries and add the user entries
    // that appeared in the settings since this instance last read or wrote them.
    const auto current = loadMerged (settings, key, factoryText, allowObjectMerge);
    juce::var known;
    parseJson (baseline->second, known);

    std::set<juce::String> seen;

    for (const auto& entry : entriesOf (known, key))
        seen.insert (compactText (entry));

    auto merged = entriesOf (value, key);

    for (const auto& entry : merged)
        seen.insert (compactText (entry));

    bool added = false;

    for (const auto& entry : entriesOf (current, key))
    {
        if (! isUserEntry (entry) || seen.count (compactText (entry)) != 0)
            continue;

        merged.add (entry);
        seen.insert (compactText (entry));
        added = true;
    }

    if (! added)
        return value;

    // A new object: the value in use may be shared with readers on other threads.
    return withList (value, key, merged);
}

void LoudnessLibrary::saveEntry (juce::PropertySet* settings, const juce::String& key, const juce::var& value)
{
    if (settings == nullptr)
        return;

    settings->setValue (key, value.isVoid() ? juce::String() : juce::JSON::toString (value, false, 15));
    rememberSaved (key, value);
}

void LoudnessLibrary::rememberSaved (const juce::String& key, const juce::var& value)
{
    baselineTexts[key] = compactText (value);
}
