#pragma once

#include "settings/PluginSettingsFile.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

/** The global settings file of the product ("<product name>.global.settings" in the user's
    application-data folder, "~/.config/<product name>/" on Linux): opens it, loads and saves
    the UI scale, and lets a derived class load and save its own keys.

    Each instance has its own view of the file; save re-reads the file before it writes, so
    that keys written meanwhile by another instance are what a derived class merges with.

    The file is read through the checked road for outside input (PluginSettingsFile). One that
    does not pass (edited by hand, damaged, hostile) is left exactly as it is: the settings then
    start from their defaults and live in memory only, nothing is written, and the reason is
    kept (getSettingsProblem) until the file reads again (reload tries). An empty file (one the
    file system had only created when the power went) holds no settings. Opening and saving
    remove what saves cut short left behind. Message thread. */
class PluginGlobals
{
public:
    PluginGlobals() = default;
    virtual ~PluginGlobals() = default;

    PluginGlobals (const PluginGlobals&) = delete;
    PluginGlobals& operator= (const PluginGlobals&) = delete;

    /** Reads the derived class's keys; called after the UI scale has been read. */
    virtual void loadSettings (PluginSettingsFile* settings) { (void) settings; }
    /** Writes the derived class's keys into the freshly re-read settings. */
    virtual void saveSettings (PluginSettingsFile* settings) { (void) settings; }

    /** The settings file of the product. */
    static juce::File getSettingsFile();

    /** Opens the settings file (creating nothing on disk) and loads it. */
    void openSettings();

    /** Loads everything again from the file; does nothing when the settings are not open. */
    void reload();

    /** Writes the UI scale and the derived class's keys and saves the file at once. False when
        the settings are not open or the file could not be written. */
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

    /** The settings in use; null until opened. */
    PluginSettingsFile* settingsFile = nullptr;

private:
    void loadAll();
    /** Opens the file when it reads; otherwise settings in memory that are never written. */
    void openCheckedSettings();
    /** The message for a file that does not read. */
    static juce::String problemText (const juce::String& reason);

    std::unique_ptr<PluginSettingsFile> openedSettings;
    bool detached = false;
    juce::String settingsProblem;
};
