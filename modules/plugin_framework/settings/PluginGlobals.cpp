#include "settings/PluginGlobals.h"

#include "settings/PluginCommandLine.h"
#include "settings/PluginSelfTestFolder.h"
#include "settings/PluginUiScale.h"
#include "util/PluginProduct.h"

#include <juce_data_structures/juce_data_structures.h>

#include <stdlib.h>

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

juce::File PluginGlobals::getSettingsFile()
{
    const auto* name = getPluginProduct().name;

    juce::PropertiesFile::Options options;
    options.applicationName = name;
    options.filenameSuffix = "global.settings";
    options.folderName = name;
    options.osxLibrarySubFolder = "Application Support";

   #if JUCE_LINUX || JUCE_BSD
    // JUCE would put the folder straight into the home folder on Linux; the user's config
    // folder is where settings belong.
    options.folderName = getSettingsFolder().getFullPathName();
   #endif

    return options.getDefaultFile();
}

juce::String PluginGlobals::problemText (const juce::String& reason)
{
    return "The settings file " + getSettingsFile().getFullPathName().quoted() + " cannot be read (" + reason
           + "). It is left as it is, and settings are not saved until it reads again.";
}

void PluginGlobals::openCheckedSettings()
{
    const auto file = getSettingsFile();
    PluginSettingsFile::removeInterruptedSaves (file);

    auto opened = std::make_unique<PluginSettingsFile> (file);
    settingsProblem = opened->reload();
    detached = settingsProblem.isNotEmpty();

    // Settings that start empty and are never written: the unreadable file stays untouched.
    if (detached)
    {
        settingsProblem = problemText (settingsProblem);
        opened = std::make_unique<PluginSettingsFile> (juce::File());
    }

    openedSettings = std::move (opened);
    settingsFile = openedSettings.get();
}

void PluginGlobals::openSettings()
{
    openCheckedSettings();
    loadAll();
}

void PluginGlobals::reload()
{
    if (settingsFile == nullptr)
        return;

    // The file may read again now: open it afresh.
    if (detached)
    {
        openSettings();
        return;
    }

    // Another instance may have saved since this one read the file; one that no longer reads
    // leaves the values in memory as they are.
    if (const auto problem = settingsFile->reload(); problem.isNotEmpty())
    {
        settingsProblem = problemText (problem);
        return;
    }

    settingsProblem = {};
    loadAll();
}

void PluginGlobals::loadAll()
{
    PluginUiScale::setScaleText (settingsFile->getValue ("scaleFactor", "100%"));
    loadSettings (settingsFile);
}

bool PluginGlobals::save()
{
    if (settingsFile == nullptr || detached)
        return false;

    PluginSettingsFile::removeInterruptedSaves (settingsFile->getFile());

    // Start from what is on disk now: another instance may have saved keys since this one
    // read the file, and saveSettings merges with them instead of writing a stale copy. A file
    // that no longer reads is neither read nor overwritten.
    if (const auto problem = settingsFile->reload(); problem.isNotEmpty())
    {
        settingsProblem = problemText (problem);
        return false;
    }

    settingsProblem = {};
    settingsFile->setValue ("scaleFactor", PluginUiScale::getScaleText());
    saveSettings (settingsFile);
    return settingsFile->saveIfNeeded();
}

bool PluginGlobals::saveOnClose()
{
    if (settingsFile == nullptr)
        openCheckedSettings();

    return save();
}
