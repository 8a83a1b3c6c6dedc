#include "util/PluginWorkerGroup.h"

#include "KorvoThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace
{
/** Starts count tasks that each wait until all of them run at once (or a time-out passes), and
    returns the threads they ran on; arrivedTogether says whether they all met. */
std::set<std::thread::id> runTasksThatMeet (int count, bool& arrivedTogether)
{
    std::mutex lock;
    std::condition_variable arrived;
    int present = 0;
    int timedOut = 0;
    std::set<std::thread::id> threads;

    {
        PluginWorkerGroup group;
        for (int i = 0; i < count; ++i)
            EXPECT_TRUE (group.start ([&]
            {
                std::unique_lock guard (lock);
                threads.insert (std::this_thread::get_id());
                ++present;
                arrived.notify_all();
                if (! arrived.wait_for (guard, std::chrono::seconds (10), [&] { return present == count; }))
                    ++timedOut;
            }));
        // The group's end waits for its tasks.
    }

    const std::lock_guard guard (lock);
    EXPECT_EQ (present, count);
    arrivedTogether = timedOut == 0;
    return threads;
}
} // namespace

TEST (PluginWorkerGroup, EveryTaskRunsAtOnceOnAThreadOfItsOwnAndThreadsAreKeptForTheNext)
{
    // More tasks than cores: none may wait behind another, or tasks that wait for each other
    // would never meet.
    const auto count = (int) std::thread::hardware_concurrency() + 3;
    bool together = false;
    const auto first = runTasksThatMeet (count, together);
    EXPECT_TRUE (together) << "a task waited for another's thread";
    EXPECT_EQ ((int) first.size(), count);
    EXPECT_EQ (first.count (std::this_thread::get_id()), 0u);

    // A second pass finds the threads of the first free and makes none.
    const auto second = runTasksThatMeet (count, together);
    EXPECT_TRUE (together);
    EXPECT_EQ (second, first);
}

TEST (PluginWorkerGroup, WaitReturnsOnlyWhenEveryTaskHasEndedAndWhatItHeldIsGone)
{
    PluginWorkerGroup group;
    std::atomic<int> ended { 0 };
    auto held = std::make_shared<int> (0);
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE (group.start ([&ended, held, i]
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (5 * i));
            ended.fetch_add (1);
        }));
    std::weak_ptr<int> watch = held;
    held.reset();

    group.wait();
    EXPECT_EQ (ended.load(), 6);
    EXPECT_TRUE (watch.expired()) << "a task's captures outlived the wait";

    // A group with nothing started does not wait.
    PluginWorkerGroup idle;
    idle.wait();
}

TEST (PluginWorkerGroup, ThreadsPreparedWhileTasksStartLoseNoTask)
{
    // Threads made beforehand run tasks; preparing fewer than the tasks only makes more.
    PluginWorkerGroup::prepareThreads (2);
    bool together = false;
    EXPECT_EQ (runTasksThatMeet (4, together).size(), 4u);
    EXPECT_TRUE (together);
    PluginWorkerGroup::prepareThreads (0);
}

// A host may keep a plug-in's code loaded through its own teardown: the threads end when the
// last keeper (a processor) goes, a task still under way first, while another keeper keeps them.
TEST (PluginWorkerGroup, TheLastKeeperToGoEndsTheThreadsAfterTheirTasks)
{
    std::mutex lock;
    std::set<long> ran;
    const auto record = [&]
    {
        const std::lock_guard guard (lock);
        ran.insert (korvoCurrentThreadId());
    };
    std::atomic<bool> lastTaskEnded { false };

    PluginWorkerGroup group;
    {
        auto first = std::make_unique<PluginWorkerGroup::Keeper>();
        const PluginWorkerGroup::Keeper second;
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE (group.start (record));
        group.wait();
        ASSERT_GE (ran.size(), 1u);

        first.reset();
        const auto stillThere = korvoThreadIds();
        for (const auto id : ran)
            EXPECT_EQ (stillThere.count (id), 1u) << "a keeper is left, yet thread " << id << " ended";

        ASSERT_TRUE (group.start ([&]
        {
            record();
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
            lastTaskEnded = true;
        }));
    }

    EXPECT_TRUE (lastTaskEnded.load()) << "the last keeper went before the task under way ended";
    const auto now = korvoThreadIds();
    for (const auto id : ran)
        EXPECT_EQ (now.count (id), 0u) << "thread " << id << " outlived the last keeper";
}
