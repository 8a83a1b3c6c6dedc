/*
 * Checks iconNameToGlyph. Each bracketed icon name must become one code point that the icon font
 * draws as a visible glyph, distinct from what it draws for a code point it lacks. Any other
 * string must come back unchanged.
 */
#include "gui/PluginFonts.h"
#include "gui/PluginIcons.h"

#include <gtest/gtest.h>

namespace
{
juce::Image drawInIconFont (const juce::String& text)
{
    // A transparent 48 × 48 ARGB image with the text drawn centred in white at icon size 30, so
    // any pixel with alpha above zero is ink.
    juce::Image image (juce::Image::ARGB, 48, 48, true);
    juce::Graphics g (image);
    g.setFont (createIconFont (30.0f));
    g.setColour (juce::Colours::white);
    g.drawText (text, image.getBounds(), juce::Justification::centred, false);
    return image;
}

int inkedPixels (const juce::Image& image)
{
    int inked = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            inked += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    return inked;
}

// Walks a's size for both images; every image here comes from drawInIconFont and is 48 × 48.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}
} // namespace

TEST (PluginIcons, EveryIconNameMapsToAGlyphOfTheIconFont)
{
    // Some names share a code point: next and optimize, and reset and restart.
    const struct { const char* name; juce::juce_wchar codePoint; } icons[] = {
        { "<edit>", 0xE3C9 },            { "<settings>", 0xE8B8 },       { "<reset>", 0xF053 },
        { "<open>", 0xEAF3 },            { "<close>", 0xE5CD },          { "<play>", 0xE037 },
        { "<pause>", 0xE034 },           { "<stop>", 0xE047 },           { "<back>", 0xE5C4 },
        { "<next>", 0xE5C8 },            { "<optimize>", 0xE5C8 },       { "<export>", 0xE2C4 },
        { "<link>", 0xE157 },            { "<link_off>", 0xE16F },       { "<sync>", 0xE627 },
        { "<sync_disabled>", 0xE628 },   { "<check_box>", 0xE834 },      { "<check_box_outline_blank>", 0xE835 },
        { "<timer>", 0xE425 },           { "<last_page>", 0xE5DD },      { "<restart>", 0xF053 },
        { "<flash_on>", 0xE3E7 },        { "<flash_off>", 0xE3E6 },      { "<layers>", 0xE53B },
        { "<layers_clear>", 0xE53C },    { "<tune>", 0xE429 },           { "<graphic_eq>", 0xE1B8 },
        { "<fullscreen>", 0xE5D0 },      { "<fullscreen_exit>", 0xE5D1 }, { "<expand_less>", 0xE5CF },
        { "<expand_more>", 0xE5CE },     { "<lock>", 0xE897 },           { "<lock_open>", 0xE898 },
        { "<visibility>", 0xE8F4 },      { "<search>", 0xE8B6 },
    };

    // U+E005 is not in the font: whatever stands in for a missing glyph must not be what we see.
    const auto missing = drawInIconFont (juce::String::charToString (0xE005));

    for (const auto& icon : icons)
    {
        SCOPED_TRACE (icon.name);
        const auto glyph = iconNameToGlyph (icon.name);
        ASSERT_EQ (glyph.length(), 1);
        EXPECT_EQ (glyph[0], icon.codePoint);
        const auto drawn = drawInIconFont (glyph);
        // More than 20 inked pixels rules out an empty or nearly empty glyph.
        EXPECT_GT (inkedPixels (drawn), 20);
        EXPECT_FALSE (samePixels (drawn, missing));
    }
}

TEST (PluginIcons, OtherTextsPassThroughUnchanged)
{
    // Matching is exact and case-sensitive and needs both brackets; unknown names, empty text,
    // plain words and an already converted glyph all pass through.
    for (const auto* text : { "play", "<PLAY>", "<Play>", "<play", "play>", "<unknown>", "", "Open file",
                              "\xee\x80\xb7" /* the glyph of <play> itself */ })
    {
        const auto input = juce::String::fromUTF8 (text);
        EXPECT_EQ (iconNameToGlyph (input), input) << text;
    }
}
