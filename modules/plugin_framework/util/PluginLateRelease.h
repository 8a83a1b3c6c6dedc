#pragma once

#include <memory>
#include <type_traits>
#include <utility>

/** Lets go of large values on a thread of its own, so that the thread that drops them does not
    walk them: the lists of a user's 1,000 presets (some 250,000 parsed values) and the settings
    file's texts took an engine's destruction 9-11 ms on the message thread, at every exit of
    the program and every close of a plug-in's instance.

    Values are destroyed in the order they were handed over, on a thread made when a value is
    handed over and none is at work; it ends once it has destroyed everything handed over, so
    that none is left waiting when a plug-in's instances are gone (a host may keep the code
    loaded through its own teardown). A thread still at work is joined, with everything handed
    over destroyed, when this code's static objects go (the program's end, a plug-in's
    unloading), so that nothing handed over outlives the leak checks that run after them. A
    value handed over is never touched again by its giver: hand over only values nothing else
    refers to, or whose other references are safe to drop on any thread (shared,
    reference-counted values). Any thread. */
namespace PluginLateRelease
{
/** A value on its way to the release thread. */
struct Held
{
    virtual ~Held() = default;
};

/** Destroys the value on the release thread; where no thread can be had, here and now. */
void hand (std::unique_ptr<Held> value) noexcept;

/** Moves the value into a holder and hands it over. */
template <typename T>
void release (T&& value) noexcept
{
    static_assert (! std::is_lvalue_reference_v<T>, "release takes values moved into it");
    struct Value final : Held
    {
        explicit Value (T&& v) : value (std::move (v)) {}
        T value;
    };

    try
    {
        hand (std::make_unique<Value> (std::move (value)));
    }
    catch (...)
    {
        // No memory for the holder: the value stays with the caller, which destroys it.
    }
}

/** Waits until everything handed over so far is destroyed. */
void waitUntilReleased() noexcept;
} // namespace PluginLateRelease
