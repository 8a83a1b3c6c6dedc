#include "TessalyVst3HostMemory.h"

#include "KorvoSanitizerBuild.h"

#include <cerrno>
#include <malloc.h>


namespace
{
// Constant-initialised thread-locals: reading them allocates nothing, even inside malloc.
thread_local bool countingEnabled = false;
thread_local int64_t allocationCount = 0;

inline void noteAllocation() noexcept
{
    if (countingEnabled)
        ++allocationCount;
}
} // namespace

#if KORVO_SANITIZER_BUILD

// The sanitizer owns malloc: it reports every allocation of the process to hooks.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*mallocHook) (const volatile void*, size_t),
                                                          void (*freeHook) (const volatile void*));

namespace
{
void mallocHook (const volatile void*, size_t) { noteAllocation(); }
void freeHook (const volatile void*) {}

[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (mallocHook, freeHook);
} // namespace

size_t processHeapBytes()
{
    return __sanitizer_get_current_allocated_bytes();
}

#else

// glibc's allocator stays in charge; the program's own definitions of its entry points come
// first for every module of the process (the plug-in's too) and only count before handing on.
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void* __libc_valloc (size_t);
void* __libc_pvalloc (size_t);

#define KORVO_EXPORTED __attribute__ ((visibility ("default")))

KORVO_EXPORTED void* malloc (size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

KORVO_EXPORTED void* calloc (size_t count, size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

KORVO_EXPORTED void* realloc (void* p, size_t size)
{
    noteAllocation();
    return __libc_realloc (p, size);
}

KORVO_EXPORTED void* memalign (size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

KORVO_EXPORTED void* aligned_alloc (size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

KORVO_EXPORTED int posix_memalign (void** result, size_t alignment, size_t size)
{
    if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0 || alignment == 0)
        return EINVAL;
    noteAllocation();
    if (auto* p = __libc_memalign (alignment, size))
    {
        *result = p;
        return 0;
    }
    return ENOMEM;
}

KORVO_EXPORTED void* valloc (size_t size)
{
    noteAllocation();
    return __libc_valloc (size);
}

KORVO_EXPORTED void* pvalloc (size_t size)
{
    noteAllocation();
    return __libc_pvalloc (size);
}

#undef KORVO_EXPORTED
}

size_t processHeapBytes()
{
    // Every arena's blocks in use, and the large blocks glibc maps on their own.
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

#endif

ScopedThreadAllocationCounter::ScopedThreadAllocationCounter()
{
    allocationCount = 0;
    countingEnabled = true;
}

ScopedThreadAllocationCounter::~ScopedThreadAllocationCounter() { countingEnabled = false; }

int64_t ScopedThreadAllocationCounter::getCount() const { return allocationCount; }
