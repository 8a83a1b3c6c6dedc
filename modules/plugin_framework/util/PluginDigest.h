#pragma once

#include <cstddef>
#include <cstdint>

/** A 64-bit digest of bytes, at memory speed (some 2 ms for 18 MB), for telling whether a text
    is the one something was made from: any change of content or length gives another digest
    but for a chance of one in 2^64. No protection against a text made to collide: keep it to
    what the user's own files make. Any thread. */
namespace PluginDigest
{
/** The digest of size bytes; seed tells apart digests of texts made for different uses. */
uint64_t of (const void* data, size_t size, uint64_t seed = 0) noexcept;
} // namespace PluginDigest
