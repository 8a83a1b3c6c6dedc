/*
 * Keeps one user-options record for the process behind a function-local mutex and copies it to and
 * from a settings property set. lockPluginUserOptions pairs the record with a held unique_lock, so
 * every reader and writer goes through the same mutex, the load and save functions included. Load
 * and save each hold the lock for their whole run, so a caller that already holds a
 * PluginUserOptionsLock must release it before calling them. Loading reads integers and booleans
 * through saturatingAtoi rather than the property set's own number readers, and reads strings as
 * stored.
 */
#include "settings/PluginUserOptions.h"
#include "util/PluginUtilities.h"

#include "settings/PluginSettingsFile.h"

namespace
{
    // Function-local statics are built on first use, and the language synchronises that
    // construction, so the mutex and the record exist whatever the order of static initialisation.
    std::mutex& userOptionsMutex()
    {
        static std::mutex mutex;
        return mutex;
    }

    PluginUserOptions& userOptionsRecord()
    {
        static PluginUserOptions options;
        return options;
    }
} // namespace

PluginUserOptionsLock lockPluginUserOptions()
{
    // The mutex is locked while the returned object is built; the lock moves into the
    // PluginUserOptionsLock, which holds it until release or destruction.
    return { userOptionsRecord(), std::unique_lock<std::mutex> (userOptionsMutex()) };
}

void loadPluginUserOptions (PluginSettingsFile* settings)
{
    // A null settings pointer leaves the record untouched and takes no lock.
    if (settings == nullptr)
        return;

    auto options = lockPluginUserOptions();

    const auto& file = settings->getFile();
    // A default-constructed File has no path and counts as no file.
    const bool fileExists = file != juce::File() && file.existsAsFile();
    // True only for a new user: no file on disk and neither load-preset key in memory. An existing
    // file without the reset key therefore gives resetOnPresetLoad false, and a fresh start gives
    // true.
    const bool resetDefault = ! fileExists
                              && ! settings->containsKey ("loadPresetVisuals")
                              && ! settings->containsKey ("loadPresetRanges");

    // JUCE's own readers of these overflow on long numbers: ints and bools are read here.
    const auto intOf = [settings] (const char* key, int fallback)
    {
        // The key is looked for along the whole chain of fallback property sets, so a value held
        // only by a fallback counts as present; JUCE's getValue on settings also consults the
        // fallbacks.
        for (const juce::PropertySet* set = settings; set != nullptr; set = set->getFallbackPropertySet())
            if (set->containsKey (key))
                return saturatingAtoi (settings->getValue (key));
        return fallback;
    };
    // Booleans are stored as integers: any non-zero value reads as true, so a stored "2" gives
    // true, and the fallback passes through as 1 or 0.
    const auto boolOf = [&intOf] (const char* key, bool fallback) { return intOf (key, fallback ? 1 : 0) != 0; };

    options->renderBPP = intOf ("renderBPP", 8);
    options->velocitySensitiveKnobs = boolOf ("velocitySensitiveKnobs", false);
    options->resetOnPresetLoad = boolOf ("resetOnPresetLoad", resetDefault);
    options->loadPresetVisuals = boolOf ("loadPresetVisuals", true);
    options->loadPresetRanges = boolOf ("loadPresetRanges", false);
    // The scale text is not parsed here, so a stored value outside 70 % to 150 % is kept exactly
    // as written.
    options->scaleFactorAxis = settings->getValue ("scaleFactorAxis", "100%");
    options->meterFilename = settings->getValue ("meterFilename");
    options->panelFilename = settings->getValue ("panelFilename");
    options->sliderFilename = settings->getValue ("sliderFilename");
    options->backgroundFilename = settings->getValue ("backgroundFilename");
    options->meterExternal = boolOf ("meterExternal", false);
    options->panelExternal = boolOf ("panelExternal", false);
    options->sliderExternal = boolOf ("sliderExternal", false);
    options->backgroundExternal = boolOf ("backgroundExternal", false);
}

void savePluginUserOptions (juce::PropertySet* settings)
{
    if (settings == nullptr)
        return;

    // Every field is written whether or not it changed, and the held lock stops a concurrent load
    // from interleaving with the writes.
    auto options = lockPluginUserOptions();

    settings->setValue ("renderBPP", options->renderBPP);
    settings->setValue ("velocitySensitiveKnobs", options->velocitySensitiveKnobs);
    settings->setValue ("resetOnPresetLoad", options->resetOnPresetLoad);
    settings->setValue ("loadPresetVisuals", options->loadPresetVisuals);
    settings->setValue ("loadPresetRanges", options->loadPresetRanges);
    settings->setValue ("scaleFactorAxis", options->scaleFactorAxis);
    settings->setValue ("meterFilename", options->meterFilename);
    settings->setValue ("panelFilename", options->panelFilename);
    settings->setValue ("sliderFilename", options->sliderFilename);
    settings->setValue ("backgroundFilename", options->backgroundFilename);
    settings->setValue ("meterExternal", options->meterExternal);
    settings->setValue ("panelExternal", options->panelExternal);
    settings->setValue ("sliderExternal", options->sliderExternal);
    settings->setValue ("backgroundExternal", options->backgroundExternal);
}
