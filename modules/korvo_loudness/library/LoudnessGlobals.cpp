/*
 * Holds the product's global settings: range preset lists that start from factory JSON texts, the
 * export folder and file-name pattern, the update-service origin, the user options and a preset
 * library. `loadSettings` reads the user options, points the library at its names file, loads the
 * library, and then parses each range list from its stored or factory text. Saving goes the other
 * way: `saveSettings` hands the library the settings and keeps its reason for failing, while
 * `getOwnValues` and `getProcessValues` supply the export values and the user options.
 * `importEntries` reads an exchange file, appends only the entries the merge keeps, checks the
 * store and then runs `storeAndRefresh`. The export folder sits behind a mutex, so any thread may
 * read or swap it.
 */
#include "library/LoudnessGlobals.h"

#include "library/LoudnessPresetExchange.h"

#include "io/PluginUntrustedInput.h"
#include "settings/PluginUserOptions.h"
#include "util/PluginProduct.h"
#include "util/PluginUtilities.h"

#include <cstdlib>

namespace
{
    // Factory range preset lists. Written with LF here; stored with CR LF line ends.
    constexpr const char* sourceRangePresets = R"json({
    "source": []
})json";

    constexpr const char* targetRangePresets = R"json({
    "target": []
})json";

    constexpr const char* visualRangePresets = R"json({
    "visual": [
        {
            "name": "Auto Range (Global)",
            "autoGlobal": true
        },
        {
            "name": "Auto Range (Per Panel)",
            "autoPerPanel": true
        },
        {
            "name": "Standard Reference (>= -90)",
            "targetLUFS": -35.0,
            "rangeLUFS": 55.0
        },
        {
            "name": "Deep Range (>= -120)",
            "targetLUFS": -50.0,
            "rangeLUFS": 70.0
        },
        {
            "name": "Full Range (>= -160)"
        },
        {
            "name": "Custom Range ...",
            "manual": true
        }
    ]
})json";

    // A single SPL text serves both SPL lists in the constructor, and `rangePresetKey` gives them
    // one shared settings key.
    constexpr const char* splRangePresets = R"json({
    "spl": []
})json";

    // Each "\n" becomes "\r\n", so a factory text takes the same CR LF form the settings store.
    juce::String withCrLf (const char* text)
    {
        return juce::String::fromUTF8 (text).replace ("\n", "\r\n");
    }

    // Passes the list and key to `migrateNumberedKey` in that function's argument order and
    // returns its result unchanged.
    bool migrateKey (const juce::StringArray& list, juce::String& key)
    {
        // Read like atoi, but a long run of digits saturates instead of overflowing.
        return migrateNumberedKey (key, list);
    }

    // Returns an empty text when the music folder resolves to a default-constructed `juce::File`.
    juce::String defaultExportDirectory()
    {
        const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
        return music == juce::File() ? juce::String() : music.getFullPathName();
    }
} // namespace

// REFERENCE_SPL, TARGET_SPL and any index out of range all fall through to "spl".
const char* LoudnessGlobals::rangePresetKey (int listIndex) noexcept
{
    switch (listIndex)
    {
        case RANGE_PRESETS_SOURCE: return "source";
        case RANGE_PRESETS_TARGET: return "target";
        case RANGE_PRESETS_VISUAL: return "visual";
        default: return "spl";
    }
}

// Each list gets its factory text here, but its parsed `list` stays void until `loadSettings`
// runs.
LoudnessGlobals::LoudnessGlobals (Loudness* engineToUse)
    : LoudnessInterfaceObserver ("LoudnessGlobals")
{
    engine = engineToUse;

    rangePresetLists[RANGE_PRESETS_SOURCE].text = withCrLf (sourceRangePresets);
    rangePresetLists[RANGE_PRESETS_TARGET].text = withCrLf (targetRangePresets);
    rangePresetLists[RANGE_PRESETS_VISUAL].text = withCrLf (visualRangePresets);
    rangePresetLists[RANGE_PRESETS_REFERENCE_SPL].text = withCrLf (splRangePresets);
    rangePresetLists[RANGE_PRESETS_TARGET_SPL].text = withCrLf (splRangePresets);
}

LoudnessGlobals::~LoudnessGlobals() = default;

// With no settings nothing changes. The names file is set before `library.load` because `load`
// passes it on when it parses large lists in the background.
void LoudnessGlobals::loadSettings (PluginSettingsFile* settings)
{
    if (settings == nullptr)
        return;

    loadPluginUserOptions (settings);
    library.setPresetNamesFile (settings->getFile().getSiblingFile (PRESET_NAMES_FILE_NAME), settings->getFile());
    library.load (settings);

    for (int i = 0; i < RANGE_PRESET_LIST_COUNT; ++i)
    {
        auto& rangeList = rangePresetLists[(size_t) i];
        // The factory text is the fallback, so a settings file without the key parses the factory
        // list.
        const auto text = settings->getValue (rangePresetKey (i), rangeList.text);

        // A list edited by hand into something that does not parse keeps the list in use.
        juce::var parsed;
        // Empty or unparsable text keeps the previous `list`, which is void if no load has parsed
        // one yet.
        if (text.trim().isNotEmpty() && PluginUntrustedInput::parseJson (text, PluginUntrustedInput::JSON_VALUE, parsed).isEmpty())
            rangeList.list = parsed;
    }
    // Increases once per load, even when no list changed.
    ++rangePresetGeneration;

    // The previous folder that the exchange returns is dropped; the new one is stored under the
    // lock.
    exchangeExportDirectory (settings->getValue ("exportDirectory", defaultExportDirectory()));
    exportPattern = settings->getValue ("exportPattern", "%filename%-optimized");
    // Not written back: a file without the key follows the product's service when it moves.
    updateServiceOrigin = settings->getValue ("updateServiceOrigin", getPluginProduct().updateServiceOrigin);
}

void LoudnessGlobals::getOwnValues (juce::PropertySet& values)
{
    values.setValue ("exportDirectory", getExportDirectory());
    values.setValue ("exportPattern", exportPattern);
}

void LoudnessGlobals::getProcessValues (juce::PropertySet& values)
{
    savePluginUserOptions (&values);
}

void LoudnessGlobals::saveSettings (PluginSettingsFile* settings)
{
    if (settings == nullptr)
        return;

    // Holds the library's reason for writing nothing; it is empty on success.
    libraryProblem = library.save (settings);
}

bool LoudnessGlobals::hasChangesToSave()
{
    // Stays false until a settings file is attached.
    return settingsFile != nullptr && library.hasChangesToSave (*settingsFile);
}

void LoudnessGlobals::saveFinished (bool stored)
{
    library.saveFinished (stored);
}

void LoudnessGlobals::setExportPattern (const juce::String& pattern)
{
    exportPattern = pattern;
}

juce::String LoudnessGlobals::getExportDirectory() const
{
    const std::lock_guard<std::mutex> lock (exportDirectoryLock);
    return exportDirectory;
}

juce::String LoudnessGlobals::exchangeExportDirectory (const juce::String& directory)
{
    const std::lock_guard<std::mutex> lock (exportDirectoryLock);
    auto previous = exportDirectory;
    exportDirectory = directory;
    return previous;
}

void LoudnessGlobals::setDefaultPreset (const juce::var& entry)
{
    library.setDefaultEntry (entry);
    save();
}

void LoudnessGlobals::clearDefaultPreset()
{
    library.setDefaultEntry (juce::var());
    save();
}

bool LoudnessGlobals::storeAndRefresh()
{
    // Cleared first, so a reason from an earlier save cannot mark this save as failed.
    libraryProblem.clear();
    const auto saved = save() && libraryProblem.isEmpty();
    // The reason is copied out and restored after the reload, so this save's reason is what
    // survives.
    const auto problem = libraryProblem;
    // A reload would drop the changes a put-off save keeps for the next one.
    if (! isSavePutOff())
        reload();
    libraryProblem = problem;
    return saved;
}

juce::String LoudnessGlobals::getStoreProblem() const
{
    if (getSettingsProblem().isNotEmpty())
        return getSettingsProblem();
    if (getSaveProblem().isNotEmpty())
        return getSaveProblem();
    // Settings problems come first, then save problems, then the library's reason. For example,
    // "the stored ... kept" becomes "The stored ... kept.".
    return libraryProblem.isEmpty() ? juce::String() : libraryProblem.substring (0, 1).toUpperCase() + libraryProblem.substring (1) + ".";
}

juce::String LoudnessGlobals::exportEntries (const juce::Array<juce::var>& entries, const juce::File& file)
{
    return LoudnessPresetExchange::writeEntries (entries, file);
}

juce::String LoudnessGlobals::importEntries (PresetList list, const juce::File& file)
{
    juce::Array<juce::var> imported;
    if (auto error = LoudnessPresetExchange::readEntries (file, imported); error.isNotEmpty())
        return error;

    // The stored lists are checked against below: values the start left for later go in first.
    settleSettings();

    // What the merge would drop goes before anything is stored, and the list must read back
    // from a settings file that its reader still takes.
    const auto* key = list == PRESET_LIST_THEMES ? "themes" : "presets";
    // The settings key and the library list are chosen together, so "themes" always pairs with
    // `getThemes()`.
    const auto listValue = list == PRESET_LIST_THEMES ? library.getThemes() : library.getPresets();
    auto entries = LoudnessLibrary::entriesOf (listValue, key);
    // Entries the library keeps come first, followed by imported entries marked "user" whose names
    // are not factory names, in file order.
    entries.addArray (library.entriesKeptByMerge (key, imported));

    // A copy: the list in use may be read on other threads.
    auto* stored = listValue.getDynamicObject() != nullptr ? new juce::DynamicObject (*listValue.getDynamicObject())
                                                           : new juce::DynamicObject();
    stored->setProperty (key, entries);
    const juce::var storedValue (stored);

    // The store is checked only when a settings file is attached; without one, the entries go
    // straight into the library.
    if (settingsFile != nullptr)
        if (const auto problem = library.checkStore (*settingsFile, key, storedValue); problem.isNotEmpty())
            return "The entries of " + file.getFileName().quoted() + " were not imported: " + problem + ".";

    if (list == PRESET_LIST_THEMES)
        library.setThemes (entries);
    else
        library.setPresets (entries);

    // When a save is put off, a false result still counts as a success, because the next save
    // stores the entries.
    if (! storeAndRefresh() && ! isSavePutOff())
        return "The imported entries could not be stored in the settings file. " + getStoreProblem();
    return {};
}

// All three variants share `migrateKey` and differ only in which legacy name list they read from
// the shared `LoudnessLegacyNames`.
bool LoudnessGlobals::migrateIntParamKey (juce::String& key) const { return migrateKey (library.getLegacyNames()->ints, key); }
bool LoudnessGlobals::migrateFloatParamKey (juce::String& key) const { return migrateKey (library.getLegacyNames()->floats, key); }
bool LoudnessGlobals::migrateBoolParamKey (juce::String& key) const { return migrateKey (library.getLegacyNames()->bools, key); }
