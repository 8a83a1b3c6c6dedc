#include "library/LoudnessLibrary.h"

#include "library/LoudnessLibraryFactoryData.h"

#include "io/PluginJsonWriter.h"
#include "io/PluginUntrustedInput.h"
#include "util/PluginUtilities.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <cstring>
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
        return value.isVoid() ? juce::String() : PluginJsonWriter::toString (value, true);
    }

    bool isUserEntry (const juce::var& entry)
    {
        return varToBool (entry.getProperty ("user", false));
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

    // The settings file holds an XML declaration and a PROPERTIES element with one VALUE element
    // per key, whose name and text are attributes. Sizes on the high side: each byte in its
    // longest escaped form, and room for line breaks and indentation around each element.
    constexpr size_t XML_FRAME_BYTES = 128;
    constexpr size_t XML_ELEMENT_BYTES = 64;

    size_t escapedSize (const juce::String& text)
    {
        // By a table of each byte's escaped size: the texts of the lists run to megabytes.
        static const auto sizes = []
        {
            std::array<uint8_t, 256> table {};
            for (int c = 0; c < 256; ++c)
                table[(size_t) c] = c == '"' || c == '\'' ? 6 : c == '&' ? 5 : c == '<' || c == '>' ? 4 : c < 32 ? 6 : 1;
            return table;
        }();

        const auto* p = reinterpret_cast<const uint8_t*> (text.toRawUTF8());
        const auto length = std::strlen (text.toRawUTF8());
        size_t size = 0;
        for (size_t i = 0; i < length; ++i)
            size += sizes[p[i]];
        return size;
    }

    juce::String megabytes (size_t bytes)
    {
        return juce::String ((double) bytes / (1024.0 * 1024.0), 1) + " MB";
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
    touch ("presets");
}

void LoudnessLibrary::setThemes (const juce::var& list)
{
    const std::lock_guard lock (valuesLock);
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
    const std::lock_guard lock (valuesLock);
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
            touch (key);
        }
        return found;
    };

    const std::lock_guard lock (valuesLock);
    auto found = replaceIn (presets, "presets");
    found = replaceIn (themes, "themes") || found;
    if (defaultPreset.getDynamicObject() == object)
    {
        defaultPreset = newEntry;
        touch ("defaultPreset");
        found = true;
    }
    return found;
}

//==============================================================================
void LoudnessLibrary::load (juce::PropertySet* settings)
{
    auto loadedDefault = loadMergedOnce (settings, "defaultPreset", {}, false);
    auto loadedPresets = loadMergedOnce (settings, "presets", presetsText, false);
    auto loadedThemes = loadMergedOnce (settings, "themes", themesText, false);
    shaders = loadMergedOnce (settings, "shaders", shadersText, false);
    paramsMigration = loadMergedOnce (settings, "paramsMigration", paramsMigrationText, false);
    channelArrangementPresets = loadMergedOnce (settings, "channelArrangementPresets", channelArrangementPresetsText, false);
    channelArrangementDefaults = loadMergedOnce (settings, "channelArrangementDefaults", channelArrangementDefaultsText, true);

    auto names = std::make_shared<LoudnessLegacyNames>();
    const auto lists = paramsMigration["paramsMigration"];
    readNameList (lists, "parametersInt", names->ints);
    readNameList (lists, "parametersFloat", names->floats);
    readNameList (lists, "parametersBool", names->bools);

    rememberSaved ("defaultPreset", loadedDefault, settings);
    rememberSaved ("presets", loadedPresets, settings);
    rememberSaved ("themes", loadedThemes, settings);
    rememberSaved ("channelArrangementPresets", channelArrangementPresets, settings);
    rememberSaved ("channelArrangementDefaults", channelArrangementDefaults, settings);

    const std::lock_guard lock (valuesLock);
    defaultPreset = std::move (loadedDefault);
    presets = std::move (loadedPresets);
    themes = std::move (loadedThemes);
    legacyNames = std::move (names);
    touchedKeys.clear();
}

juce::String LoudnessLibrary::save (juce::PropertySet* settings)
{
    if (settings == nullptr)
        return {};

    juce::var savedDefault, savedPresets, savedThemes;
    std::set<juce::String> touched;
    {
        const std::lock_guard lock (valuesLock);
        savedDefault = defaultPreset;
        savedPresets = presets;
        savedThemes = themes;
        touched = touchedKeys;
    }

    struct Pending
    {
        const char* key;
        juce::var value;
        bool changed;   // by this instance since it last read or wrote the value
        bool write = true;
    };

    const auto changedHere = [this, &touched] (const char* key, const juce::var& value)
    {
        if (touched.count (key) != 0)
            return true;
        const auto baseline = baselineValues.find (key);
        if (baseline == baselineValues.end())
            return false;
        // Objects are replaced, never changed: the same object has the same text.
        if (value.getDynamicObject() != nullptr && value.getDynamicObject() == baseline->second.getDynamicObject())
            return false;
        return ! sameText (storedTextOf (key, value), storedText (baseline->second));
    };
    const auto pending = [&] (const char* key, const juce::var& value, const juce::String& factoryText,
                              bool allowObjectMerge, bool isList)
    {
        const bool changed = changedHere (key, value);
        return Pending { key, valueToSave (settings, key, value, factoryText, allowObjectMerge, isList, changed), changed };
    };

    Pending values[] = {
        pending ("defaultPreset", savedDefault, {}, false, false),
        pending ("presets", savedPresets, presetsText, false, true),
        pending ("themes", savedThemes, themesText, false, true),
        { "paramsMigration", paramsMigration, false },
        pending ("channelArrangementPresets", channelArrangementPresets, channelArrangementPresetsText, false, true),
        pending ("channelArrangementDefaults", channelArrangementDefaults, channelArrangementDefaultsText, true, false),
    };

    // Only texts that change what is stored need checking. A stored value that does not read
    // stays as it is: writing over it would lose what the user cannot see now.
    juce::StringPairArray texts (false);
    juce::StringArray checkedKeys;
    juce::String problem;

    for (auto& value : values)
    {
        const auto stored = settings->getValue (value.key);
        auto text = storedTextOf (value.key, value.value);

        if (! sameText (text, stored) && replaceableKeys.count (value.key) == 0)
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

    for (const auto& value : values)
        if (value.write)
        {
            // An unchanged text is left alone: setValue would compare it whole, character by character.
            if (const auto text = texts.getValue (value.key, {}); ! settings->containsKey (value.key) || ! sameText (text, settings->getValue (value.key)))
                replaceText (*settings, value.key, text);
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
        };
        keep (defaultPreset, savedDefault, values[0]);
        keep (presets, savedPresets, values[1]);
        keep (themes, savedThemes, values[2]);
    }
    channelArrangementPresets = values[4].value;
    channelArrangementDefaults = values[5].value;
    replaceableKeys.clear();
    return {};
}

juce::String LoudnessLibrary::storeProblem (juce::PropertySet& settings, const juce::StringPairArray& texts,
                                            const juce::StringArray& checkedKeys)
{
    const auto& limit = PluginUntrustedInput::SETTINGS_FILE.maxBytes;
    size_t bytes = XML_FRAME_BYTES;
    const auto& all = settings.getAllProperties();

    for (int i = 0; i < all.size(); ++i)
        if (const auto& key = all.getAllKeys()[i]; ! texts.containsKey (key))
            bytes += XML_ELEMENT_BYTES + escapedSize (key) + escapedSize (all.getAllValues()[i]);

    for (int i = 0; i < texts.size(); ++i)
        bytes += XML_ELEMENT_BYTES + escapedSize (texts.getAllKeys()[i]) + escapedSize (texts.getAllValues()[i]);

    if (bytes > limit)
        return "the settings file would grow to about " + megabytes (bytes) + ", more than the "
               + megabytes (limit) + " it may hold";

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
    const auto stored = settings.getValue (key);
    const auto text = storedTextOf (key, value);

    if (! sameText (text, stored) && replaceableKeys.count (key) == 0)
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
        if (const auto name = entry.getProperty ("name", {}).toString(); name.isNotEmpty())
            factoryNames.insert (name);

    juce::Array<juce::var> kept;
    for (const auto& entry : entries)
        if (entry.isObject() && isUserEntry (entry) && factoryNames.count (entry.getProperty ("name", {}).toString()) == 0)
            kept.add (entry);
    return kept;
}

void LoudnessLibrary::replaceUnreadable (const juce::String& key)
{
    replaceableKeys.insert (key);
}

juce::var LoudnessLibrary::valueToSave (juce::PropertySet* settings, const juce::String& key, const juce::var& value,
                                        const juce::String& factoryText, bool allowObjectMerge, bool isList, bool changed) const
{
    // Nothing to merge with when the settings do not hold the key (yet).
    if (! settings->containsKey (key))
        return value;

    // Whatever another instance saved meanwhile wins over a value this one never loaded or
    // never changed.
    if (! changed)
        return loadMergedOnce (settings, key, factoryText, allowObjectMerge);

    if (! isList || ! value.isObject())
        return value;

    // The settings hold what they held when this instance last read or wrote the list: no
    // entry has appeared there since (a comparison of texts in place of reading the list).
    if (const auto synced = syncedTexts.find (key); synced != syncedTexts.end() && sameText (synced->second, settings->getValue (key)))
        return value;

    // Both may have changed the list: keep this instance's entries and add the user entries
    // that appeared in the settings since this instance last read or wrote them.
    const auto current = loadMergedOnce (settings, key, factoryText, allowObjectMerge);
    juce::var known;
    if (const auto baseline = baselineValues.find (key); baseline != baselineValues.end())
        parseJson (storedText (baseline->second), known);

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

juce::var LoudnessLibrary::loadMergedOnce (juce::PropertySet* settings, const juce::String& key,
                                           const juce::String& factoryText, bool allowObjectMerge) const
{
    const auto text = settings != nullptr ? settings->getValue (key) : juce::String();
    {
        const std::lock_guard lock (cacheLock);
        if (const auto found = parsedTexts.find (key); found != parsedTexts.end())
            if (const auto& parsed = found->second; parsed.allowObjectMerge == allowObjectMerge
                && sameText (parsed.factoryText, factoryText) && sameText (parsed.text, text))
                return parsed.value;
    }

    auto value = loadMerged (settings, key, factoryText, allowObjectMerge);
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
