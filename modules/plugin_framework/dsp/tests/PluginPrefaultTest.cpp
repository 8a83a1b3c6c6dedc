#include "dsp/PluginPrefault.h"

#include "AllocationCounter.h"
#include "KorvoSanitizerBuild.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace
{
    constexpr size_t PAGE = 4096;

    long faultsOfThisThread()
    {
        rusage usage {};
        getrusage (RUSAGE_THREAD, &usage);
        return usage.ru_minflt;
    }

    /** Writes one byte in every page of the range, as a real-time thread using the memory would,
        and returns the page faults that took. */
    long faultsWritingEveryPage (void* data, size_t bytes)
    {
        auto* bytesOf = static_cast<volatile unsigned char*> (data);
        const auto before = faultsOfThisThread();
        for (size_t offset = 0; offset < bytes; offset += PAGE / 2)
            bytesOf[offset] = (unsigned char) (bytesOf[offset] + 1);
        bytesOf[bytes - 1] = (unsigned char) (bytesOf[bytes - 1] + 1);
        return faultsOfThisThread() - before;
    }

    // Sizes around the points where the kernel is asked to back the pages, odd ones included.
    const size_t sizes[] = { 1, 5000, (64 << 10) - 1, 64 << 10, (300 << 10) + 13, (1 << 20) - 1, (3 << 20) + 777 };
} // namespace

TEST (PluginPrefault, AllocatedBlocksAreZeroedAlignedAndBackedWhateverTheirSize)
{
   #if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer faults in shadow memory of its own";
   #endif

    for (const auto bytes : sizes)
        for (const size_t alignment : { (size_t) 16, (size_t) 64, (size_t) 4096 })
        {
            const auto label = std::to_string (bytes) + " bytes on " + std::to_string (alignment);
            const auto block = pluginAllocatePrefaulted (bytes, alignment);
            ASSERT_NE (block.start, nullptr) << label;
            EXPECT_EQ (reinterpret_cast<uintptr_t> (block.start) % alignment, 0u) << label;

            const auto* start = static_cast<const unsigned char*> (block.start);
            size_t nonZero = 0;
            for (size_t i = 0; i < bytes; ++i)
                nonZero += start[i] != 0 ? 1 : 0;
            EXPECT_EQ (nonZero, 0u) << label;

            EXPECT_EQ (faultsWritingEveryPage (block.start, bytes), 0) << label;
            pluginFreePrefaulted (block);
        }
}

TEST (PluginPrefault, PrefaultingKeepsWhatTheMemoryHoldsAndBacksEveryPage)
{
   #if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer faults in shadow memory of its own";
   #endif

    for (const auto bytes : sizes)
    {
        const auto label = std::to_string (bytes) + " bytes";
        // Off a page boundary, with some pages written before and most never touched.
        auto* raw = static_cast<unsigned char*> (std::malloc (bytes + 64));
        ASSERT_NE (raw, nullptr);
        auto* data = raw + 13;
        for (size_t i = 0; i < bytes; i += 7 * PAGE + 1)
            data[i] = (unsigned char) (1 + i % 251);
        data[bytes - 1] = 0xA5;

        pluginPrefault (data, bytes);

        bool kept = data[bytes - 1] == 0xA5;
        for (size_t i = 0; i < bytes; i += 7 * PAGE + 1)
            kept = kept && (i == bytes - 1 || data[i] == (unsigned char) (1 + i % 251));
        EXPECT_TRUE (kept) << label;
        EXPECT_EQ (faultsWritingEveryPage (data, bytes), 0) << label;
        std::free (raw);
    }
}

TEST (PluginPrefault, AudioThreadMemoryTakesNoFaultOnceAChildProcessHasStarted)
{
   #if KORVO_SANITIZER_BUILD
    GTEST_SKIP() << "the sanitizer writes shadow memory of its own, which the child shares";
   #endif

    // A fork leaves the parent's pages shared with the child, copy on write: the first write to
    // each afterwards faults. Memory for the audio thread is kept out of the child, which sees
    // zeros there, while the parent keeps what it holds and writes it without a fault.
    std::vector<std::pair<unsigned char*, size_t>> blocks;
    for (const auto bytes : sizes)
    {
        auto* memory = static_cast<unsigned char*> (pluginAllocateForAudioThread (bytes));
        ASSERT_NE (memory, nullptr) << bytes << " bytes";
        EXPECT_EQ (reinterpret_cast<uintptr_t> (memory) % PAGE, 0u) << bytes << " bytes";
        EXPECT_EQ (std::count (memory, memory + bytes, 0), (std::ptrdiff_t) bytes) << bytes << " bytes";
        std::fill (memory, memory + bytes, 0x5A);
        blocks.emplace_back (memory, bytes);
    }
    std::vector<float, PluginAudioThreadAllocator<float>> vector ((size_t) 300 << 10, 0.25f);

    // The baseline: ordinary memory of the same process, written before the fork.
    std::vector<unsigned char> ordinary ((size_t) 1 << 20, 0x5A);

    const auto child = fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        bool zeros = vector[0] == 0.0f && vector.back() == 0.0f;
        for (const auto& [memory, bytes] : blocks)
            zeros = zeros && memory[0] == 0 && memory[bytes - 1] == 0;
        _exit (zeros ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ (waitpid (child, &status, 0), child);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "the child saw the parent's audio memory";

    for (const auto& [memory, bytes] : blocks)
    {
        EXPECT_EQ (std::count (memory, memory + bytes, 0x5A), (std::ptrdiff_t) bytes) << bytes << " bytes";
        EXPECT_EQ (faultsWritingEveryPage (memory, bytes), 0) << bytes << " bytes";
        pluginFreeForAudioThread (memory, bytes);
    }
    EXPECT_EQ (vector[1000], 0.25f);
    EXPECT_EQ (faultsWritingEveryPage (vector.data(), vector.size() * sizeof (float)), 0);
    EXPECT_GE (faultsWritingEveryPage (ordinary.data(), ordinary.size()), 128) << "the fork shared no pages: nothing is shown";
}

TEST (PluginPrefault, AudioThreadMemoryCountsAsAnAllocationOfItsThread)
{
    // It is mapped without operator new; the tests that hold the audio thread to no allocation
    // must see it all the same (a queue grown in a block step, say).
    ScopedAllocationCounter counter;
    std::vector<float, PluginAudioThreadAllocator<float>> vector (1000, 0.5f);
    vector.resize (100000);
    EXPECT_EQ (counter.getCount(), 2);
    vector.resize (10);
    EXPECT_EQ (counter.getCount(), 2);
}
