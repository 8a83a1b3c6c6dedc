#pragma once

#include "settings/PluginSettingsFile.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <optional>

/** The global settings file of the product ("<product name>.global.settings" in the user's
    application-data folder, "~/.config/<product name>/" on Linux): opens it, loads and saves
    the UI scale, and lets a derived class load and save its own keys.

    Each instance has its own view of the file, which other instances, in this process and
    others, save too. A save takes the file's lock (PluginSettingsFile::SaveLock), re-reads the
    file, merges and writes while it holds the lock, so that no other save lands in between
    and is lost. The merge is three-way: of each value this instance holds, only what it
    changed since it last read or wrote the file is written (and what the file lacks); every
    other value stays as the file holds it. What a value was when last read or written is kept
    per instance, and once per process for the values that are one per process (the UI scale,
    getProcessValues). An instance that changed nothing writes nothing, and does not even read
    the file to find that out.

    Where no lock can be had (a lock file of another user's, a file system without locks), saves
    go on without it. While another process keeps the lock past the wait (stopped or hung), a
    save is put off: the changes stay in the instance, unsaved, and the next save writes them.
    The user is told of either once (claimSaveNotice), not at every save.

    The file is read through the checked road for outside input (PluginSettingsFile). One that
    does not pass (edited by hand, damaged, hostile) is left exactly as it is: the settings then
    start from their defaults and live in memory only, nothing is written, and the reason is
    kept (getSettingsProblem) until the file reads again (reload tries); the first editor of the
    process tells the user (claimStartupProblem). An empty file (one the file system had only
    created when the power went) holds no settings. Opening and saving remove what saves cut
    short left behind.

    The largest values may be read after the start (deferLargeValues): until they are in
    (settleSettings), the settings lack their keys, and every reload, and every save that has
    something to write, puts them in first. One that does not read makes the file one that does not read, found after the start:
    the file is then kept as it is and nothing is saved, as above, and the user is told once
    (claimStartupProblem). Message thread. */
class PluginGlobals
{
public:
    PluginGlobals() = default;
    virtual ~PluginGlobals() = default;

    PluginGlobals (const PluginGlobals&) = delete;
    PluginGlobals& operator= (const PluginGlobals&) = delete;

    /** Reads the derived class's keys; called after the UI scale has been read. */
    virtual void loadSettings (PluginSettingsFile* settings) { (void) settings; }
    /** Merges the derived class's shared values (those it does not give as own values) into the
        settings, which hold what the file holds now, under the file's lock. */
    virtual void saveSettings (PluginSettingsFile* settings) { (void) settings; }

    /** The settings file of the product. */
    static juce::File getSettingsFile();

    /** Opens the settings file (creating nothing on disk) and loads it. */
    void openSettings();

    /** Lets the start leave the values of these keys that are at least minBytes long in the file
        for later (PluginSettingsFile::deferLargeValues): the derived class reads them through
        PluginSettingsFile::getDeferredValue. Before openSettings; it applies to the first
        opening only. */
    void deferLargeValues (const juce::StringArray& keys, size_t minBytes);

    /** Puts values the start left for later into the settings (waiting for them). False when
        one does not read: the file is then not used, as one that does not read at all
        (getSettingsProblem, claimStartupProblem). */
    bool settleSettings();

    /** Loads everything again from the file; does nothing when the settings are not open. */
    void reload();

    /** Saves at once what this instance changed (see the class). False when the settings are
        not open, or nothing could be written (getSaveProblem, getSettingsProblem say why). */
    bool save();

    /** The save when the owner closes: makes sure the settings are open, then saves. */
    bool saveOnClose();

    /** The folder that holds the settings file. */
    static juce::File getSettingsFolder();

    /** Where the product's settings folder lives: the user's application-data folder, or in
        unit-test mode a folder of the run's own (made on first use in the temporary folder and
        removed when the process ends), so that a self-test neither reads nor changes the
        user's settings. */
    static juce::File getSettingsRoot();

    /** In unit-test mode: makes the run's folder the process's home folder (and drops the XDG
        folder variables), so that the system's libraries keep their caches there too and
        nothing of the user's is read or changed. Nothing otherwise. Call before any thread
        starts (a program's start-up), since it changes the environment. */
    static void useSelfTestHome();

    /** Why the settings file is not in use, for the user; empty while it is. */
    const juce::String& getSettingsProblem() const noexcept { return settingsProblem; }

    /** Why the last save wrote nothing although there was something to write, for the user (a
        sentence); empty when it wrote. */
    const juce::String& getSaveProblem() const noexcept { return saveProblem; }

    /** Whether the last save was put off because another process kept the file's lock past the
        wait: what this instance changed stays, unsaved, for the next save. */
    bool isSavePutOff() const noexcept { return savePutOff; }

    /** What saving leaves the user to know, for the first caller only (empty for later ones):
        that saves of a file go on without its lock (told once), or that they
        are put off while another process holds it (told again only after a save got it). */
    static juce::String claimSaveNotice();

    /** Why the settings file could not be read when this instance opened it, for the first
        caller in the process only, so that the user is told once however many instances start;
        empty for later callers and when the file read. A value found not to read after the
        start (settleSettings) is told once more, to the first caller after it. */
    juce::String claimStartupProblem();

    /** How long a save waits for the save of another instance to end. */
    void setLockTimeout (int milliseconds) noexcept { lockTimeoutMs = milliseconds; }

    /** The settings in use; null until opened. */
    PluginSettingsFile* settingsFile = nullptr;

protected:
    /** The derived class's own values (options this instance holds as plain texts), under their
        keys, as they are now: a save writes those changed since the file was last read or
        written (and those it lacks), and leaves the others as the file holds them. */
    virtual void getOwnValues (juce::PropertySet& values) { (void) values; }
    /** The derived class's values that are one per process, not one per instance (the user
        options), as they are now: saved as own values, but what they were when last read or
        written is kept once per process and file. Another instance of the process may have
        changed and saved one that this instance never touched. */
    virtual void getProcessValues (juce::PropertySet& values) { (void) values; }
    /** Whether the derived class's shared values hold changes the file has not got. */
    virtual bool hasChangesToSave() { return false; }
    /** After saveSettings merged into the settings: stored tells whether they were written. */
    virtual void saveFinished (bool stored) { (void) stored; }

private:
    void loadAll();
    /** The values a save merges as they are now, in the file's order: the UI scale, the derived
        class's own values, then its process values; processKeys gets the keys of the UI scale
        and the process values. */
    juce::StringPairArray collectOwnValues (juce::StringArray& processKeys);
    /** Opens the file when it reads; otherwise settings in memory that are never written. */
    void openCheckedSettings();
    /** The message for a file that does not read. */
    static juce::String problemText (const juce::String& reason);

    std::unique_ptr<PluginSettingsFile> openedSettings;
    bool detached = false;
    juce::String settingsProblem, saveProblem, startupProblem, lateProblem;
    juce::StringArray deferredKeys;
    size_t deferredMinBytes = 0;
    /** The own values as this instance last read them from the file or wrote them (only those
        that are not process values are taken from it). */
    std::optional<juce::StringPairArray> syncedOwnValues;
    bool savePutOff = false;
    int lockTimeoutMs = PluginSettingsFile::DEFAULT_LOCK_TIMEOUT_MS;
};
