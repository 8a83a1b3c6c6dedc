#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

class PluginWorkerGroup;

/** Work that one thread does alone unless others wait for it: a run's tasks go to whichever
    thread is free first, the one that runs them and any thread that waits for the result
    meanwhile (helpUntil), so that a thread which would only wait lends itself, and more
    threads at its request, to the work it waits for.

    A background thread reading a user's lists thus leaves the cores to a start that does not
    need them yet, and a start that must have them (a host asks for a program) gets them read
    on every core it can have. Any thread; one run at a time. */
class PluginSharedWork
{
public:
    /** Runs task for each index below count, each once (on this thread, on extraThreads
        threads of the process's worker group, and on the threads that help meanwhile);
        returns when every task has run. Tasks must not throw. */
    void run (size_t count, const std::function<void (size_t)>& task, unsigned extraThreads);

    /** Takes part in the runs under way or begun from now on, with up to extraThreads more
        threads of the worker group in each, until finished() holds. finished is checked under
        this object's lock, whenever a run ends and whenever wake is called: whatever makes it
        true calls wake. */
    void helpUntil (const std::function<bool()>& finished, unsigned extraThreads);

    /** Tells the threads in helpUntil to check finished() again. */
    void wake();

private:
    struct Job
    {
        Job (size_t countToUse, const std::function<void (size_t)>& taskToUse) : count (countToUse), task (taskToUse) {}

        const size_t count;
        const std::function<void (size_t)>& task;
        std::atomic<size_t> next { 0 };
        size_t ended = 0;   // lock
    };

    /** Runs the job's tasks not yet taken. */
    void work (Job& job);
    /** Starts up to count threads of the worker group on the job's tasks not yet taken. */
    void lendThreads (const std::shared_ptr<Job>& job, unsigned count, PluginWorkerGroup& group);

    std::mutex lock;
    std::condition_variable changed;
    std::shared_ptr<Job> job;   // lock
};
