/*
 * Digests a byte stream in 32-byte blocks across four lanes, each holding two 64-bit words (firsts
 * and seconds) with its own multiply chain. append keeps a partial block in pending and mixes
 * whole blocks straight from the caller's buffer. finish zero-pads and mixes the last block, then
 * chains the lanes into two words. The byte count travels in Value, so inputs that differ only by
 * trailing zero bytes still differ.
 */
#include "util/PluginDigest.h"

#include <cstring>

namespace
{
// bits must lie in 1..63: a shift of 64 is undefined. The callers use only 29 and 31.
std::uint64_t rotate (std::uint64_t value, int bits) noexcept
{
    return (value << bits) | (value >> (64 - bits));
}
} // namespace

std::uint64_t PluginDigest::Value::folded() const noexcept
{
    auto word = rotate ((first ^ size) * 0x9e3779b97f4a7c15ULL, 29) ^ second;
    word ^= word >> 33;
    word *= 0xc2b2ae3d27d4eb4fULL;
    return word ^ (word >> 29);
}

void PluginDigest::append (const void* bytes, size_t size) noexcept
{
    const auto* data = static_cast<const char*> (bytes);
    // Counts every byte, including those only buffered, for Value::size.
    total += size;

    // Fills a partial block first, so bytes keep their order. For example, with 20 pending and 40
    // appended, 12 complete the block, and the other 28 end up pending.
    while (size > 0 && pendingSize > 0)
    {
        pending[pendingSize++] = data[0];
        ++data;
        --size;
        if (pendingSize == sizeof (pending))
        {
            mix (pending);
            pendingSize = 0;
        }
    }

    for (; size >= sizeof (pending); data += sizeof (pending), size -= sizeof (pending))
        mix (data);

    // Fewer than 32 bytes remain here and pending is empty, so it cannot overflow.
    for (; size > 0; ++data, --size)
        pending[pendingSize++] = *data;
}

PluginDigest::Value PluginDigest::finish() noexcept
{
    // Mixed even when pendingSize is 0, so an empty input still mixes one zero block.
    char last[sizeof (pending)] = {};
    std::memcpy (last, pending, pendingSize);
    mix (last);

    std::uint64_t first = 0x243f6a8885a308d3ULL, second = 0x13198a2e03707344ULL;
    for (size_t i = 0; i < LANES; ++i)
    {
        first = rotate ((first ^ firsts[i]) * 0x9e3779b97f4a7c15ULL, 29);
        second = rotate ((second + seconds[i]) * 0xc2b2ae3d27d4eb4fULL, 31) ^ first;
    }
    return { total, first, second };
}

PluginDigest::Value PluginDigest::of (const void* data, size_t size) noexcept
{
    PluginDigest digest;
    digest.append (data, size);
    return digest.finish();
}

void PluginDigest::mix (const char* bytes) noexcept
{
    for (size_t i = 0; i < LANES; ++i)
    {
        std::uint64_t word;
        // memcpy allows unaligned input but reads in host byte order.
        std::memcpy (&word, bytes + 8 * i, sizeof (word));
        firsts[i] = rotate ((firsts[i] ^ word) * 0x9e3779b97f4a7c15ULL, 29);
        seconds[i] = rotate ((seconds[i] + word) * 0xc2b2ae3d27d4eb4fULL, 31);
    }
}
