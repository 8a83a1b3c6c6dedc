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
        wake.notify_all();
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
                if (! thread.joinable())
                    thread = std::thread ([this] { run(); });
                queue.push_back (std::move (value));
                guard.unlock();
                wake.notify_one();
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
            wake.wait (guard, [this] { return stopping || ! queue.empty(); });
            // Stopping drains the queue first.
            if (queue.empty())
                return;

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
    std::condition_variable wake, released;
    std::deque<std::unique_ptr<PluginLateRelease::Held>> queue;
    bool busy = false, stopping = false;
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
