/*
 * Broadcast, attach and detach of the manager over a vector of observer pointers guarded by a
 * shared mutex. A broadcast holds the lock shared for the whole pass. Attach and detach hold it
 * exclusively only around the vector change and call every hook outside it.
 */
#include "interfaces/LoudnessInterfaceManager.h"

#include <algorithm>
#include <cstdarg>
#include <mutex>

namespace
{
    // Diagnostic trace sink: a place for a debugger breakpoint; it writes nowhere.
    void interfaceTrace (const char* format, ...)
    {
        va_list arguments;
        // The arguments are opened and closed unread, so nothing is formatted or written.
        va_start (arguments, format);
        va_end (arguments);
    }
} // namespace

void LoudnessInterfaceManager::interfacesChanged()
{
    const std::shared_lock<std::shared_mutex> readLock (observersLock);

    for (auto* observer : observers)
    {
        observer->interfacesWillChange();
        observer->copyInterfacesFrom (*this);
        observer->interfacesChanged();
    }
}

void LoudnessInterfaceManager::attachObserver (LoudnessInterfaceObserver* observer)
{
    interfaceTrace ("LoudnessInterfaceManager::attachObserver: %s\n", observer->name);

    // The observer gets the current set before it enters the list, so no broadcast reaches it with
    // null pointers.
    observer->interfacesWillChange();
    observer->copyInterfacesFrom (*this);
    observer->interfacesChanged();

    {
        const std::unique_lock<std::shared_mutex> writeLock (observersLock);
        observers.push_back (observer);
    }

    observer->managerAttached (this);
    observerAttached (observer);
}

void LoudnessInterfaceManager::detachObserver (LoudnessInterfaceObserver* observer)
{
    interfaceTrace ("LoudnessInterfaceManager::detachObserver: %s\n", observer->name);

    observerDetached (observer);
    observer->managerDetached (this);

    const std::unique_lock<std::shared_mutex> writeLock (observersLock);
    // Erase-remove drops every entry, so one call removes a duplicate; an unknown observer leaves
    // the list unchanged.
    observers.erase (std::remove (observers.begin(), observers.end(), observer), observers.end());
}
