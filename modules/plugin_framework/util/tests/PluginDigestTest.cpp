#include "util/PluginDigest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>

namespace
{
std::string sampleText (size_t length)
{
    std::string text;
    for (size_t i = 0; i < length; ++i)
        text += (char) ('a' + (i * 7) % 26);
    return text;
}

std::tuple<uint64_t, uint64_t, uint64_t> wordsOf (const PluginDigest::Value& value)
{
    return { value.size, value.first, value.second };
}
} // namespace

// Each path of the digest (whole blocks of the lanes, the padded end) must take in every bit of
// its bytes and the length, and so must the folded word written as text.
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
                const auto digest = PluginDigest::of (changed.data(), length);
                const auto original = PluginDigest::of (text.data(), length);
                EXPECT_NE (digest, original) << "length " << length << ", byte " << i << ", bit " << bit;
                EXPECT_NE (digest.folded(), original.folded()) << "length " << length << ", byte " << i << ", bit " << bit;
            }

    // Every prefix, the empty one too, differs from every other (zero bytes included).
    std::set<std::tuple<uint64_t, uint64_t, uint64_t>> digests;
    std::set<uint64_t> folded;
    const std::string zeros (100, '\0');
    for (size_t length = 0; length <= 100; ++length)
        for (const auto* bytes : { text.data(), zeros.data() })
        {
            const auto digest = PluginDigest::of (bytes, length);
            digests.insert (wordsOf (digest));
            folded.insert (digest.folded());
        }
    EXPECT_EQ (digests.size(), 201u);
    EXPECT_EQ (folded.size(), 201u);
}

// Bytes fed in pieces of any size give the digest of the bytes as one run.
TEST (PluginDigest, PiecesGiveTheDigestOfTheWhole)
{
    const auto text = sampleText (200);
    const auto whole = PluginDigest::of (text.data(), text.size());
    for (size_t piece : { (size_t) 1, (size_t) 5, (size_t) 31, (size_t) 32, (size_t) 33, (size_t) 64, (size_t) 199 })
    {
        PluginDigest digest;
        for (size_t at = 0; at < text.size(); at += piece)
            digest.append (text.data() + at, std::min (piece, text.size() - at));
        EXPECT_EQ (digest.finish(), whole) << "pieces of " << piece;
    }
}
