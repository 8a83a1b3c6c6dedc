#pragma once

#include "settings/PluginSettingsFile.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class LoudnessPresetNames;

/** The preset and theme lists of one load of the library, parsed (merged with the factory lists)
    on a thread of their own while a start goes on: a user's thousand presets are megabytes of
    JSON, which the settings file's first read leaves encoded (PluginSettingsFile::DeferredValue)
    for this thread to check and decode too. A value that does not read gives the factory list
    (the settings file then tells why, and keeps the file as it is).

    The stored preset list's names file (LoudnessPresetNames) is read first, for a host that asks
    for its programs at once. When it holds the list's names, the parse waits until something
    wants the lists (want, wait) or a while has passed, so that a start that finds all it needs
    there and ends soon (a host scanning its plug-ins, a run that saves a state file) parses
    nothing. The load's end calls off a parse not begun and waits for one under way.

    Where no thread can be had, the lists are parsed as the load is made. Any thread. */
class LoudnessListsLoad
{
public:
    /** The lists as the load read them. */
    struct Lists
    {
        juce::var presets, themes;
        /** The stored texts they were made from. */
        juce::String presetsText, themesText;
        /** The texts of values the settings held encoded, once they read: what the settings
            hold under their keys from then on. */
        std::optional<juce::String> presetsSynced, themesSynced;
    };

    /** One stored list: its value left encoded in the settings file, or else its text; and the
        value a load before made from that very text, if any (it is taken as it is). */
    struct Stored
    {
        std::shared_ptr<const PluginSettingsFile::DeferredValue> encoded;
        juce::String text;
        std::optional<juce::var> known;
        juce::String factoryText;
    };

    /** names: the names file of the stored preset list; null when there is none. */
    LoudnessListsLoad (Stored presets, Stored themes, std::shared_ptr<LoudnessPresetNames> names);
    ~LoudnessListsLoad();

    LoudnessListsLoad (const LoudnessListsLoad&) = delete;
    LoudnessListsLoad& operator= (const LoudnessListsLoad&) = delete;

    /** Has the parse begin now, if it waits. */
    void want();

    /** Whether the lists are in (also when the parse was called off or failed). Never waits. */
    bool isDone() const noexcept { return done.load(); }

    /** Wants the lists and waits for them. */
    const Lists& wait();

    /** The names file of the stored preset list; null when there is none. */
    const std::shared_ptr<LoudnessPresetNames>& getNames() const noexcept { return names; }

    /** For tests: runs on the lists' thread before it parses, so that a test can hold the
        parse; empty: nothing. */
    static void setParseHookForTesting (std::function<void()> hook);
    /** For tests: how long after its load a parse nothing wanted begins anyway (1.5 s unless set). */
    static void setParseDelayForTesting (std::chrono::milliseconds delay);

private:
    enum class Start
    {
        WAITING,
        WANTED,
        CALLED_OFF
    };

    void run();
    /** On the lists' thread: false when the parse was called off. */
    bool awaitStart();
    void parse();

    Stored presets, themes;
    const std::shared_ptr<LoudnessPresetNames> names;
    Lists lists;

    std::mutex mutex;
    std::condition_variable changed;
    Start start = Start::WAITING;   // mutex
    std::atomic<bool> done { false };
    std::thread thread;
};
