#include "dsp/PluginPrefault.h"

#include <cstdint>

namespace
{
    // The smallest page size of the platforms we build for; larger pages are touched more than once.
    constexpr size_t PAGE_BYTES = 4096;
} // namespace

void pluginPrefault (void* data, size_t bytes) noexcept
{
    if (data == nullptr || bytes == 0)
        return;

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
