/*
 * Reads a TrueType file through big-endian views that check every read against the bytes. The
 * table directory locates head, hhea and cmap. The best Unicode character map is then expanded
 * into sorted, merged ranges of mapped characters, which hasGlyph binary-searches. A failure
 * before the metrics are read leaves them 0; a later failure leaves the ranges empty.
 */
#include "gui/PluginFontTables.h"

#include <algorithm>
#include <cstring>

namespace
{
/** Big-endian reads within [0, size): a read past the end gives 0 and marks the view broken. */
struct Bytes
{
    const uint8_t* data;
    size_t size;
    mutable bool broken = false;

    // The order offset <= size, then count <= size - offset, keeps offset + count from
    // overflowing.
    bool has (size_t offset, size_t count) const noexcept { return offset <= size && count <= size - offset; }

    uint32_t read (size_t offset, size_t count) const noexcept
    {
        if (! has (offset, count))
        {
            broken = true;
            return 0;
        }
        uint32_t value = 0;
        for (size_t i = 0; i < count; ++i)
            value = (value << 8) | data[offset + i];
        return value;
    }

    uint16_t u16 (size_t offset) const noexcept { return (uint16_t) read (offset, 2); }
    int16_t s16 (size_t offset) const noexcept { return (int16_t) u16 (offset); }
    uint32_t u32 (size_t offset) const noexcept { return read (offset, 4); }
};

/** The table of that tag as a view of its own, or an empty view. */
Bytes findTable (const Bytes& file, const char* tag) noexcept
{
    // The table count sits at byte 4. Each 16-byte record from byte 12 holds the tag, with the
    // table's offset at +8 and its length at +12.
    const auto count = file.u16 (4);
    for (size_t i = 0; i < count; ++i)
    {
        const auto record = 12 + 16 * i;
        if (! file.has (record, 16))
            break;
        if (std::memcmp (file.data + record, tag, 4) != 0)
            continue;
        const auto offset = file.u32 (record + 8), length = file.u32 (record + 12);
        // A table running past the file is skipped, and the search continues with later records.
        if (file.has (offset, length))
            return { file.data + offset, length };
    }
    return { nullptr, 0 };
}

using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

void addMapped (Ranges& ranges, uint32_t first, uint32_t last)
{
    // Extends the last range when first directly follows it: 65 after (60,64) gives (60,65).
    if (! ranges.empty() && ranges.back().second + 1 == first)
        ranges.back().second = last;
    else
        ranges.emplace_back (first, last);
}

/** Segment mapping to delta values: the characters of the basic plane. */
void readFormat4 (const Bytes& map, Ranges& ranges)
{
    // Byte 6 holds twice the segment count. The start codes follow the end codes after a 2-byte
    // pad. Example with 4 segments: ends at 14, starts at 24, deltas at 32, range offsets at 40.
    const size_t segments = map.u16 (6) / 2;
    const size_t ends = 14, starts = ends + 2 * segments + 2, deltas = starts + 2 * segments, rangeOffsets = deltas + 2 * segments;
    // The range-offset array lies last, so checking it covers all four arrays.
    if (! map.has (rangeOffsets, 2 * segments))
        return;

    for (size_t s = 0; s < segments; ++s)
    {
        const uint32_t first = map.u16 (starts + 2 * s), last = map.u16 (ends + 2 * s);
        const auto delta = map.u16 (deltas + 2 * s);
        const auto rangeOffset = map.u16 (rangeOffsets + 2 * s);
        for (auto c = first; c <= last && c <= 0xFFFFu; ++c)
        {
            uint32_t glyph = 0;
            if (rangeOffset == 0)
            {
                glyph = (c + delta) & 0xFFFFu;
            }
            else
            {
                // A nonzero range offset counts bytes from this segment's own range-offset entry
                // into the glyph array, indexed by c - first.
                const auto at = rangeOffsets + 2 * s + rangeOffset + 2 * (c - first);
                if (! map.has (at, 2))
                    break;
                glyph = map.u16 (at);
                // A 0 read from the array stays the missing glyph; the delta is added only to
                // other values, modulo 65536.
                if (glyph != 0)
                    glyph = (glyph + delta) & 0xFFFFu;
            }
            if (glyph != 0)
                addMapped (ranges, c, c);
        }
    }
}

/** Segmented coverage: every plane. */
void readFormat12 (const Bytes& map, Ranges& ranges)
{
    const auto groups = map.u32 (12);
    for (size_t g = 0; g < groups; ++g)
    {
        // Each 12-byte group from byte 16 holds the first character, the last character and the
        // first character's glyph.
        const auto at = 16 + 12 * (size_t) g;
        if (! map.has (at, 12))
            break;
        auto first = map.u32 (at);
        const auto last = std::min (map.u32 (at + 4), 0x10FFFFu);
        // Only the first character of a group can map to glyph 0.
        if (map.u32 (at + 8) == 0)
            ++first;
        if (first <= last)
            ranges.emplace_back (first, last);
    }
}
} // namespace

PluginFontTables::PluginFontTables (const void* data, size_t size)
{
    if (data == nullptr)
        return;

    // A null file leaves every metric 0 and no ranges, so getLineHeightInEms gives 0.
    const Bytes file { static_cast<const uint8_t*> (data), size };
    const auto head = findTable (file, "head"), hhea = findTable (file, "hhea"), cmap = findTable (file, "cmap");
    if (head.data == nullptr || hhea.data == nullptr || cmap.data == nullptr)
        return;

    // unitsPerEm is at byte 18 of head; the signed ascender and descender are at bytes 4 and 6 of
    // hhea.
    unitsPerEm = head.u16 (18);
    ascender = hhea.s16 (4);
    descender = hhea.s16 (6);

    // The Unicode map of all planes where there is one, else the basic plane's.
    size_t best = 0;
    int bestRank = 0;
    const auto subtables = cmap.u16 (2);
    for (size_t i = 0; i < subtables; ++i)
    {
        const auto record = 4 + 8 * i;
        const auto platform = cmap.u16 (record), encoding = cmap.u16 (record + 2);
        const auto offset = cmap.u32 (record + 4);
        const auto format = cmap.u16 (offset);
        // Stops at the first record or format read that fell outside cmap, keeping the best map
        // found so far.
        if (cmap.broken)
            break;
        const auto unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
        // Among platform 0 and Windows encodings 1 and 10, format 12 ranks 2 and format 4 ranks 1.
        // The strict comparison keeps the earlier of two equal ranks.
        const auto rank = ! unicode ? 0 : format == 12 ? 2 : format == 4 ? 1 : 0;
        if (rank > bestRank)
        {
            bestRank = rank;
            best = offset;
        }
    }
    if (bestRank == 0)
        return;

    // best is within cmap, since its format was read there without breaking the view.
    const Bytes map { cmap.data + best, cmap.size - best };
    if (bestRank == 2)
        readFormat12 (map, ranges);
    else
        readFormat4 (map, ranges);

    // Groups may be unsorted or overlapping, and binary search needs sorted, disjoint ranges.
    // Sorting and merging ranges that touch or overlap gives that order: (10,20) and (21,30)
    // become (10,30).
    std::sort (ranges.begin(), ranges.end());
    Ranges merged;
    for (const auto& r : ranges)
    {
        if (! merged.empty() && r.first <= merged.back().second + 1)
            merged.back().second = std::max (merged.back().second, r.second);
        else
            merged.push_back (r);
    }
    ranges = std::move (merged);
}

bool PluginFontTables::hasGlyph (uint32_t character) const noexcept
{
    // The range before the first one starting after the character is the only candidate. Example:
    // with ranges (10,30) and (40,50), 35 finds (10,30), which ends before 35, so the result is
    // false.
    const auto after = std::upper_bound (ranges.begin(), ranges.end(), character,
                                         [] (uint32_t c, const std::pair<uint32_t, uint32_t>& r) { return c < r.first; });
    return after != ranges.begin() && character <= std::prev (after)->second;
}

double PluginFontTables::getLineHeightInEms() const noexcept
{
    // Example: ascender 800, descender -200 and 1000 units per em give 1.0.
    return unitsPerEm > 0 ? (double) (ascender - descender) / unitsPerEm : 0.0;
}
