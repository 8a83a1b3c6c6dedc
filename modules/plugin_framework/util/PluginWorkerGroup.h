#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

/** Tasks run on threads that the process keeps for whole-file work (a file read in pieces, the
    offline spectrum pass), and a wait for all of them.

    Every task starts at once on a thread of its own, as on a thread made for it: a thread that
    finished its task waits for the next one instead of ending, and a new thread is made only when
    none is free. A fresh thread costs milliseconds (its stack is mapped and touched, and every
    other thread of the process is told of the change), so a pass that would make a dozen costs
    a fresh process a noticeable share of the time to its first result; the threads kept cost
    nothing while they wait. While a Keeper exists (each processor holds one) they are kept, and
    the last Keeper to go ends them: a host that keeps the plug-in's code loaded once its
    instances are gone runs none of them through its own teardown. Threads made while no Keeper
    exists are kept until the module is unloaded or the process exits.

    Since each task has a thread of its own, tasks of a group may wait for one another. Any
    thread. */
class PluginWorkerGroup
{
public:
    PluginWorkerGroup() = default;
    /** Waits for the tasks still running. */
    ~PluginWorkerGroup();

    /** Starts task on a kept thread, or on a new one when none is free. False when no thread
        could be had: the task does not run, and the caller does its work itself. */
    bool start (std::function<void()> task);

    /** Returns when every task started so far has ended. */
    void wait();

    /** Makes up to count threads wait for tasks now, from a thread of their own, so that a first
        pass later finds them ready; returns at once. */
    static void prepareThreads (int count);

    /** Keeps the threads for later tasks while it exists. The last one to go ends them and
        returns once they have ended, those running a task after it: an owner lets go only once
        the tasks it started are over. Not on a kept thread. */
    class Keeper
    {
    public:
        Keeper();
        ~Keeper();

        Keeper (const Keeper&) = delete;
        Keeper& operator= (const Keeper&) = delete;
    };

    PluginWorkerGroup (const PluginWorkerGroup&) = delete;
    PluginWorkerGroup& operator= (const PluginWorkerGroup&) = delete;

private:
    void taskEnded();

    std::mutex lock;
    std::condition_variable ended;
    size_t running = 0;   // guarded by lock
};
