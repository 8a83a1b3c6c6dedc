#include "util/PluginLateRelease.h"

#include "KorvoTestTime.h"
#include "KorvoThreads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace
{
/** Records where and in which order values are destroyed. */
struct Destructions
{
    std::mutex lock;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::vector<long> kernelThreads;
};

/** A value that notes its destruction, after waiting for a gate when it has one. */
struct Noted
{
    Noted (Destructions& d, int n, std::shared_future<void> g = {}) : destructions (&d), number (n), gate (std::move (g)) {}
    Noted (Noted&& other) noexcept
        : destructions (std::exchange (other.destructions, nullptr)), number (other.number), gate (std::move (other.gate))
    {
    }
    Noted& operator= (Noted&&) = delete;

    ~Noted()
    {
        if (destructions == nullptr)
            return;   // moved from
        // Bounded: a giver that destroyed the value itself fails the test rather than hang it.
        if (gate.valid())
            gate.wait_for (std::chrono::seconds (10));
        const std::lock_guard guard (destructions->lock);
        destructions->order.push_back (number);
        destructions->threads.push_back (std::this_thread::get_id());
        destructions->kernelThreads.push_back (korvoCurrentThreadId());
    }

    Destructions* destructions;
    int number;
    std::shared_future<void> gate;
};
} // namespace

// The giver hands a value over and goes on: the value is destroyed on another thread, in the
// order handed over, and waitUntilReleased returns once all are gone.
TEST (PluginLateRelease, ValuesAreDestroyedElsewhereInOrderWithoutTheGiverWaiting)
{
    Destructions destructions;
    std::promise<void> open;

    // The first value's destruction waits for the gate: had the giver destroyed it, the call
    // would not return.
    PluginLateRelease::release (Noted (destructions, 1, open.get_future().share()));
    for (int n = 2; n <= 4; ++n)
        PluginLateRelease::release (Noted (destructions, n));

    {
        const std::lock_guard guard (destructions.lock);
        EXPECT_TRUE (destructions.order.empty());
    }
    open.set_value();
    PluginLateRelease::waitUntilReleased();

    const std::lock_guard guard (destructions.lock);
    EXPECT_EQ (destructions.order, (std::vector<int> { 1, 2, 3, 4 }));
    for (const auto& thread : destructions.threads)
        EXPECT_NE (thread, std::this_thread::get_id());
}

// Nothing is left waiting once everything handed over is destroyed (a host may keep the code
// loaded through its own teardown), and a later hand-over finds a thread again.
TEST (PluginLateRelease, TheThreadEndsOnceEverythingIsDestroyedAndAnotherComesForMore)
{
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (testing::Message() << "round " << round);
        Destructions destructions;
        PluginLateRelease::release (Noted (destructions, 1));
        PluginLateRelease::release (Noted (destructions, 2));
        PluginLateRelease::waitUntilReleased();

        const std::lock_guard guard (destructions.lock);
        ASSERT_EQ (destructions.order, (std::vector<int> { 1, 2 }));
        const auto releasing = destructions.kernelThreads.front();
        EXPECT_NE (releasing, korvoCurrentThreadId());
        EXPECT_TRUE (korvoWaitFor ([releasing] { return korvoThreadIds().count (releasing) == 0; }, 5000,
                                   KorvoWaitMessages::held))
            << "the release thread waits on with nothing to release";
    }
}
