#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

class PluginSettingsFile;

/** The editor user options: one record per process, shared by every instance and guarded by
    one process-wide non-recursive mutex. Reach it only through lockPluginUserOptions, or the
    load and save functions, which lock themselves. */
struct PluginUserOptions
{
    int32_t renderBPP = 8;
    bool velocitySensitiveKnobs = false;
    bool resetOnPresetLoad = true;
    bool loadPresetVisuals = true;
    bool loadPresetRanges = false;
    juce::String scaleFactorAxis { "100%" };
    juce::String meterFilename;
    juce::String panelFilename;
    juce::String sliderFilename;
    juce::String backgroundFilename;
    bool meterExternal = false;
    bool panelExternal = false;
    bool sliderExternal = false;
    bool backgroundExternal = false;
};

/** Holds the user-options lock and gives access to the record; unlocks when released or
    destroyed. Movable, not copyable. */
class PluginUserOptionsLock
{
public:
    PluginUserOptionsLock (PluginUserOptions& options, std::unique_lock<std::mutex> heldLock) noexcept
        : record (&options), lock (std::move (heldLock)) {}

    PluginUserOptions* operator->() const noexcept { return record; }
    PluginUserOptions& operator*() const noexcept { return *record; }
    PluginUserOptions* get() const noexcept { return record; }

    bool ownsLock() const noexcept { return lock.owns_lock(); }

    /** Unlocks early; the record must not be used afterwards. */
    void release() { if (lock.owns_lock()) lock.unlock(); }

private:
    PluginUserOptions* record;
    std::unique_lock<std::mutex> lock;
};

/** Locks the process-wide options. Not recursive: a holder must not call this, or the load
    and save functions, again. */
PluginUserOptionsLock lockPluginUserOptions();

/** Reads the fourteen option keys from the settings (with their defaults) under the lock. A
    new user starts with reset-on-preset-load on; settings written before that option existed
    (a settings file that exists, or holds either load-preset key) default it to off. */
void loadPluginUserOptions (PluginSettingsFile* settings);

/** Writes the fourteen option keys under the lock. */
void savePluginUserOptions (juce::PropertySet* settings);
