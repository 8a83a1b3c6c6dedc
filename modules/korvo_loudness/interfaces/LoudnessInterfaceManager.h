#pragma once

#include "interfaces/LoudnessInterfaceObserver.h"

#include <shared_mutex>
#include <vector>

/** Owns the authoritative set of the eight pointers and hands copies to attached observers.

    The owner changes the set in three steps: interfacesWillChange, store the pointers,
    interfacesChanged, which passes them on to every attached observer (will-change, copy,
    changed) under the shared lock; those observer hooks must not attach or detach on the same
    manager. Attach and detach take the lock exclusively and call every hook outside it.
    Observers are not owned, duplicates are allowed, and destroying the manager tells nobody. */
class LoudnessInterfaceManager : public LoudnessInterfaces<1, 1, 1, 0>
{
public:
    LoudnessInterfaceManager() = default;
    ~LoudnessInterfaceManager() override = default;

    LoudnessInterfaceManager (const LoudnessInterfaceManager&) = delete;
    LoudnessInterfaceManager& operator= (const LoudnessInterfaceManager&) = delete;

    /** The broadcast of the current pointers to every attached observer, in attach order. */
    void interfacesChanged() override;

    virtual void observerAttached (LoudnessInterfaceObserver* observer) { (void) observer; }
    virtual void observerDetached (LoudnessInterfaceObserver* observer) { (void) observer; }

    /** Gives the observer the current pointers (will-change, copy, changed), appends it to the
        list, then calls its managerAttached and this manager's observerAttached. */
    void attachObserver (LoudnessInterfaceObserver* observer);

    /** Calls this manager's observerDetached and the observer's managerDetached, then removes
        every entry of the observer. Its pointers keep their last values. */
    void detachObserver (LoudnessInterfaceObserver* observer);

private:
    std::shared_mutex observersLock;
    std::vector<LoudnessInterfaceObserver*> observers;
};
