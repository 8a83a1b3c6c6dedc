/*
 * Builds a typeface that loads each glyph on demand from one of two system typefaces made from the
 * same two files. The face supplies the glyph when its character map covers the character.
 * Otherwise the fallback supplies it when its map does, with outline and advance scaled by the
 * ratio of the two line heights. The font tables only decide which file owns a character; the
 * system typefaces supply the outlines and advances.
 */
#include "gui/PluginFallbackTypeface.h"

PluginFallbackTypeface::PluginFallbackTypeface (const void* faceData, size_t faceSize, const void* fallbackData,
                                                size_t fallbackSize)
    : face (juce::Typeface::createSystemTypefaceFor (faceData, faceSize)),
      fallback (fallbackData != nullptr ? juce::Typeface::createSystemTypefaceFor (fallbackData, fallbackSize) : nullptr),
      faceTables (faceData, faceSize),
      fallbackTables (fallbackData, fallbackSize)
{
    if (face != nullptr)
        setCharacteristics (face->getName(), face->getStyle(), face->getAscent(), L' ');

    // The font library scales each file's outlines to its own line height (ascender - descender):
    // the fallback's glyphs take the face's em when rescaled by the ratio of the two heights.
    const auto faceLine = faceTables.getLineHeightInEms(), fallbackLine = fallbackTables.getLineHeightInEms();
    if (faceLine > 0.0 && fallbackLine > 0.0)
        fallbackScale = (float) (fallbackLine / faceLine);
    else
        fallback = nullptr;
}

PluginFallbackTypeface::~PluginFallbackTypeface() = default;

bool PluginFallbackTypeface::hasGlyph (juce::juce_wchar character) const noexcept
{
    return faceTables.hasGlyph ((uint32_t) character) || (fallback != nullptr && fallbackTables.hasGlyph ((uint32_t) character));
}

bool PluginFallbackTypeface::loadGlyphIfPossible (juce::juce_wchar character)
{
    // A character the face maps, or that neither file maps, comes from the face, so an unmapped
    // character gets the face's missing-glyph box.
    const auto fromFallback = fallback != nullptr && ! faceTables.hasGlyph ((uint32_t) character)
                              && fallbackTables.hasGlyph ((uint32_t) character);
    auto* source = fromFallback ? fallback.get() : face.get();
    if (source == nullptr)
        return false;

    juce::Array<int> glyphNumbers;
    juce::Array<float> offsets;
    source->getGlyphPositions (juce::String::charToString (character), glyphNumbers, offsets);
    // The advance is the gap between the first two offsets; without two offsets there is no width,
    // so nothing is added.
    if (glyphNumbers.isEmpty() || offsets.size() < 2)
        return false;

    juce::Path outline;
    source->getOutlineForGlyph (glyphNumbers.getFirst(), outline);
    auto width = offsets[1] - offsets[0];
    if (fromFallback)
    {
        outline.applyTransform (juce::AffineTransform::scale (fallbackScale));
        width *= fallbackScale;
    }
    addGlyph (character, outline, width);
    return true;
}
