#include "dsp/PluginPrefault.h"

#include "KorvoSanitizerBuild.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <string>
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

TEST (PluginPrefault, ReservedCapacityIsBackedBeforeTheElementsAreWritten)
{
   #if KORVO_SANITIZER_BUILD
    GTEST_SKIP() << "the sanitizer writes shadow memory of its own as the vector's elements are added";
   #endif

    // Only what is wholly in large ranges is promised: a fresh vector of 2 MB has no page
    // backed until it is written, and its pages are all backed once reserved this way.
    std::vector<float> v;
    pluginReservePopulated (v, (size_t) 1 << 19);
    EXPECT_TRUE (v.empty());
    ASSERT_GE (v.capacity(), (size_t) 1 << 19);

    const auto before = faultsOfThisThread();
    v.assign ((size_t) 1 << 19, 0.5f);
    // The first and last pages may be shared with other memory and are not asked for.
    EXPECT_LE (faultsOfThisThread() - before, 2);
}
