#include "util/PluginSharedWork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace
{
/** Tasks that note how often each ran and on which threads; the first waits (up to a generous
    time-out) until another thread has run a task, so that a run only ends early when it was
    shared. */
struct SharedTasks
{
    SharedTasks (size_t count, std::chrono::milliseconds waitToUse) : runs (count), wait (waitToUse) {}

    void operator() (size_t index)
    {
        std::unique_lock guard (lock);
        ++runs[index];
        threads.insert (std::this_thread::get_id());
        changed.notify_all();
        if (index == 0)
            shared = changed.wait_for (guard, wait, [&] { return threads.size() > 1; });
    }

    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> runs;
    const std::chrono::milliseconds wait;
    std::set<std::thread::id> threads;
    bool shared = false;
};
} // namespace

TEST (PluginSharedWork, ARunDoesEveryTaskOnceWithTheThreadsItLendsOrAlone)
{
    for (const unsigned extraThreads : { 0u, 3u })
    {
        SCOPED_TRACE (extraThreads);
        PluginSharedWork work;
        // Alone, the first task waits out its time-out: nothing else runs a task.
        SharedTasks tasks (40, extraThreads > 0 ? std::chrono::seconds (20) : std::chrono::milliseconds (100));
        work.run (tasks.runs.size(), [&] (size_t index) { tasks (index); }, extraThreads);

        EXPECT_EQ (tasks.runs, std::vector<int> (tasks.runs.size(), 1));
        EXPECT_EQ (tasks.shared, extraThreads > 0);
        EXPECT_EQ (tasks.threads.size() > 1, extraThreads > 0);
    }

    PluginSharedWork work;
    work.run (0, [] (size_t) { FAIL(); }, 2);
}

TEST (PluginSharedWork, AThreadThatWaitsTakesPartInTheRunsUntilItsResultIsThere)
{
    PluginSharedWork work;
    std::atomic<bool> finished { false };
    std::atomic<bool> helped { false };

    // The helper arrives before any run and stays through two, as a reader waits for lists
    // that are read in two runs.
    std::thread waiter ([&]
    {
        work.helpUntil ([&] { return finished.load(); }, 0);
        helped = true;
    });

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        SharedTasks tasks (8, std::chrono::seconds (20));
        work.run (tasks.runs.size(), [&] (size_t index) { tasks (index); }, 0);
        EXPECT_EQ (tasks.runs, std::vector<int> (tasks.runs.size(), 1));
        EXPECT_TRUE (tasks.shared);
        EXPECT_FALSE (helped.load());
    }

    finished = true;
    work.wake();
    waiter.join();
    EXPECT_TRUE (helped.load());

    // Nothing to wait for: it returns at once.
    work.helpUntil ([] { return true; }, 2);
}
