#include "util/PluginSharedWork.h"

#include "util/PluginWorkerGroup.h"

void PluginSharedWork::work (Job& running)
{
    for (auto index = running.next.fetch_add (1); index < running.count; index = running.next.fetch_add (1))
    {
        running.task (index);
        const std::lock_guard guard (lock);
        if (++running.ended == running.count)
            changed.notify_all();
    }
}

void PluginSharedWork::lendThreads (const std::shared_ptr<Job>& running, unsigned count, PluginWorkerGroup& group)
{
    // No more threads than tasks left for them: this thread takes one too.
    const auto taken = running->next.load();
    const auto left = taken < running->count ? running->count - taken : 0;
    for (size_t k = 0; k < count && k + 1 < left; ++k)
        if (! group.start ([this, running] { work (*running); }))
            break;
}

void PluginSharedWork::run (size_t count, const std::function<void (size_t)>& task, unsigned extraThreads)
{
    if (count == 0)
        return;

    auto running = std::make_shared<Job> (count, task);
    {
        const std::lock_guard guard (lock);
        job = running;
    }
    changed.notify_all();

    // The group's threads end their work before it goes; a helper's own group, before it
    // leaves helpUntil. Either may still be looking for a task when the last one ends, and
    // holds the job itself for that.
    PluginWorkerGroup group;
    lendThreads (running, extraThreads, group);
    work (*running);
    {
        std::unique_lock guard (lock);
        changed.wait (guard, [&] { return running->ended == running->count; });
        job.reset();
    }
    changed.notify_all();
    group.wait();
}

void PluginSharedWork::helpUntil (const std::function<bool()>& finished, unsigned extraThreads)
{
    PluginWorkerGroup group;
    std::unique_lock guard (lock);
    std::shared_ptr<Job> joined;
    while (! finished())
    {
        if (job != nullptr && job != joined && job->next.load() < job->count)
        {
            joined = job;
            guard.unlock();
            lendThreads (joined, extraThreads, group);
            work (*joined);
            guard.lock();
            continue;
        }
        changed.wait (guard);
    }
    guard.unlock();
    group.wait();
}

void PluginSharedWork::wake()
{
    // Under the lock: a helper between its check and its wait still hears of it.
    const std::lock_guard guard (lock);
    changed.notify_all();
}
