#include "dsp/PluginPrefault.h"

#include "util/PluginHeapWarmUp.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__)
 #include <sys/mman.h>
#endif

namespace
{
    // The smallest page size of the platforms we build for; larger pages are touched more than once.
    constexpr size_t PAGE_BYTES = 4096;
    // Ranges from this size on are populated by the kernel before they are touched: one fault
    // per page costs about twice as much (on a virtual machine). Smaller ones are mostly heap
    // memory used before, already backed, where the call would cost more than it saves.
    constexpr size_t POPULATED_THRESHOLD = (size_t) 64 << 10;
    // Blocks from this size on have a mapping of their own, populated as it is made. Smaller
    // ones come from the heap, which hands memory freed by a transform's setup to the next one
    // already backed; fresh mappings for them would cost fresh pages every time.
    constexpr size_t MAPPED_THRESHOLD = (size_t) 1 << 20;

   #if defined(__linux__)
    /** A child process started with fork gets zeros in the mapping (or, on kernels before 4.14,
        no mapping at all), and the parent's pages are not shared with it. */
    void keepFromChildren (void* mapping, size_t bytes) noexcept
    {
       #if defined(MADV_WIPEONFORK)
        if (madvise (mapping, bytes, MADV_WIPEONFORK) == 0)
            return;
       #endif
        madvise (mapping, bytes, MADV_DONTFORK);   // best effort
    }

    size_t wholePages (size_t bytes) noexcept { return (bytes + PAGE_BYTES - 1) & ~(PAGE_BYTES - 1); }
   #endif

    thread_local int64_t audioThreadAllocations = 0;
} // namespace

void pluginPopulate (void* data, size_t bytes) noexcept
{
    if (data == nullptr || bytes < POPULATED_THRESHOLD)
        return;

    // Best effort: the pages at either end, and any the kernel leaves out, are faulted in by the
    // caller's touch.
    PluginHeapWarmUp::mapPages (data, bytes);
}

void pluginPrefault (void* data, size_t bytes) noexcept
{
    if (data == nullptr || bytes == 0)
        return;

    // The kernel backs a large range in one call, far cheaper than a fault per page; the writes
    // below then find every page present (and back any page it left out).
    pluginPopulate (data, bytes);

    // Volatile, so that the compiler keeps every write although the value does not change.
    auto* bytesOf = static_cast<volatile unsigned char*> (data);
    const auto start = reinterpret_cast<uintptr_t> (data);
    const auto firstPage = (start + PAGE_BYTES - 1) & ~(uintptr_t) (PAGE_BYTES - 1);

    bytesOf[0] = bytesOf[0];
    for (auto address = firstPage; address < start + bytes; address += PAGE_BYTES)
    {
        const auto offset = (size_t) (address - start);
        bytesOf[offset] = bytesOf[offset];
    }
}

PluginPrefaultedBlock pluginAllocatePrefaulted (size_t bytes, size_t alignment) noexcept
{
    PluginPrefaultedBlock result;
    if (bytes == 0 || alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment > PAGE_BYTES
        || bytes > SIZE_MAX - PAGE_BYTES)
        return result;

#if defined(__linux__)
    // Zeroed by the kernel and backed at once, page-aligned; far cheaper than faulting every page.
    if (bytes >= MAPPED_THRESHOLD)
    {
        auto* mapped = mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (mapped != MAP_FAILED)
        {
            keepFromChildren (mapped, bytes);
            // Populating is best effort, and under a hypervisor the host may still back each
            // page on its first write: write every page once here, so that neither happens on
            // the thread that uses the memory.
            pluginPrefault (mapped, bytes);
            result.start = mapped;
            result.block = mapped;
            result.mappedBytes = bytes;
            return result;
        }
    }
#endif

    // Over-allocate and round the start up, so any malloc works; freed through the block start.
    auto* raw = std::malloc (bytes + alignment);
    if (raw == nullptr)
        return result;

    auto* start = reinterpret_cast<void*> ((reinterpret_cast<uintptr_t> (raw) + alignment - 1) & ~(uintptr_t) (alignment - 1));

    // Zeroed by writing rather than by calloc, whose large blocks are fresh mappings that the
    // kernel only backs on first touch; and touched once more, as the compiler turns malloc and
    // memset back into calloc.
    pluginPopulate (start, bytes);
    std::memset (start, 0, bytes);
    pluginPrefault (start, bytes);

    result.start = start;
    result.block = raw;
    return result;
}

void pluginFreePrefaulted (const PluginPrefaultedBlock& block) noexcept
{
#if defined(__linux__)
    if (block.mappedBytes > 0)
    {
        munmap (block.block, block.mappedBytes);
        return;
    }
#endif
    std::free (block.block);
}

void* pluginAllocateForAudioThread (size_t bytes) noexcept
{
    if (bytes == 0 || bytes > SIZE_MAX - PAGE_BYTES)
        return nullptr;

    ++audioThreadAllocations;
#if defined(__linux__)
    const auto mappedBytes = wholePages (bytes);
    auto* mapped = mmap (nullptr, mappedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;

    keepFromChildren (mapped, mappedBytes);
    // Written here as well: populating is best effort, and a child started meanwhile by another
    // thread may have shared the pages before they were kept from it.
    pluginPrefault (mapped, mappedBytes);
    return mapped;
#else
    auto* memory = ::operator new (bytes, std::align_val_t (PAGE_BYTES), std::nothrow);
    if (memory != nullptr)
        std::memset (memory, 0, bytes);
    return memory;
#endif
}

int64_t pluginAudioThreadAllocationsOfThisThread() noexcept { return audioThreadAllocations; }

void pluginFreeForAudioThread (void* memory, size_t bytes) noexcept
{
    if (memory == nullptr)
        return;

#if defined(__linux__)
    munmap (memory, wholePages (bytes));
#else
    (void) bytes;
    ::operator delete (memory, std::align_val_t (PAGE_BYTES));
#endif
}
