#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

/** What the text drawing needs of a TrueType or OpenType file beyond what the font library
    offers: the size of its em, its line metrics and which characters its character map gives a
    glyph (a character it does not map is drawn as the missing-glyph box).

    Reads the "head", "hhea" and "cmap" tables (character maps of format 4 or 12, the Unicode
    ones). Every offset is checked against the data: a damaged or foreign file reads as a face
    without characters, never out of bounds. Any thread; the object is plain data. */
class PluginFontTables
{
public:
    PluginFontTables() = default;
    PluginFontTables (const void* data, size_t size);

    /** True when the character map gives the character a glyph other than the missing one. */
    bool hasGlyph (uint32_t character) const noexcept;

    /** Font units per em; 0 when the file could not be read. */
    int getUnitsPerEm() const noexcept { return unitsPerEm; }
    /** The line's ascender and descender (negative below the baseline) in font units. */
    int getAscender() const noexcept { return ascender; }
    int getDescender() const noexcept { return descender; }

    /** The height of the face's line (ascender - descender) in ems; 0 when unknown. */
    double getLineHeightInEms() const noexcept;

private:
    int unitsPerEm = 0, ascender = 0, descender = 0;
    /** Mapped characters as sorted, inclusive, non-overlapping ranges. */
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
};
