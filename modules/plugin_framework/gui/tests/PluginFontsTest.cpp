/*
 * Tests the font factory functions and the ideal-width helpers built on them. It checks the
 * typeface, style and point height each factory gives for a requested height. It checks widths of
 * buttons and combo boxes measured in those fonts, and typeface creation from eight threads at
 * once. Finally it checks that the text faces draw characters their own file lacks through a
 * fallback while keeping their own glyphs unchanged.
 */
#include "gui/PluginFonts.h"
#include "gui/PluginIcons.h"
#include "util/PluginEmbeddedData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

TEST (PluginFonts, EmbeddedFacesWithTheirPointHeights)
{
    // Requested heights are not point heights: text faces come out 2 points smaller (13 gives 11,
    // 20 gives 18), the icon face 2 points larger (13 gives 15), and the title face unchanged.
    const struct { juce::Font font; const char* typeface; float points; } cases[] = {
        { createTextFont (13.0f), "IBM Plex Mono", 11.0f },
        { createTextFont (20.0f), "IBM Plex Mono", 18.0f },
        { createBoldTextFont (13.0f), "IBM Plex Mono", 11.0f },
        { createIconFont (13.0f), "Material Icons", 15.0f },
        { createTitleFont (16.0f), "Audiowide", 16.0f },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.font.getTypefaceName(), c.typeface);
        EXPECT_FLOAT_EQ (c.font.getHeightInPoints(), c.points) << c.typeface;
    }
    EXPECT_EQ (createTextFont (13.0f).getTypefaceStyle(), "SemiBold");
    EXPECT_EQ (createBoldTextFont (13.0f).getTypefaceStyle(), "Bold");
    EXPECT_EQ (createTitleFont (13.0f).getTypefaceStyle(), "Regular");
}

TEST (PluginFonts, ButtonWidthsMeasureInTheirFont)
{
    // The text face is monospaced: "Open" is four advances of one character.
    const auto advance = createTextFont (13.0f).getStringWidthFloat ("x");
    juce::TextButton open ("Open");
    // For the same four-character label, the text-button helper adds 36 px and the general helper
    // 24 px, each after rounding the text width up.
    EXPECT_EQ (getTextButtonIdealWidth (open), (int) std::ceil (4.0f * advance) + 36);
    EXPECT_EQ (getButtonIdealWidth (open), (int) std::ceil (4.0f * advance) + 24);

    // An icon button is measured in the icon font: one square glyph.
    juce::TextButton play (iconNameToGlyph ("<play>"));
    // The symbolic property makes the general helper measure the label in the icon font.
    play.getProperties().set ("symbolic", true);
    const auto iconWidth = createIconFont (13.0f).getStringWidthFloat (play.getButtonText());
    // The glyph is wider than a text advance, so measuring it in the text font would give a
    // different width.
    EXPECT_GT (iconWidth, advance);
    EXPECT_EQ (getButtonIdealWidth (play), (int) std::ceil (iconWidth) + 24);
}

TEST (PluginFonts, ComboBoxWidthMeasuresTheShownText)
{
    const auto advance = createTextFont (13.0f).getStringWidthFloat ("x");
    juce::ComboBox box;
    box.setTextWhenNothingSelected ("Choose");
    box.addItem ("Hann", 1);
    box.addItem ("Blackman-Harris", 2);
    // With nothing selected, the width comes from the placeholder "Choose", six advances plus 30,
    // not from the longest item.
    EXPECT_EQ (getComboBoxIdealWidth (box), (int) std::ceil (6.0f * advance) + 30);

    box.setSelectedId (2, juce::dontSendNotification);
    // Once Blackman-Harris (15 characters) is selected, its text sets the width.
    EXPECT_EQ (getComboBoxIdealWidth (box), (int) std::ceil (15.0f * advance) + 30);
}

TEST (PluginFonts, TypefacesAreMadeSafelyOnManyThreads)
{
    // Every editor's OpenGL thread makes fonts for its text while the message thread makes its
    // own; the typefaces made at once must all come out whole.
    std::vector<std::thread> threads;
    // Counts fonts that measured a non-zero width; all 8 × 20 = 160 must.
    std::atomic<int> whole { 0 };
    for (int t = 0; t < 8; ++t)
        threads.emplace_back ([&whole, t]
        {
            for (int i = 0; i < 20; ++i)
            {
                // (i + t) % 2 alternates text and icon fonts and shifts the pattern per thread, so
                // at each step some threads make each kind; sizes run from 12 to 31.
                const auto font = (i + t) % 2 == 0 ? createTextFont (12.0f + (float) i) : createIconFont (12.0f + (float) i);
                if (font.getStringWidthFloat ("Korvo") > 0.0f)
                    ++whole;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ (whole.load(), 8 * 20);
}

namespace
{
juce::Path outlineOf (const juce::Font& font, juce::juce_wchar character)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, juce::String::charToString (character), 0.0f, 0.0f);
    juce::Path outline;
    glyphs.createPath (outline);
    return outline;
}
} // namespace

TEST (PluginFonts, TextFacesDrawWhatTheyLackFromTheirFallbackAtTheirOwnSize)
{
    // U+0378 is unassigned: no face maps it, so it shows the missing-glyph box.
    constexpr juce::juce_wchar beta = 0x03b2, unassigned = 0x0378;
    const struct { const char* name; juce::Font font; PluginEmbeddedId face; } faces[] = {
        { "text", createTextFont (24.0f), PluginEmbeddedId::TEXT_TYPEFACE },
        { "bold", createBoldTextFont (24.0f), PluginEmbeddedId::BOLD_TEXT_TYPEFACE },
    };
    for (const auto& f : faces)
    {
        SCOPED_TRACE (f.name);
        EXPECT_TRUE (embeddedFaceHasGlyph (f.face, beta));
        EXPECT_FALSE (embeddedFaceHasGlyph (f.face, unassigned));

        // The unassigned character draws the missing-glyph box, and beta's bounds must differ from
        // it.
        const auto box = outlineOf (f.font, unassigned).getBounds();
        const auto b = outlineOf (f.font, juce::juce_wchar ('b')).getBounds();
        const auto betaBounds = outlineOf (f.font, beta).getBounds();
        EXPECT_NE (betaBounds, box) << "the missing-glyph box";
        ASSERT_FALSE (betaBounds.isEmpty());

        // Monospaced columns stay aligned, and the letter stands as tall as a Latin one.
        EXPECT_FLOAT_EQ (f.font.getStringWidthFloat (juce::String::charToString (beta)), f.font.getStringWidthFloat ("x"));
        EXPECT_NEAR (betaBounds.getY(), b.getY(), 0.1f * b.getHeight());
        EXPECT_GT (betaBounds.getBottom(), 0.0f) << "its descender";
    }
}

TEST (PluginFonts, TextFaceGlyphsAreTheFaceFileOwn)
{
    // The face's own glyphs are its file's outlines, unchanged by the fallback behind it.
    const auto blob = getPluginEmbeddedData (PluginEmbeddedId::TEXT_TYPEFACE);
    // A font made straight from the embedded bytes at 11 points, the height createTextFont (13)
    // gives; its name, ascent, outlines and widths must all match exactly.
    const auto plain = juce::Font (juce::Typeface::createSystemTypefaceFor (blob.data, blob.size)).withPointHeight (11.0f);
    const auto ours = createTextFont (13.0f);
    EXPECT_EQ (ours.getTypefaceName(), plain.getTypefaceName());
    EXPECT_FLOAT_EQ (ours.getAscent(), plain.getAscent());
    for (const auto c : { 'a', 'W', '0', '%' })
    {
        SCOPED_TRACE (c);
        EXPECT_EQ (outlineOf (ours, (juce::juce_wchar) c).toString(), outlineOf (plain, (juce::juce_wchar) c).toString());
        EXPECT_FLOAT_EQ (ours.getStringWidthFloat (juce::String::charToString ((juce::juce_wchar) c)),
                         plain.getStringWidthFloat (juce::String::charToString ((juce::juce_wchar) c)));
    }
}
