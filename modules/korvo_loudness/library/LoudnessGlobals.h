#pragma once

#include "interfaces/LoudnessInterfaceObserver.h"
#include "library/LoudnessLibrary.h"
#include "params/PluginParameterState.h"
#include "settings/PluginGlobals.h"

#include <array>
#include <mutex>

/** The product's global settings, one per engine: the range preset lists, the export folder and
    file-name pattern, the preset library, the process-wide user options (loaded and saved
    here) and the custom-range flag of each range preset list. Its interface pointers are written directly by its
    owners (engine #0, processor #2, latest editor #4); no manager attaches it.

    The engine opens the settings at the end of its construction and saves them when it is
    destroyed. Message thread, apart from the export folder, which any thread may exchange. */
class LoudnessGlobals : public PluginGlobals,
                        public LoudnessInterfaceObserver
{
public:
    /** One list of range presets: the factory JSON text and the parsed list in use. */
    struct RangePresetList
    {
        juce::String text;
        juce::var list;
    };

    enum RangePresetListIndex : int
    {
        RANGE_PRESETS_SOURCE = 0,
        RANGE_PRESETS_TARGET = 1,
        RANGE_PRESETS_VISUAL = 2,
        RANGE_PRESETS_REFERENCE_SPL = 3,
        RANGE_PRESETS_TARGET_SPL = 4,
        RANGE_PRESET_LIST_COUNT = 5
    };

    /** The library's names file (LoudnessLibrary::setPresetNamesFile), beside the settings
        file. */
    static constexpr const char* PRESET_NAMES_FILE_NAME = "preset-names.json";

    /** The settings key of each range list ("spl" serves both SPL lists). */
    static const char* rangePresetKey (int listIndex) noexcept;

    explicit LoudnessGlobals (Loudness* engineToUse);
    ~LoudnessGlobals() override;

    void loadSettings (PluginSettingsFile* settings) override;
    /** Merges the library's values; the export folder and pattern are own values
        (getOwnValues), the user options process values (getProcessValues). */
    void saveSettings (PluginSettingsFile* settings) override;

    /** Replaces the export pattern; saved with the next save. */
    void setExportPattern (const juce::String& pattern);

    /** The export folder; any thread. */
    juce::String getExportDirectory() const;
    /** Stores a new export folder and returns the previous one; any thread. */
    juce::String exchangeExportDirectory (const juce::String& directory);

    /** Makes the entry (shared, not copied) the user's default and saves at once. */
    void setDefaultPreset (const juce::var& entry);
    /** Removes the user's default and saves at once. */
    void clearDefaultPreset();

    /** The library lists that exchange files go to. */
    enum PresetList : int { PRESET_LIST_PRESETS = 0, PRESET_LIST_THEMES = 1 };

    /** Saves the settings, then reads them again, so that the library's merge of factory and
        stored entries runs at once. False when they could not be saved, or the library's values
        were not (getStoreProblem says why). A save put off while another process holds the
        file's lock (isSavePutOff) reads nothing: the changes stay for the next save. */
    bool storeAndRefresh();

    /** Why the last storeAndRefresh stored nothing, for the user; empty when it did. */
    juce::String getStoreProblem() const;

    /** Writes the entries to an exchange file; an empty text on success, else the reason (the
        file is then as it was). */
    static juce::String exportEntries (const juce::Array<juce::var>& entries, const juce::File& file);

    /** Appends the entries of an exchange file, unchanged and in file order, to a library list,
        then stores and refreshes. Only entries that the merge keeps (marked "user", with names
        no factory entry has) are appended. An empty text on success, else the reason, with the
        settings and the lists untouched: "Failed to parse JSON data" for a file that is no JSON
        array; a list or settings file that would not read back once stored (too deep, too
        large), or a stored list that does not read, is refused with its reason. Entries whose
        save is put off (isSavePutOff) are imported: the next save stores them. */
    juce::String importEntries (PresetList list, const juce::File& file);

    /** A legacy numeric key (decimal, as the C library's atoi reads it, saturating instead of
        overflowing) is replaced by the id it stands for; false, with the key left alone, when
        the number lies outside the list. Any thread. */
    bool migrateIntParamKey (juce::String& key) const;
    bool migrateFloatParamKey (juce::String& key) const;
    bool migrateBoolParamKey (juce::String& key) const;

    std::array<RangePresetList, RANGE_PRESET_LIST_COUNT> rangePresetLists;
    /** Counts the loads of the range preset lists: a combo filled from an older count may offer
        entries that have moved. */
    uint32_t rangePresetGeneration = 0;
    juce::String exportPattern;
    LoudnessLibrary library;
    /** Per range preset list: a custom range is in use (its "manual" entry was chosen or is the
        one that matches), so only "manual" entries match until another entry of the list is
        applied. Any thread: a reset on a host thread clears them while the editor matches. */
    std::array<PluginRelaxedAtomic<bool>, RANGE_PRESET_LIST_COUNT> manualRange {};
    /** Where update checks ask for the product-version feed: the setting "updateServiceOrigin"
        (read, never written), else the product's own service. */
    juce::String updateServiceOrigin;

protected:
    void getOwnValues (juce::PropertySet& values) override;
    void getProcessValues (juce::PropertySet& values) override;
    bool hasChangesToSave() override;
    void saveFinished (bool stored) override;

private:
    /** Why the library's last save wrote nothing; empty when it did. */
    juce::String libraryProblem;

    mutable std::mutex exportDirectoryLock;
    juce::String exportDirectory;   // empty until loaded
};
