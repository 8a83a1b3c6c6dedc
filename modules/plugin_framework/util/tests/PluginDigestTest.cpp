#include "util/PluginDigest.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
std::string sampleText (size_t length)
{
    std::string text;
    for (size_t i = 0; i < length; ++i)
        text += (char) ('a' + (i * 7) % 26);
    return text;
}
} // namespace

// Each path of the digest (the four lanes, the eight-byte, four-byte and single-byte ends) must
// take in every bit of its bytes and the length.
TEST (PluginDigest, EveryBitAndTheLengthCount)
{
    const auto text = sampleText (101);
    const auto whole = PluginDigest::of (text.data(), text.size());
    EXPECT_EQ (PluginDigest::of (text.data(), text.size()), whole);

    for (size_t length : { (size_t) 3, (size_t) 7, (size_t) 31, (size_t) 32, (size_t) 45, (size_t) 101 })
        for (size_t i = 0; i < length; ++i)
            for (int bit = 0; bit < 8; ++bit)
            {
                auto changed = text.substr (0, length);
                changed[i] = (char) (changed[i] ^ (1 << bit));
                EXPECT_NE (PluginDigest::of (changed.data(), length), PluginDigest::of (text.data(), length))
                    << "length " << length << ", byte " << i << ", bit " << bit;
            }

    // Every prefix, the empty one too, differs from every other (zero bytes included).
    std::set<uint64_t> digests;
    const std::string zeros (100, '\0');
    for (size_t length = 0; length <= 100; ++length)
    {
        digests.insert (PluginDigest::of (text.data(), length));
        digests.insert (PluginDigest::of (zeros.data(), length));
    }
    EXPECT_EQ (digests.size(), 201u);

    EXPECT_NE (PluginDigest::of (text.data(), text.size(), 1), whole);
}
