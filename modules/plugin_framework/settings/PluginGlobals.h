#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

/** The global settings file of the product (an XML properties file, "global.settings" in the
    user's application-data folder, "~/.config/<product name>/" on Linux): opens it, loads and
    saves the UI scale, and lets a derived class load and save its own keys.

    Each instance has its own view of the file; save re-reads the file before it writes, so
    that keys written meanwhile by another instance are what a derived class merges with.

    The file is read through the checked road for outside input before JUCE reads it. One that
    does not pass (edited by hand, damaged, hostile) is left exactly as it is: the settings then
    start from their defaults and live in memory only, nothing is written, and the reason is
    kept (getSettingsProblem) until the file reads again (reload tries). Message thread. */
class PluginGlobals
{
public:
    PluginGlobals() = default;
    virtual ~PluginGlobals() = default;

    PluginGlobals (const PluginGlobals&) = delete;
    PluginGlobals& operator= (const PluginGlobals&) = delete;

    /** Reads the derived class's keys; called after the UI scale has been read. */
    virtual void loadSettings (juce::PropertiesFile* settings) { (void) settings; }
    /** Writes the derived class's keys into the freshly re-read settings. */
    virtual void saveSettings (juce::PropertiesFile* settings) { (void) settings; }

    /** Gives applicationProperties the product's options. */
    void setPropertiesOptions();

    /** Opens the settings file (creating nothing on disk) and loads it. */
    void openSettings();

    /** Loads everything again from the file; does nothing when the settings are not open. */
    void reload();

    /** Writes the UI scale and the derived class's keys and saves the file at once. False when
        the settings are not open or the file could not be written. */
    bool save();

    /** The save when the owner closes: makes sure the settings are open (with the product's
        options), then saves. */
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

    juce::ApplicationProperties applicationProperties;
    juce::PropertiesFile* settingsFile = nullptr;

private:
    void setOptions (const juce::String& applicationName, const juce::String& suffix, const juce::String& folderName);
    void loadAll();
    /** Opens the files of the current options when they read; otherwise the in-memory settings. */
    void openCheckedSettings();
    /** The reason the files of the current options must not be handed to JUCE; empty when none. */
    juce::String checkStoredFiles() const;

    std::unique_ptr<juce::PropertiesFile> detachedSettings;
    juce::String settingsProblem;
};
