#pragma once

#include "interfaces/LoudnessInterfaces.h"

class LoudnessInterfaceManager;

/** A component that attaches itself to a manager and receives copies of its pointers, before
    and after every change, and is told when it is attached and detached. It is not owned by
    the manager and must detach before it is destroyed. */
class LoudnessInterfaceObserver : public LoudnessInterfaces<1, 1, 1, 0>
{
public:
    /** name: the class's own name, a constant string used only in diagnostic traces. */
    explicit LoudnessInterfaceObserver (const char* observerName) noexcept : name (observerName) {}

    virtual void managerAttached (LoudnessInterfaceManager* manager) { (void) manager; }
    virtual void managerDetached (LoudnessInterfaceManager* manager) { (void) manager; }

    const char* const name;
};
