#pragma once

#include <cstddef>
#include <cstdint>

/** A digest of bytes fed in pieces of any size, at memory speed: eight 64-bit lanes over the
    bytes, 32 at a time, two lanes per word of four, each its own chain of multiplies, so that
    they run side by side (one chain over every word made a start with a large file wait on the
    multiplier). For telling whether bytes are the ones something was made from: any change of
    content or length gives another digest but for a chance of one in 2^64 or less. Not a guard
    against a made-up collision: keep it to what the program's own files and settings make. One
    thread per object. */
class PluginDigest
{
public:
    struct Value
    {
        std::uint64_t size = 0, first = 0, second = 0;

        bool operator== (const Value& other) const noexcept
        {
            return size == other.size && first == other.first && second == other.second;
        }
        bool operator!= (const Value& other) const noexcept { return ! (*this == other); }

        /** The three words in one, for a digest written as text. */
        std::uint64_t folded() const noexcept;
    };

    /** Feeds bytes; pieces give the digest of the bytes as one run. */
    void append (const void* data, size_t size) noexcept;

    /** The digest of everything fed so far; the object is done with then. */
    Value finish() noexcept;

    /** The digest of one run of bytes. */
    static Value of (const void* data, size_t size) noexcept;

private:
    static constexpr size_t LANES = 4;

    void mix (const char* bytes) noexcept;

    std::uint64_t total = 0;
    std::uint64_t firsts[LANES] = { 0x243f6a8885a308d3ULL, 0xa4093822299f31d0ULL, 0x082efa98ec4e6c89ULL, 0x452821e638d01377ULL };
    std::uint64_t seconds[LANES] = { 0x13198a2e03707344ULL, 0xbe5466cf34e90c6cULL, 0xc0ac29b7c97c50ddULL, 0x3f84d5b5b5470917ULL };
    char pending[8 * LANES] = {};
    size_t pendingSize = 0;
};
