/*
 * Checks PluginFontTables, which reads a font file's bytes from a pointer and a size, against the
 * embedded typefaces. It compares units per em, ascender, descender and line height, and which
 * code points each character map covers. Truncated copies and a null buffer must read as a face
 * that maps no characters.
 */
#include "gui/PluginFontTables.h"
#include "gui/PluginIcons.h"
#include "util/PluginEmbeddedData.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

namespace
{
// Views an embedded font through PluginFontTables by its data pointer and size.
PluginFontTables tablesOf (PluginEmbeddedId id)
{
    const auto blob = getPluginEmbeddedData (id);
    return { blob.data, blob.size };
}
} // namespace

TEST (PluginFontTables, ReadsTheEmbeddedFacesMetricsAndCharacterMaps)
{
    // Values as the files' own tables give them (fontTools: head.unitsPerEm, hhea, cmap).
    const auto text = tablesOf (PluginEmbeddedId::TEXT_TYPEFACE);
    EXPECT_EQ (text.getUnitsPerEm(), 1000);
    EXPECT_EQ (text.getAscender(), 1025);
    EXPECT_EQ (text.getDescender(), -275);
    // 1.3 equals (1025 + 275) / 1000, the span from ascender to descender over units per em.
    EXPECT_DOUBLE_EQ (text.getLineHeightInEms(), 1.3);

    const auto fallback = tablesOf (PluginEmbeddedId::TEXT_FALLBACK_TYPEFACE);
    EXPECT_EQ (fallback.getUnitsPerEm(), 1000);
    EXPECT_EQ (fallback.getAscender(), 1069);
    EXPECT_EQ (fallback.getDescender(), -293);

    // The icon case uses the code point iconNameToGlyph gives for settings, so the icon font's map
    // must hold what the icon names produce.
    const struct { PluginEmbeddedId face; uint32_t character; bool mapped; } cases[] = {
        { PluginEmbeddedId::TEXT_TYPEFACE, 'A', true },
        { PluginEmbeddedId::TEXT_TYPEFACE, 0x00a9, true },  // copyright sign
        { PluginEmbeddedId::TEXT_TYPEFACE, 0x203a, true },  // single right-pointing angle quotation mark
        { PluginEmbeddedId::TEXT_TYPEFACE, 0x03b2, false }, // Greek small beta
        { PluginEmbeddedId::TEXT_TYPEFACE, 0x0378, false }, // unassigned
        { PluginEmbeddedId::TEXT_FALLBACK_TYPEFACE, 0x03b2, true },
        { PluginEmbeddedId::TEXT_FALLBACK_TYPEFACE, 'A', false },
        { PluginEmbeddedId::BOLD_TEXT_FALLBACK_TYPEFACE, 0x03a9, true },
        { PluginEmbeddedId::TITLE_TYPEFACE, 'K', true },
        { PluginEmbeddedId::TITLE_TYPEFACE, 0x03b2, false },
        { PluginEmbeddedId::ICON_TYPEFACE, (uint32_t) iconNameToGlyph ("<settings>")[0], true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (tablesOf (c.face).hasGlyph (c.character), c.mapped) << "U+" << std::hex << c.character;
}

TEST (PluginFontTables, ADamagedFileReadsAsAFaceWithoutCharacters)
{
    const auto blob = getPluginEmbeddedData (PluginEmbeddedId::TEXT_TYPEFACE);
    juce::MemoryBlock bytes (blob.data, blob.size);

    // Each cut keeps only a prefix of the file that ends inside the part its name gives; 0 keeps
    // nothing at all.
    const struct { const char* name; size_t keep; } cuts[] = { { "nothing", 0 }, { "a header", 11 }, { "the table records", 200 },
                                                               { "the character map", 6000 } };
    for (const auto& cut : cuts)
    {
        const PluginFontTables tables (bytes.getData(), cut.keep);
        EXPECT_FALSE (tables.hasGlyph ('A')) << cut.name;
    }

    // The whole copy maps 'A', so the failures above come from the cuts alone.
    const PluginFontTables whole (bytes.getData(), bytes.getSize());
    ASSERT_TRUE (whole.hasGlyph ('A'));
    // A null pointer with size 0 reads the same way.
    EXPECT_FALSE (PluginFontTables (nullptr, 0).hasGlyph ('A'));
}
