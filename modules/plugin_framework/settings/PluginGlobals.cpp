#include "settings/PluginGlobals.h"

#include "settings/PluginUiScale.h"
#include "util/PluginProduct.h"

namespace
{
    constexpr int AUTOSAVE_DELAY_MS = 3000;
}

juce::File PluginGlobals::getSettingsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
               .getChildFile (getPluginProduct().name);
}

void PluginGlobals::setOptions (const juce::String& applicationName, const juce::String& suffix, const juce::String& folderName)
{
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.filenameSuffix = suffix;
    options.folderName = folderName;
    options.osxLibrarySubFolder = "Application Support";
    options.millisecondsBeforeSaving = AUTOSAVE_DELAY_MS;
    options.storageFormat = juce::PropertiesFile::storeAsXML;

   #if JUCE_LINUX || JUCE_BSD
    // JUCE would put the folder straight into the home folder on Linux; the user's config
    // folder is where settings belong. An absolute folder name is taken as it is.
    if (folderName.isNotEmpty())
        options.folderName = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                 .getChildFile (folderName).getFullPathName();
   #endif

    applicationProperties.setStorageParameters (options);
}

void PluginGlobals::setPropertiesOptions()
{
    const auto* name = getPluginProduct().name;
    setOptions (name, "global.settings", name);
}

void PluginGlobals::openSettings()
{
    settingsFile = nullptr;
    setPropertiesOptions();
    settingsFile = applicationProperties.getUserSettings();

    if (settingsFile == nullptr)
    {
        setOptions (getPluginProduct().maker, juce::String (getPluginProduct().shortName) + ".globals", {});
        settingsFile = applicationProperties.getUserSettings();
    }

    if (settingsFile == nullptr)
    {
        setOptions (getPluginProduct().maker, {}, {});
        settingsFile = applicationProperties.getUserSettings();
    }

    if (settingsFile != nullptr)
        loadAll();
}

void PluginGlobals::reload()
{
    if (settingsFile == nullptr)
        return;

    // Another instance may have saved since this one read the file.
    settingsFile->reload();
    loadAll();
}

void PluginGlobals::loadAll()
{
    PluginUiScale::setScaleText (settingsFile->getValue ("scaleFactor", "100%"));
    loadSettings (settingsFile);
}

bool PluginGlobals::save()
{
    if (settingsFile == nullptr)
        return false;

    // Start from what is on disk now: another instance may have saved keys since this one
    // read the file, and saveSettings merges with them instead of writing a stale copy.
    if (settingsFile->getFile().existsAsFile())
        settingsFile->reload();

    settingsFile->setValue ("scaleFactor", PluginUiScale::getScaleText());
    saveSettings (settingsFile);
    return settingsFile->saveIfNeeded();
}

bool PluginGlobals::saveOnClose()
{
    setPropertiesOptions();
    settingsFile = applicationProperties.getUserSettings();
    return save();
}
