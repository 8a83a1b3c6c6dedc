#include "util/PluginDigest.h"

#include <cstring>

namespace
{
constexpr uint64_t PRIME_1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t PRIME_2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t PRIME_3 = 0x165667B19E3779F9ull;
constexpr uint64_t PRIME_4 = 0x85EBCA77C2B2AE63ull;
constexpr uint64_t PRIME_5 = 0x27D4EB2F165667C5ull;

constexpr uint64_t rotateLeft (uint64_t value, int bits) noexcept { return (value << bits) | (value >> (64 - bits)); }

uint64_t load64 (const unsigned char* p) noexcept
{
    uint64_t value;
    std::memcpy (&value, p, sizeof (value));
    return value;
}

uint32_t load32 (const unsigned char* p) noexcept
{
    uint32_t value;
    std::memcpy (&value, p, sizeof (value));
    return value;
}

uint64_t round (uint64_t lane, uint64_t input) noexcept { return rotateLeft (lane + input * PRIME_2, 31) * PRIME_1; }

uint64_t mergeLane (uint64_t digest, uint64_t lane) noexcept { return (digest ^ round (0, lane)) * PRIME_1 + PRIME_4; }
} // namespace

uint64_t PluginDigest::of (const void* data, size_t size, uint64_t seed) noexcept
{
    const auto* p = static_cast<const unsigned char*> (data);
    const auto* const end = p + size;
    uint64_t digest;

    if (size >= 32)
    {
        // Four lanes of eight bytes, each a chain of its own, so that their multiplications
        // overlap.
        uint64_t lanes[4] = { seed + PRIME_1 + PRIME_2, seed + PRIME_2, seed, seed - PRIME_1 };
        for (const auto* const last = end - 32; p <= last; p += 32)
            for (int i = 0; i < 4; ++i)
                lanes[i] = round (lanes[i], load64 (p + 8 * i));

        digest = rotateLeft (lanes[0], 1) + rotateLeft (lanes[1], 7) + rotateLeft (lanes[2], 12) + rotateLeft (lanes[3], 18);
        for (const auto lane : lanes)
            digest = mergeLane (digest, lane);
    }
    else
    {
        digest = seed + PRIME_5;
    }

    digest += (uint64_t) size;

    for (; p + 8 <= end; p += 8)
        digest = rotateLeft (digest ^ round (0, load64 (p)), 27) * PRIME_1 + PRIME_4;
    if (p + 4 <= end)
    {
        digest = rotateLeft (digest ^ ((uint64_t) load32 (p) * PRIME_1), 23) * PRIME_2 + PRIME_3;
        p += 4;
    }
    for (; p < end; ++p)
        digest = rotateLeft (digest ^ (*p * PRIME_5), 11) * PRIME_1;

    // Every input bit reaches every output bit.
    digest ^= digest >> 33;
    digest *= PRIME_2;
    digest ^= digest >> 29;
    digest *= PRIME_3;
    digest ^= digest >> 32;
    return digest;
}
