#include "util/PluginHeapWarmUp.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#if defined(__linux__)
 #include <sys/mman.h>
 #include <unistd.h>
 #ifndef MADV_POPULATE_WRITE
  #define MADV_POPULATE_WRITE 23
 #endif
#endif

#if defined(__linux__) && defined(__GLIBC__)
 #include <malloc.h>
 #define KORVO_HEAP_WARM_UP 1
#else
 #define KORVO_HEAP_WARM_UP 0
#endif

namespace
{
// Blocks well under the mapping threshold set below, so that each comes from the heap.
constexpr size_t BLOCK_BYTES = (size_t) 4 << 20;
}

bool PluginHeapWarmUp::prepareHeap()
{
#if KORVO_HEAP_WARM_UP
    static const bool prepared = []
    {
        // The largest threshold the library takes (32 MB on 64-bit systems); freed memory at the
        // heap's top is kept up to twice the warm-up's bytes.
        const auto arena = mallopt (M_ARENA_MAX, 1) == 1;
        const auto mapped = mallopt (M_MMAP_THRESHOLD, 32 << 20) == 1;
        const auto trimmed = mallopt (M_TRIM_THRESHOLD, (int) (2 * START_BYTES)) == 1;
        return arena && mapped && trimmed;
    }();
    return prepared;
#else
    return false;
#endif
}

bool PluginHeapWarmUp::mapPages (void* block, size_t bytes) noexcept
{
#if defined(__linux__)
    const auto pageSize = sysconf (_SC_PAGESIZE);
    const auto page = pageSize > 0 ? (uintptr_t) pageSize : (uintptr_t) 4096;
    const auto first = ((uintptr_t) block + page - 1) / page * page;
    const auto end = ((uintptr_t) block + bytes) / page * page;
    return end > first && madvise (reinterpret_cast<void*> (first), end - first, MADV_POPULATE_WRITE) == 0;
#else
    (void) block;
    (void) bytes;
    return false;
#endif
}

PluginHeapWarmUp::PluginHeapWarmUp (size_t bytes)
{
    if (! prepareHeap())
    {
        finished.store (true);
        return;
    }
    thread = std::thread ([this, bytes] { run (bytes); });
}

PluginHeapWarmUp::~PluginHeapWarmUp()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping.store (true);
    }
    started.notify_all();
    if (thread.joinable())
        thread.join();
}

void PluginHeapWarmUp::start()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        startDue = true;
    }
    started.notify_all();
}

void PluginHeapWarmUp::run (size_t bytes)
{
    {
        std::unique_lock<std::mutex> guard (lock);
        started.wait (guard, [this] { return startDue || stopping.load(); });
    }
#if KORVO_HEAP_WARM_UP
    const auto pageSize = sysconf (_SC_PAGESIZE);
    const auto page = pageSize > 0 ? (size_t) pageSize : (size_t) 4096;
    std::vector<char*> blocks;
    blocks.reserve (bytes / BLOCK_BYTES + 1);
    for (size_t done = 0; done < bytes && ! stopping.load(); done += BLOCK_BYTES)
    {
        auto* block = static_cast<char*> (std::malloc (BLOCK_BYTES));
        if (block == nullptr)
            break;
        // The kernel maps the block's whole pages in one call where it can (Linux 5.14 on), one
        // fault per page otherwise: one write per page, volatile so that none is left out.
        if (! mapPages (block, BLOCK_BYTES))
        {
            auto* pages = static_cast<volatile char*> (block);
            for (size_t i = 0; i < BLOCK_BYTES; i += page)
                pages[i] = 0;
        }
        blocks.push_back (block);
        touched.fetch_add (BLOCK_BYTES);
    }
    for (auto* block : blocks)
        std::free (block);
#else
    (void) bytes;
#endif
    finished.store (true);
}
