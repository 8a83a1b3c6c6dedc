#include "util/PluginLateRelease.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace
{
class ReleaseThread
{
public:
    ~ReleaseThread()
    {
        {
            const std::lock_guard guard (lock);
            stopping = true;
        }
        // A thread at work ends once it has destroyed what is left.
        if (thread.joinable())
            thread.join();
    }

    void hand (std::unique_ptr<PluginLateRelease::Held> value) noexcept
    {
        try
        {
            std::unique_lock guard (lock);
            if (! stopping)
            {
                if (! running)
                {
                    // The last thread has ended (or is about to): it is joined before its
                    // successor starts.
                    if (thread.joinable())
                        thread.join();
                    thread = std::thread ([this] { run(); });
                    running = true;
                }
                queue.push_back (std::move (value));
                return;
            }
        }
        catch (...)
        {
            // No thread (or no room in the queue) to be had: destroyed below.
        }
        value.reset();
    }

    void waitUntilReleased() noexcept
    {
        std::unique_lock guard (lock);
        released.wait (guard, [this] { return queue.empty() && ! busy; });
    }

private:
    void run()
    {
        std::unique_lock guard (lock);
        for (;;)
        {
            // The thread ends once everything handed over is destroyed, rather than wait for more:
            // a host that keeps the plug-in's code loaded after its instances are gone (and
            // their values handed over) runs no thread of it through its own teardown.
            if (queue.empty())
            {
                running = false;
                return;
            }

            auto next = std::move (queue.front());
            queue.pop_front();
            busy = true;
            guard.unlock();
            next.reset();
            guard.lock();
            busy = false;
            if (queue.empty())
                released.notify_all();
        }
    }

    std::mutex lock;
    std::condition_variable released;
    std::deque<std::unique_ptr<PluginLateRelease::Held>> queue;
    bool busy = false, stopping = false;
    bool running = false;   // a thread is at work on the queue, or about to start
    std::thread thread;
};

ReleaseThread& releaseThread()
{
    // Made at the first hand-over, so that it goes before the statics made earlier (the
    // toolkit's leak counters among them), and is joined before they are checked.
    static ReleaseThread instance;
    return instance;
}
} // namespace

void PluginLateRelease::hand (std::unique_ptr<Held> value) noexcept
{
    if (value != nullptr)
        releaseThread().hand (std::move (value));
}

void PluginLateRelease::waitUntilReleased() noexcept
{
    releaseThread().waitUntilReleased();
}
