#pragma once

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

/** A state variable of an enumeration type with listeners that hear every change.

    setState may be called from any thread: the mutex serialises changes, and listeners run on
    the caller's thread while it is held, so a listener must not change the state of the
    machine that notifies it. The state itself is atomic: getState never takes the lock. */
template <typename E>
class StateMachine
{
public:
    class StateMachineListener
    {
    public:
        virtual ~StateMachineListener() = default;
        virtual void stateChanged (E oldState, E newState) { (void) oldState; (void) newState; }
    };

    StateMachine() = default;
    StateMachine (const StateMachine&) = delete;
    StateMachine& operator= (const StateMachine&) = delete;

    /** Stores the state and tells every listener, in order of addition, when it differs. */
    void setState (E newState)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto oldState = state.load();

        if (oldState == newState)
            return;

        state.store (newState);

        for (auto* listener : listeners)
            listener->stateChanged (oldState, newState);
    }

    void resetState() { setState (static_cast<E> (0)); }

    E getState() const noexcept { return state.load(); }

    void addListener (StateMachineListener* listener)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        listeners.push_back (listener);
    }

    /** Removes every occurrence of the listener. Must not be called from one of its callbacks. */
    void removeListener (StateMachineListener* listener)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
    }

private:
    std::mutex mutex;
    std::atomic<E> state { static_cast<E> (0) };
    std::vector<StateMachineListener*> listeners;
};
