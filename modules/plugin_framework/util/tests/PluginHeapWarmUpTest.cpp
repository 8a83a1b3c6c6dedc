#include "util/PluginHeapWarmUp.h"

#include "KorvoSanitizerBuild.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#if defined(__linux__) && defined(__GLIBC__)
 #include <sys/resource.h>

namespace
{
long minorFaultsOfThisThread()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

bool waitUntil (const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (! done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return true;
}

/** Writes every page of blocks of a window's size, as software OpenGL zeroes a fresh texture;
    returns the minor page faults this thread took meanwhile. */
long faultsWritingBlocks (int count, size_t bytes)
{
    std::vector<void*> blocks;
    const auto before = minorFaultsOfThisThread();
    for (int i = 0; i < count; ++i)
    {
        auto* block = static_cast<volatile char*> (std::malloc (bytes));
        for (size_t k = 0; k < bytes; k += 4096)
            block[k] = 1;
        blocks.push_back ((void*) block);
    }
    const auto faults = minorFaultsOfThisThread() - before;
    for (auto* block : blocks)
        std::free (block);
    return faults;
}
} // namespace

TEST (PluginHeapWarmUp, TouchesOnlyOnceStartedAndTheBuffersMadeAfterFindTheirPagesMapped)
{
    constexpr size_t bytes = (size_t) 24 << 20;
    constexpr size_t windowBytes = (size_t) 1024 * 576 * 4;
    constexpr int windows = 6;
   #if KORVO_SANITIZER_BUILD
    GTEST_SKIP() << "the sanitizer's allocator takes none of the C library's heap settings";
   #endif
    ASSERT_TRUE (PluginHeapWarmUp::prepareHeap());

    PluginHeapWarmUp warmUp (bytes);
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_FALSE (warmUp.isFinished());
    EXPECT_EQ (warmUp.getTouchedBytes(), 0u);

    warmUp.start();
    ASSERT_TRUE (waitUntil ([&] { return warmUp.isFinished(); }, std::chrono::seconds (60)));
    EXPECT_EQ (warmUp.getTouchedBytes(), bytes);

    // Fresh, each page of these would fault: some 3,400 of them. The heap hands back the pages
    // the warm-up touched.
    const auto pages = (long) (windows * windowBytes / 4096);
    EXPECT_LT (faultsWritingBlocks (windows, windowBytes), pages / 10);
}

TEST (PluginHeapWarmUp, ANeverStartedWarmUpEndsWithoutTouching)
{
    // A gigabyte it must not touch: its thread waits for the start, and leaves when it is destroyed.
    PluginHeapWarmUp warmUp ((size_t) 1 << 30);
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_EQ (warmUp.getTouchedBytes(), 0u);
}
#endif
