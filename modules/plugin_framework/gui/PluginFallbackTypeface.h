#pragma once

#include "gui/PluginFontTables.h"

#include <juce_graphics/juce_graphics.h>

/** A typeface made of two TrueType files: a face, and a fallback face for the characters the
    face lacks. Text shows the face's own glyph where it has one and the fallback's where only the
    fallback has it, scaled to the face's em, so that it sits on the same baseline at the same
    size; a character neither has shows the face's missing-glyph box, as the face alone would.

    Name, style and line metrics are the face's. Glyphs are copied in on first use, without a lock
    (as every typeface of the font library loads them): use one object on one thread. */
class PluginFallbackTypeface : public juce::CustomTypeface
{
public:
    /** Both files stay owned by the caller and must outlive the object. */
    PluginFallbackTypeface (const void* faceData, size_t faceSize, const void* fallbackData, size_t fallbackSize);
    ~PluginFallbackTypeface() override;

    /** Whether a character is drawn with a real glyph of either file. */
    bool hasGlyph (juce::juce_wchar character) const noexcept;

protected:
    bool loadGlyphIfPossible (juce::juce_wchar character) override;

private:
    juce::Typeface::Ptr face, fallback;
    PluginFontTables faceTables, fallbackTables;
    /** Fallback glyph units to face glyph units: both are normalised to their own line height. */
    float fallbackScale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginFallbackTypeface)
};
