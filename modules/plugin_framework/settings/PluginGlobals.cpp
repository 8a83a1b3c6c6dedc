#include "settings/PluginGlobals.h"

#include "io/PluginUntrustedInput.h"

#include "settings/PluginCommandLine.h"
#include "settings/PluginSelfTestFolder.h"
#include "settings/PluginUiScale.h"
#include "util/PluginProduct.h"

#include <stdlib.h>

namespace
{
    constexpr int AUTOSAVE_DELAY_MS = 3000;
}

juce::File PluginGlobals::getSettingsRoot()
{
    if (! isUnitTestMode())
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

    const auto& run = PluginSelfTestFolder::get();
    // Without a folder of its own the run keeps its settings in a folder that never exists
    // (nothing is read, and writes fail), rather than in the user's.
    return run.empty() ? juce::File ("/nonexistent/korvo-self-test") : juce::File (run);
}

void PluginGlobals::useSelfTestHome()
{
    if (! isUnitTestMode())
        return;

    const auto root = getSettingsRoot();
    ::setenv ("HOME", root.getFullPathName().toRawUTF8(), 1);
    for (const auto* variable : { "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME" })
        ::unsetenv (variable);
}

juce::File PluginGlobals::getSettingsFolder()
{
    return getSettingsRoot().getChildFile (getPluginProduct().name);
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
        options.folderName = getSettingsRoot().getChildFile (folderName).getFullPathName();
    else if (isUnitTestMode())
        options.folderName = getSettingsRoot().getChildFile ("." + applicationName).getFullPathName();
   #endif

    applicationProperties.setStorageParameters (options);
}

void PluginGlobals::setPropertiesOptions()
{
    const auto* name = getPluginProduct().name;
    setOptions (name, "global.settings", name);
}

juce::String PluginGlobals::checkStoredFiles() const
{
    // JUCE reads the user's file and the all-users fallback (the same file here on Linux).
    auto options = applicationProperties.getStorageParameters();
    const auto userFile = options.getDefaultFile();
    options.commonToAllUsers = true;
    const auto commonFile = options.getDefaultFile();

    for (const auto& file : { userFile, commonFile })
        if (file.existsAsFile())
            if (const auto error = PluginUntrustedInput::checkXmlFile (file, PluginUntrustedInput::SETTINGS_FILE); error.isNotEmpty())
                return "The settings file " + file.getFullPathName().quoted() + " cannot be read (" + error
                       + "). It is left as it is, and settings are not saved until it reads again.";

    return {};
}

void PluginGlobals::openCheckedSettings()
{
    detachedSettings.reset();
    settingsProblem = checkStoredFiles();

    if (settingsProblem.isEmpty())
    {
        settingsFile = applicationProperties.getUserSettings();
        return;
    }

    // Settings that start empty and are never written: the unreadable file stays untouched.
    auto options = applicationProperties.getStorageParameters();
    options.doNotSave = true;
    detachedSettings = std::make_unique<juce::PropertiesFile> (juce::File(), options);
    settingsFile = detachedSettings.get();
}

void PluginGlobals::openSettings()
{
    settingsFile = nullptr;
    setPropertiesOptions();
    openCheckedSettings();

    if (settingsFile == nullptr)
    {
        setOptions (getPluginProduct().maker, juce::String (getPluginProduct().shortName) + ".globals", {});
        openCheckedSettings();
    }

    if (settingsFile == nullptr)
    {
        setOptions (getPluginProduct().maker, {}, {});
        openCheckedSettings();
    }

    if (settingsFile != nullptr)
        loadAll();
}

void PluginGlobals::reload()
{
    if (settingsFile == nullptr)
        return;

    // The file may read again now: open it afresh.
    if (detachedSettings != nullptr)
    {
        openSettings();
        return;
    }

    // Another instance may have saved since this one read the file; one that no longer reads
    // is not handed to JUCE, and the values in memory stay.
    if (settingsProblem = checkStoredFiles(); settingsProblem.isNotEmpty())
        return;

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
    if (settingsFile == nullptr || detachedSettings != nullptr)
        return false;

    // Start from what is on disk now: another instance may have saved keys since this one
    // read the file, and saveSettings merges with them instead of writing a stale copy. A file
    // that no longer reads is neither read nor overwritten.
    if (settingsFile->getFile().existsAsFile())
    {
        if (settingsProblem = checkStoredFiles(); settingsProblem.isNotEmpty())
            return false;
        settingsFile->reload();
    }

    settingsFile->setValue ("scaleFactor", PluginUiScale::getScaleText());
    saveSettings (settingsFile);
    return settingsFile->saveIfNeeded();
}

bool PluginGlobals::saveOnClose()
{
    if (detachedSettings != nullptr)
        return false;

    setPropertiesOptions();
    openCheckedSettings();
    return save();
}
