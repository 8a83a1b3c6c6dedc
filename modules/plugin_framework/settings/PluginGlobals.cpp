#include "settings/PluginGlobals.h"

#include "io/PluginOutputFile.h"
#include "settings/PluginCommandLine.h"
#include "settings/PluginSelfTestFolder.h"
#include "settings/PluginUiScale.h"
#include "util/PluginProduct.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include <stdlib.h>

namespace
{
/** Per settings file, the values a save merges as this process last read them from it or wrote
    them: the base of the values that are one per process. */
struct ProcessBases
{
    std::mutex mutex;
    std::map<juce::String, juce::StringPairArray> values;
};

ProcessBases& processBases()
{
    static ProcessBases bases;
    return bases;
}

std::optional<juce::StringPairArray> processBaseOf (const juce::File& file)
{
    auto& bases = processBases();
    const std::lock_guard guard (bases.mutex);
    const auto found = bases.values.find (file.getFullPathName());
    return found != bases.values.end() ? std::optional<juce::StringPairArray> (found->second) : std::nullopt;
}

void setProcessBase (const juce::File& file, const juce::StringPairArray& values)
{
    auto& bases = processBases();
    const std::lock_guard guard (bases.mutex);
    bases.values[file.getFullPathName()] = values;
}

/** What saving leaves the user to know, until a caller claims it. */
struct SaveNotices
{
    std::mutex mutex;
    juce::StringArray pending;
    /** The files whose saves went on without the lock, once told. */
    std::set<juce::String> toldWithoutLock;
};

SaveNotices& saveNotices()
{
    static SaveNotices notices;
    return notices;
}

void tellUser (const juce::String& notice)
{
    auto& notices = saveNotices();
    const std::lock_guard guard (notices.mutex);
    notices.pending.addIfNotAlreadyThere (notice);
}

juce::String sentence (const juce::String& text)
{
    return text.substring (0, 1).toUpperCase() + text.substring (1) + ".";
}
} // namespace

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
           + "). Your presets, themes and options kept in it are not in use until it reads again; it is left as it is, "
             "and settings are not saved until then.";
}

void PluginGlobals::openCheckedSettings()
{
    const auto file = getSettingsFile();
    PluginSettingsFile::removeInterruptedSaves (file);
    // And what writes of the caches beside it left (the preset names, the FFT plans): a plug-in
    // has no signal handler to take them with a host that is killed.
    PluginOutputFile::removeStaleTemporaryFiles (file.getParentDirectory());
    startupProblem = {};

    auto opened = std::make_unique<PluginSettingsFile> (file);
    // Only the start leaves values for later: a later open (a file that did not read may read
    // now) tells at once whether the file reads.
    opened->deferLargeValues (std::exchange (deferredKeys, {}), deferredMinBytes);
    settingsProblem = opened->reload();
    detached = settingsProblem.isNotEmpty();

    // Settings that start empty and are never written: the unreadable file stays untouched.
    if (detached)
    {
        settingsProblem = problemText (settingsProblem);
        startupProblem = settingsProblem;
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

void PluginGlobals::deferLargeValues (const juce::StringArray& keys, size_t minBytes)
{
    deferredKeys = keys;
    deferredMinBytes = minBytes;
}

bool PluginGlobals::settleSettings()
{
    if (settingsFile == nullptr || detached)
        return ! detached;

    const auto problem = settingsFile->settle();
    if (problem.isEmpty())
        return true;

    // As a file that does not read when opened: kept as it is, nothing saved, the user told.
    settingsProblem = problemText (problem);
    lateProblem = settingsProblem;
    detached = true;
    return false;
}

void PluginGlobals::reload()
{
    if (settingsFile == nullptr)
        return;

    settleSettings();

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
    juce::StringArray processKeys;
    syncedOwnValues = collectOwnValues (processKeys);
    setProcessBase (settingsFile->getFile(), *syncedOwnValues);

    // The derived class may have read the values left for later at once: one that did not
    // read makes the file unused now, as it does when the lists' thread finds it.
    if (! settingsFile->hasDeferredValues())
        settleSettings();
}

juce::StringPairArray PluginGlobals::collectOwnValues (juce::StringArray& processKeys)
{
    juce::PropertySet values (false);
    values.setValue ("scaleFactor", PluginUiScale::getScaleText());
    getOwnValues (values);

    juce::PropertySet processValues (false);
    getProcessValues (processValues);
    processKeys = { "scaleFactor" };
    processKeys.addArray (processValues.getAllProperties().getAllKeys());

    auto all = values.getAllProperties();
    all.addArray (processValues.getAllProperties());
    return all;
}

juce::String PluginGlobals::claimSaveNotice()
{
    auto& notices = saveNotices();
    const std::lock_guard guard (notices.mutex);
    return std::exchange (notices.pending, {}).joinIntoString ("\n\n");
}

bool PluginGlobals::save()
{
    saveProblem = {};
    savePutOff = false;
    if (settingsFile == nullptr || detached)
        return false;

    // What each own value was when this instance last read or wrote the file, and each process
    // value when this process did: another instance of the process may have saved one since,
    // which this instance must not take for a change of its own.
    const auto& file = settingsFile->getFile();
    juce::StringArray processKeys;
    const auto own = collectOwnValues (processKeys);
    const auto processBase = processBaseOf (file);
    const auto baseOf = [&] (const juce::String& key) -> std::optional<juce::String>
    {
        const auto& synced = processKeys.contains (key) ? processBase : syncedOwnValues;
        if (synced.has_value() && synced->containsKey (key))
            return synced->getValue (key, {});
        return std::nullopt;
    };

    // An instance that changed nothing writes nothing: the file is not even read.
    const auto ownChanged = [&]
    {
        for (int i = 0; i < own.size(); ++i)
        {
            const auto& key = own.getAllKeys()[i];
            const auto base = baseOf (key);
            if (! settingsFile->holdsKey (key) || (base.has_value() && *base != own.getAllValues()[i]))
                return true;
        }
        return false;
    };
    // Values left encoded are decoded for a write only (a user's many presets take tens of
    // milliseconds): an instance that quits having changed nothing does not wait for them.
    if (! ownChanged() && ! hasChangesToSave())
        return true;
    if (! settleSettings())
        return false;

    PluginSettingsFile::removeInterruptedSaves (file);

    // Held from the read to the write: a save of another instance that landed in between would
    // be lost when this one replaces the file.
    const PluginSettingsFile::SaveLock lock (file, lockTimeoutMs);
    using LockState = PluginSettingsFile::SaveLock::State;
    if (lock.getState() == LockState::BUSY)
    {
        // Put off: nothing of this instance's is dropped, and a holder that stays stuck is told
        // about once, not at every save.
        saveProblem = sentence (lock.getProblem()) + " Your changes are kept, and saved with the next save once it lets go.";
        savePutOff = true;
        if (lock.isNewlyBusy())
            tellUser (saveProblem);
        return false;
    }

    // Start from what is on disk now. A file that no longer reads is neither read nor
    // overwritten.
    if (const auto problem = settingsFile->reload(); problem.isNotEmpty())
    {
        settingsProblem = problemText (problem);
        return false;
    }
    settingsProblem = {};

    for (int i = 0; i < own.size(); ++i)
        settingsFile->mergeOwnValue (own.getAllKeys()[i], own.getAllValues()[i], baseOf (own.getAllKeys()[i]));
    saveSettings (settingsFile);

    const auto problem = settingsFile->saveChanges();
    saveFinished (problem.isEmpty());
    if (problem.isNotEmpty())
    {
        saveProblem = "The settings were not saved: " + problem + ".";
        return false;
    }

    // What the file kept over a value this instance had not changed was that value's base
    // already; the others are now in the file.
    syncedOwnValues = own;
    setProcessBase (file, own);

    // Saves merge all the same where no lock can be had; only two at the same moment can lose
    // one's change.
    if (lock.getState() == LockState::UNAVAILABLE)
    {
        auto& notices = saveNotices();
        const std::lock_guard guard (notices.mutex);
        if (notices.toldWithoutLock.insert (file.getFullPathName()).second)
            notices.pending.add ("The settings are saved without the lock that keeps saves of several instances apart: "
                                 + lock.getProblem() + ". Two instances that save at the same moment may lose a change of one of them.");
    }
    return true;
}

bool PluginGlobals::saveOnClose()
{
    if (settingsFile == nullptr)
        openCheckedSettings();

    return save();
}

juce::String PluginGlobals::claimStartupProblem()
{
    static std::atomic<bool> told { false }, toldLate { false };
    if (startupProblem.isNotEmpty() && ! told.exchange (true))
        return startupProblem;
    if (lateProblem.isNotEmpty() && ! toldLate.exchange (true))
        return std::exchange (lateProblem, juce::String());
    return {};
}
