#include "library/LoudnessListsLoad.h"

#include "library/LoudnessLibrary.h"
#include "library/LoudnessPresetNames.h"

#include <system_error>
#include <utility>

namespace
{
    std::mutex& parseHookLock()
    {
        static std::mutex lock;
        return lock;
    }

    std::function<void()>& parseHook()
    {
        static std::function<void()> hook;
        return hook;
    }

    std::atomic<std::chrono::milliseconds::rep>& parseDelayMs()
    {
        static std::atomic<std::chrono::milliseconds::rep> ms { 1500 };
        return ms;
    }
} // namespace

LoudnessListsLoad::LoudnessListsLoad (Stored presetsToUse, Stored themesToUse, std::shared_ptr<LoudnessPresetNames> namesToUse)
    : presets (std::move (presetsToUse)), themes (std::move (themesToUse)), names (std::move (namesToUse))
{
    try
    {
        thread = std::thread ([this] { run(); });
    }
    catch (const std::system_error&)
    {
        // No thread to be had: parsed here.
        want();
        run();
    }
}

LoudnessListsLoad::~LoudnessListsLoad()
{
    {
        const std::lock_guard lock (mutex);
        if (start == Start::WAITING)
            start = Start::CALLED_OFF;
    }
    changed.notify_all();
    if (thread.joinable())
        thread.join();
}

void LoudnessListsLoad::want()
{
    {
        const std::lock_guard lock (mutex);
        if (start == Start::WAITING)
            start = Start::WANTED;
    }
    changed.notify_all();
}

const LoudnessListsLoad::Lists& LoudnessListsLoad::wait()
{
    want();
    std::unique_lock lock (mutex);
    changed.wait (lock, [this] { return done.load(); });
    return lists;
}

void LoudnessListsLoad::run()
{
    try
    {
        // A host asks for its programs as soon as it has made the processor: the names come
        // first. Without them, it waits for the list, which is then parsed at once.
        if (names == nullptr || names->read() == nullptr)
            want();

        if (awaitStart())
        {
            std::function<void()> hook;
            {
                const std::lock_guard lock (parseHookLock());
                hook = parseHook();
            }
            if (hook)
                hook();
            parse();
        }
    }
    catch (...)
    {
        lists = {};   // no memory for them: no lists, rather than an exception at this thread's end
    }

    // The stored values hold the settings file's bytes.
    presets = {};
    themes = {};
    {
        // Told also when the parse fails or is called off: whoever waits gets that rather than
        // waiting for good.
        const std::lock_guard lock (mutex);
        done.store (true);
    }
    changed.notify_all();
}

bool LoudnessListsLoad::awaitStart()
{
    std::unique_lock lock (mutex);
    changed.wait_for (lock, std::chrono::milliseconds (parseDelayMs().load()), [this] { return start != Start::WAITING; });
    if (start == Start::WAITING)
        start = Start::WANTED;
    return start == Start::WANTED;
}

void LoudnessListsLoad::parse()
{
    const auto listOf = [] (const Stored& stored, const char* key, juce::String& text, std::optional<juce::String>& synced)
    {
        text = stored.text;
        if (stored.encoded != nullptr)
        {
            const auto& result = stored.encoded->get();
            if (result.problem.isEmpty())
                synced = result.text;
            text = result.text;
        }
        return stored.known.has_value() ? *stored.known : LoudnessLibrary::mergeWithFactory (text, key, stored.factoryText, false);
    };

    lists.presets = listOf (presets, "presets", lists.presetsText, lists.presetsSynced);
    lists.themes = listOf (themes, "themes", lists.themesText, lists.themesSynced);
}

void LoudnessListsLoad::setParseHookForTesting (std::function<void()> hook)
{
    const std::lock_guard lock (parseHookLock());
    parseHook() = std::move (hook);
}

void LoudnessListsLoad::setParseDelayForTesting (std::chrono::milliseconds delay)
{
    parseDelayMs().store (delay.count());
}
