/*
 * Checks the manager's call order with one shared Log: the recording manager and the recording
 * observers each push one string per hook, so every test compares the exact sequence across all of
 * them. Pointer sets are built from a base number so that holdsSet can tell which set an observer
 * last received. changeSet repeats an owner's will-change, store, changed steps.
 */
#include "interfaces/LoudnessInterfaceManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    // Distinct fake addresses for the eight pointers; never dereferenced.
    template <typename T>
    T* fake (uintptr_t n) { return reinterpret_cast<T*> (n * 0x100); }

    // Gives pointer k the fake address (base + k) * 0x100; base 10 puts engine at 0xA00 and
    // guiRanges at 0x1100. The bases used differ by ten, so sets never share an address.
    void setAll (LoudnessInterfaces<1, 1, 1, 0>& target, uintptr_t base)
    {
        target.engine = fake<Loudness> (base + 0);
        target.theme = fake<PluginTheme> (base + 1);
        target.processor = fake<LoudnessAudioProcessor> (base + 2);
        target.audioFile = fake<LoudnessAudioFile> (base + 3);
        target.editor = fake<LoudnessEditorServices> (base + 4);
        target.guiStandard = fake<LoudnessGuiStandard> (base + 5);
        target.guiComponents = fake<LoudnessGuiComponents> (base + 6);
        target.guiRanges = fake<LoudnessGuiRanges> (base + 7);
    }

    // All eight must match, so a copy that skips any pointer fails.
    bool holdsSet (const LoudnessInterfaces<1, 1, 1, 0>& target, uintptr_t base)
    {
        return target.engine == fake<Loudness> (base + 0) && target.theme == fake<PluginTheme> (base + 1)
            && target.processor == fake<LoudnessAudioProcessor> (base + 2) && target.audioFile == fake<LoudnessAudioFile> (base + 3)
            && target.editor == fake<LoudnessEditorServices> (base + 4) && target.guiStandard == fake<LoudnessGuiStandard> (base + 5)
            && target.guiComponents == fake<LoudnessGuiComponents> (base + 6) && target.guiRanges == fake<LoudnessGuiRanges> (base + 7);
    }

    // Shared by the manager and all observers, so the order of calls across objects shows in one
    // list.
    struct Log
    {
        std::vector<std::string> calls;
    };

    struct RecordingManager : LoudnessInterfaceManager
    {
        explicit RecordingManager (Log& logToUse) : log (logToUse) {}
        void observerAttached (LoudnessInterfaceObserver* o) override { log.calls.push_back (std::string ("manager.observerAttached:") + o->name); }
        void observerDetached (LoudnessInterfaceObserver* o) override { log.calls.push_back (std::string ("manager.observerDetached:") + o->name); }
        Log& log;
    };

    struct RecordingObserver : LoudnessInterfaceObserver
    {
        RecordingObserver (const char* observerName, Log& logToUse) : LoudnessInterfaceObserver (observerName), log (logToUse) {}

        void interfacesWillChange() override
        {
            log.calls.push_back (std::string (name) + ".willChange");
            // Records the engine pointer at will-change: null at a first attach, the previous base
            // during a broadcast, which proves the copy comes after this hook.
            setAtWillChange = engine;
        }

        void interfacesChanged() override { log.calls.push_back (std::string (name) + ".changed"); }
        void managerAttached (LoudnessInterfaceManager*) override { log.calls.push_back (std::string (name) + ".managerAttached"); }
        void managerDetached (LoudnessInterfaceManager*) override { log.calls.push_back (std::string (name) + ".managerDetached"); }

        Log& log;
        Loudness* setAtWillChange = nullptr;
    };

    /** Changes the manager's set the way an owner does. */
    void changeSet (LoudnessInterfaceManager& manager, uintptr_t base)
    {
        // Same order as an owner: the manager's own will-change hook, then the store, then the
        // broadcast.
        manager.interfacesWillChange();
        setAll (manager, base);
        manager.interfacesChanged();
    }
} // namespace

TEST (LoudnessInterfaceManager, AttachCopiesThePointersThenTellsObserverAndManager)
{
    Log log;
    RecordingManager manager (log);
    // Set before attaching so the attach has a non-null set to copy.
    setAll (manager, 10);

    RecordingObserver observer ("A", log);
    manager.attachObserver (&observer);

    const std::vector<std::string> expected { "A.willChange", "A.changed", "A.managerAttached", "manager.observerAttached:A" };
    EXPECT_EQ (log.calls, expected);
    EXPECT_TRUE (holdsSet (observer, 10));
    EXPECT_EQ (observer.setAtWillChange, nullptr);   // the copy came after will-change
}

TEST (LoudnessInterfaceManager, BroadcastReachesObserversInAttachOrderWithOldThenNewSet)
{
    Log log;
    RecordingManager manager (log);
    setAll (manager, 10);
    RecordingObserver first ("A", log), second ("B", log);
    manager.attachObserver (&first);
    manager.attachObserver (&second);
    // Cleared so only the broadcast's calls are compared.
    log.calls.clear();

    changeSet (manager, 20);

    const std::vector<std::string> expected { "A.willChange", "A.changed", "B.willChange", "B.changed" };
    EXPECT_EQ (log.calls, expected);
    EXPECT_TRUE (holdsSet (first, 20));
    EXPECT_TRUE (holdsSet (second, 20));
    // Each observer still saw base 10 at will-change, so the hooks run per observer, before its
    // copy.
    EXPECT_EQ (first.setAtWillChange, fake<Loudness> (10));
    EXPECT_EQ (second.setAtWillChange, fake<Loudness> (10));
}

TEST (LoudnessInterfaceManager, DetachTellsManagerFirstAndStopsBroadcasts)
{
    Log log;
    RecordingManager manager (log);
    setAll (manager, 10);
    RecordingObserver first ("A", log), second ("B", log);
    manager.attachObserver (&first);
    manager.attachObserver (&second);
    log.calls.clear();

    manager.detachObserver (&first);
    changeSet (manager, 20);

    // The manager's hook comes before the observer's, and A gets no broadcast after detaching.
    const std::vector<std::string> expected { "manager.observerDetached:A", "A.managerDetached", "B.willChange", "B.changed" };
    EXPECT_EQ (log.calls, expected);
    EXPECT_TRUE (holdsSet (first, 10));   // keeps its last set
    EXPECT_TRUE (holdsSet (second, 20));
}

TEST (LoudnessInterfaceManager, DuplicateAttachNotifiesTwiceAndOneDetachRemovesBoth)
{
    Log log;
    RecordingManager manager (log);
    RecordingObserver observer ("A", log);
    manager.attachObserver (&observer);
    manager.attachObserver (&observer);
    log.calls.clear();

    changeSet (manager, 30);
    // Two entries give two full notifications for the same observer.
    EXPECT_EQ (log.calls, (std::vector<std::string> { "A.willChange", "A.changed", "A.willChange", "A.changed" }));

    manager.detachObserver (&observer);
    log.calls.clear();
    changeSet (manager, 40);
    EXPECT_TRUE (log.calls.empty());
    // Detach copies nothing, so the observer keeps the set from base 30.
    EXPECT_TRUE (holdsSet (observer, 30));
}

TEST (LoudnessInterfaceManager, DetachingAStrangerOnlyCallsTheHooks)
{
    Log log;
    RecordingManager manager (log);
    RecordingObserver attached ("A", log), stranger ("S", log);
    manager.attachObserver (&attached);
    log.calls.clear();

    // Detaching an observer that was never attached still calls both hooks; the erase finds
    // nothing, and A keeps receiving broadcasts.
    manager.detachObserver (&stranger);
    changeSet (manager, 50);

    const std::vector<std::string> expected { "manager.observerDetached:S", "S.managerDetached", "A.willChange", "A.changed" };
    EXPECT_EQ (log.calls, expected);
}

TEST (LoudnessInterfaceManager, ObserversMayAttachChildrenFromManagerAttached)
{
    Log log;
    RecordingManager manager (log);

    struct Parent : RecordingObserver
    {
        Parent (Log& l) : RecordingObserver ("P", l), child ("C", l) {}
        // Attaching from managerAttached is allowed because attachObserver calls it after
        // releasing the exclusive lock.
        void managerAttached (LoudnessInterfaceManager* m) override { RecordingObserver::managerAttached (m); m->attachObserver (&child); }
        // The child leaves first, while the parent is still in the list, and both hooks run
        // outside the lock.
        void managerDetached (LoudnessInterfaceManager* m) override { m->detachObserver (&child); RecordingObserver::managerDetached (m); }
        RecordingObserver child;
    } parent (log);

    manager.attachObserver (&parent);
    changeSet (manager, 60);
    // The child was appended after the parent and receives broadcasts like any observer.
    EXPECT_TRUE (holdsSet (parent.child, 60));

    manager.detachObserver (&parent);
    log.calls.clear();
    changeSet (manager, 70);
    // An empty log shows that both parent and child left the list.
    EXPECT_TRUE (log.calls.empty());
}
