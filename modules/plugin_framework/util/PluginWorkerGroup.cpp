#include "util/PluginWorkerGroup.h"

#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace
{
    /** The kept threads. Each waits for a task of its own: a task is handed to a free thread, or
        a new thread is made for it, so no task ever waits behind another. They end when the
        last Keeper goes, after their tasks; those made while no Keeper exists end with the
        module's statics (process exit, or a plug-in module unloaded by its host), so that none
        outlives the code it runs. */
    class KeptThreads
    {
    public:
        static KeptThreads& get()
        {
            static KeptThreads instance;
            return instance;
        }

        ~KeptThreads()
        {
            std::vector<std::unique_ptr<Worker>> toEnd;
            {
                const std::lock_guard guard (shared->lock);
                shared->stopping = true;
                toEnd = std::move (workers);
                for (auto& worker : toEnd)
                    worker->wake.notify_all();
            }

            // A free thread ends at once. One still running a task (the process ends in the
            // middle of a pass) is left to the end of the process rather than waited for: its
            // record and the shared state stay with it.
            for (auto& worker : toEnd)
            {
                bool busy = false;
                {
                    const std::lock_guard guard (shared->lock);
                    busy = worker->busy;
                }
                if (busy)
                    worker.release()->thread.detach();
                else
                    worker->thread.join();
            }
        }

        void hold()
        {
            const std::lock_guard guard (shared->lock);
            ++holders;
        }

        /** The last holder's end: every kept thread ends, after its task. */
        void letGo()
        {
            {
                const std::lock_guard guard (shared->lock);
                if (--holders > 0)
                    return;
            }

            // Threads made meanwhile (the maker of prepareThreads may still be at work) end in
            // the next round.
            for (;;)
            {
                std::vector<std::unique_ptr<Worker>> toEnd;
                {
                    const std::lock_guard guard (shared->lock);
                    if (holders > 0 || workers.empty())
                        return;
                    toEnd = std::move (workers);
                    workers.clear();
                    for (auto& worker : toEnd)
                    {
                        worker->ending = true;
                        worker->wake.notify_all();
                    }
                }
                for (auto& worker : toEnd)
                    worker->thread.join();
            }
        }

        /** Runs task, then marks its thread free, then calls ended. */
        bool run (std::function<void()>& task, std::function<void()> ended = {})
        {
            std::unique_lock guard (shared->lock);
            if (shared->stopping)
                return false;

            Worker* free = nullptr;
            for (auto& worker : workers)
                if (! worker->busy)
                {
                    free = worker.get();
                    break;
                }
            if (free == nullptr && (free = addWorker()) == nullptr)
                return false;

            free->busy = true;
            free->task = std::move (task);
            free->ended = std::move (ended);
            free->wake.notify_one();
            return true;
        }

        /** Makes threads until count are kept (free or busy). */
        void keep (int count)
        {
            const std::lock_guard guard (shared->lock);
            while (! shared->stopping && (int) workers.size() < count)
                if (addWorker() == nullptr)
                    return;
        }

    private:
        struct Shared
        {
            std::mutex lock;
            bool stopping = false;   // guarded by lock
        };

        struct Worker
        {
            std::thread thread;
            std::condition_variable wake;
            std::function<void()> task;    // guarded by the shared lock
            std::function<void()> ended;   // guarded by the shared lock
            bool busy = false;             // guarded by the shared lock
            bool ending = false;           // guarded by the shared lock
        };

        /** A new free thread; null when the system has none to give. Under the shared lock. */
        Worker* addWorker()
        {
            auto worker = std::make_unique<Worker>();
            try
            {
                worker->thread = std::thread ([state = shared, w = worker.get()] { loop (*state, *w); });
            }
            catch (const std::system_error&)
            {
                return nullptr;
            }
            workers.push_back (std::move (worker));
            return workers.back().get();
        }

        static void loop (Shared& state, Worker& worker)
        {
            std::unique_lock guard (state.lock);
            for (;;)
            {
                worker.wake.wait (guard, [&] { return state.stopping || worker.ending || worker.task != nullptr; });
                if (worker.task == nullptr)
                    return;   // stopping or ending

                auto task = std::move (worker.task);
                auto ended = std::move (worker.ended);
                worker.task = nullptr;
                worker.ended = nullptr;
                guard.unlock();
                task();
                task = nullptr;   // what it holds goes before its end is told

                // Free before the end is told, so that a pass that waited for it finds this
                // thread free at once.
                guard.lock();
                worker.busy = false;
                const auto stopped = state.stopping || worker.ending;
                guard.unlock();
                if (ended)
                    ended();
                if (stopped)
                    return;
                guard.lock();
            }
        }

        const std::shared_ptr<Shared> shared = std::make_shared<Shared>();
        std::vector<std::unique_ptr<Worker>> workers;   // guarded by the shared lock
        int holders = 0;                                // guarded by the shared lock
    };
} // namespace

PluginWorkerGroup::~PluginWorkerGroup()
{
    wait();
}

bool PluginWorkerGroup::start (std::function<void()> task)
{
    {
        const std::lock_guard guard (lock);
        ++running;
    }

    if (KeptThreads::get().run (task, [this] { taskEnded(); }))
        return true;

    taskEnded();
    return false;
}

void PluginWorkerGroup::taskEnded()
{
    const std::lock_guard guard (lock);
    --running;
    ended.notify_all();
}

void PluginWorkerGroup::wait()
{
    std::unique_lock guard (lock);
    ended.wait (guard, [this] { return running == 0; });
}

void PluginWorkerGroup::prepareThreads (int count)
{
    if (count <= 0)
        return;

    // One kept thread makes the others, so that the caller waits for one thread at most.
    auto& kept = KeptThreads::get();
    std::function<void()> makeThreads = [&kept, count] { kept.keep (count); };
    kept.run (makeThreads);
}

PluginWorkerGroup::Keeper::Keeper()
{
    KeptThreads::get().hold();
}

PluginWorkerGroup::Keeper::~Keeper()
{
    KeptThreads::get().letGo();
}
