/*
 * Tests the palette, fonts and drawing helpers of `PluginLookAndFeel` as produced by a
 * `PluginTheme` from four theme colours (source, normal, target, output). The colours reach the
 * theme through a `PluginParams` object, and the fixture hands back the theme's look-and-feel for
 * a style. Most checks compare colours as 8-digit ARGB hex strings so that a failure shows every
 * channel. Further tests cover the change counter that signals palette updates, the fades towards
 * background and foreground, the font choices per control height, and static helpers such as the
 * soft shadow and the gloss highlight. They also cover the combo box body and the tab text layout.
 */
#include "gui/PluginLookAndFeel.h"
#include "params/PluginParams.h"
#include "gui/PluginTheme.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Colours take the parameter path into the theme rather than being set on it directly.
void setThemeColours (PluginTheme& theme, const std::array<uint32_t, 4>& rgb)
{
    PluginParams params;
    params.setThemeColours (rgb);
    theme.setColoursFromParameters (params, false);
}

// `paddedLeft` restores leading zeros, so a colour with an alpha below 0x10 still yields 8 digits,
// and upper case matches the expected literals.
juce::String hex (juce::Colour c)
{
    return juce::String::toHexString ((int) c.getARGB()).toUpperCase().paddedLeft ('0', 8);
}

// Source, normal, target, output.
constexpr std::array<uint32_t, 4> darkColours { 0x3080FF, 0x202020, 0x00AA00, 0xE0E0E0 };
// The light set's normal colour is white, which puts the theme into light mode. The dark set's
// normal colour is `0x202020`, which keeps it dark.
constexpr std::array<uint32_t, 4> lightColours { 0x0000FF, 0xFFFFFF, 0x00AA00, 0x000000 };

struct ThemeFixture : testing::Test
{
    PluginTheme theme;
    // Style 1 is the default. Later calls reuse the same `theme` member, and the returned
    // reference belongs to that theme.
    PluginLookAndFeel& use (const std::array<uint32_t, 4>& colours, int style = 1)
    {
        setThemeColours (theme, colours);
        return theme.getLookAndFeel (style);
    }
};

using PluginLookAndFeelTest = ThemeFixture;

juce::Colour pixel (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y);
}
} // namespace

TEST_F (PluginLookAndFeelTest, DarkPaletteAndColourIds)
{
    // In the dark palette, accent, background, widget, track, outline and emphasis all equal the
    // normal colour, and text equals the output colour.
    auto& lf = use (darkColours);
    EXPECT_FALSE (lf.isLight);

    const struct { const char* name; juce::Colour actual; const char* expected; } palette[] = {
        { "accent", lf.accentColour, "FF202020" },      { "source", lf.sourceColour, "FF3080FF" },
        { "background", lf.backgroundColour, "FF202020" }, { "text", lf.textColour, "FFE0E0E0" },
        { "panel", lf.panelColour, "E8202020" },        { "header", lf.headerColour, "FF303030" },
        { "widget", lf.widgetColour, "FF202020" },      { "track", lf.trackColour, "FF202020" },
        { "buttonOn", lf.buttonOnColour, "FFE0E0E0" },  { "outline", lf.outlineColour, "FF202020" },
        { "divider", lf.dividerColour, "33E0E0E0" },    { "sourceTint", lf.sourceTintColour, "2E3080FF" },
        { "strongOutline", lf.strongOutlineColour, "FFE0E0E0" }, { "emphasis", lf.emphasisColour, "FF202020" },
        { "headerText", lf.headerTextColour, "D6E0E0E0" },
        // Scheme outline: 0.1 x 255 = 25.5 rounds half to even.
        { "scheme outline", lf.getCurrentColourScheme().getUIColour (juce::LookAndFeel_V4::ColourScheme::outline), "1AE0E0E0" },
        { "scheme highlightedText", lf.getCurrentColourScheme().getUIColour (juce::LookAndFeel_V4::ColourScheme::highlightedText), "FF202020" },
        { "ComboBox background", lf.findColour (juce::ComboBox::backgroundColourId), "FF202020" },
        { "TextEditor outline", lf.findColour (juce::TextEditor::outlineColourId), "99E0E0E0" },
        { "TextEditor highlight", lf.findColour (juce::TextEditor::highlightColourId), "FFE0E0E0" },
        { "TextButton textOn", lf.findColour (juce::TextButton::textColourOnId), "FF202020" },
        { "ScrollBar thumb", lf.findColour (juce::ScrollBar::thumbColourId), "FFE0E0E0" },
        { "TableHeader text", lf.findColour (juce::TableHeaderComponent::textColourId), "D6E0E0E0" },
        { "ListBox text", lf.findColour (juce::ListBox::textColourId), "FFE0E0E0" },
        { "Slider thumb", lf.findColour (juce::Slider::thumbColourId), "FF202020" },
    };
    // Each failing entry reports its name, so one mismatch does not hide the others.
    for (const auto& p : palette)
        EXPECT_EQ (hex (p.actual), p.expected) << p.name;

    // The accent of another style is that style's colour.
    EXPECT_EQ (hex (theme.getLookAndFeel (3).accentColour), "FFE0E0E0");
    EXPECT_EQ (hex (theme.getLookAndFeel (3).emphasisColour), "FFE0E0E0");
}

TEST_F (PluginLookAndFeelTest, LightPaletteAndColourIds)
{
    // In the light palette the text keeps alpha `FA`, and outlines and dividers are translucent
    // versions of the text colour.
    auto& lf = use (lightColours);
    EXPECT_TRUE (lf.isLight);

    const struct { const char* name; juce::Colour actual; const char* expected; } palette[] = {
        { "background", lf.backgroundColour, "FFFFFFFF" }, { "text", lf.textColour, "FA000000" },
        { "outline", lf.outlineColour, "38000000" },     { "divider", lf.dividerColour, "2E000000" },
        { "sourceTint", lf.sourceTintColour, "210000FF" }, { "strongOutline", lf.strongOutlineColour, "4C000000" },
        { "emphasis", lf.emphasisColour, "FF0000EC" },    { "headerText", lf.headerTextColour, "D6000000" },
        { "scheme outline", lf.getCurrentColourScheme().getUIColour (juce::LookAndFeel_V4::ColourScheme::outline), "38000000" },
        { "scheme highlightedFill", lf.getCurrentColourScheme().getUIColour (juce::LookAndFeel_V4::ColourScheme::highlightedFill), "FF0000D2" },
        { "TextEditor outline", lf.findColour (juce::TextEditor::outlineColourId), "38000000" },
        { "TextEditor focused outline", lf.findColour (juce::TextEditor::focusedOutlineColourId), "8C0000EC" },
        { "TextEditor highlighted text", lf.findColour (juce::TextEditor::highlightedTextColourId), "FFFFFFFF" },
        { "ProgressBar foreground", lf.findColour (juce::ProgressBar::foregroundColourId), "FF0000EC" },
        { "TextButton textOn", lf.findColour (juce::TextButton::textColourOnId), "FA000000" },
        { "ScrollBar thumb", lf.findColour (juce::ScrollBar::thumbColourId), "75000000" },
        { "Slider textbox highlight", lf.findColour (juce::Slider::textBoxHighlightColourId), "FF0000D2" },
    };
    for (const auto& p : palette)
        EXPECT_EQ (hex (p.actual), p.expected) << p.name;
}

TEST_F (PluginLookAndFeelTest, LightPaletteDerivesFromTheThemeColours)
{
    // A coloured text colour exercises the saturation boost, a blue source the emphasis shades.
    // Expected values: an independent emulation of the 8-bit colour arithmetic (interpolation in
    // 1/256 steps, truncating darker, HSB round trip) in Python.
    auto& lf = use ({ 0x2E7BD6, 0xE6E2D8, 0x3FA34D, 0x4A3B2C });
    // The rest of the table assumes light mode, so the test stops if the brightness rule ever
    // classes this normal colour as dark.
    ASSERT_TRUE (lf.isLight);

    const auto scheme = lf.getCurrentColourScheme();
    const struct { const char* name; juce::Colour actual; const char* expected; } palette[] = {
        { "accent", lf.accentColour, "FFE6E2D8" },      { "source", lf.sourceColour, "FF2E7BD6" },
        { "background", lf.backgroundColour, "FFF2F0EB" }, { "text", lf.textColour, "FA463729" },
        { "panel", lf.panelColour, "FFF6F6F4" },        { "header", lf.headerColour, "FFF9F9F8" },
        { "widget", lf.widgetColour, "FFFBFBFA" },      { "track", lf.trackColour, "FEDCDAD5" },
        { "buttonOn", lf.buttonOnColour, "FFD9E4F1" },  { "outline", lf.outlineColour, "38463729" },
        { "divider", lf.dividerColour, "2E463729" },    { "sourceTint", lf.sourceTintColour, "212E7BD6" },
        { "strongOutline", lf.strongOutlineColour, "4C463729" }, { "emphasis", lf.emphasisColour, "FF2A71C6" },
        { "headerText", lf.headerTextColour, "D6463729" },
        { "scheme menuBackground", scheme.getUIColour (juce::LookAndFeel_V4::ColourScheme::menuBackground), "FFFBFBFA" },
        { "scheme highlightedFill", scheme.getUIColour (juce::LookAndFeel_V4::ColourScheme::highlightedFill), "FF2564B0" },
        { "TabbedButtonBar tabOutline", lf.findColour (juce::TabbedButtonBar::tabOutlineColourId), "FED9D5CF" },
        { "ProgressBar background", lf.findColour (juce::ProgressBar::backgroundColourId), "FEDCDAD5" },
        { "TableHeader background", lf.findColour (juce::TableHeaderComponent::backgroundColourId), "FFF9F9F8" },
        { "TableHeader highlight", lf.findColour (juce::TableHeaderComponent::highlightColourId), "212E7BD6" },
        { "TextButton buttonOn", lf.findColour (juce::TextButton::buttonOnColourId), "FFD9E4F1" },
        { "ComboBox outline", lf.findColour (juce::ComboBox::outlineColourId), "38463729" },
        { "Tooltip outline", lf.findColour (juce::TooltipWindow::outlineColourId), "4C463729" },
    };
    for (const auto& p : palette)
        EXPECT_EQ (hex (p.actual), p.expected) << p.name;

    // In light mode style 3 takes the output colour as its accent, while emphasis stays the
    // darkened source, the same as style 1.
    EXPECT_EQ (hex (theme.getLookAndFeel (3).accentColour), "FF4A3B2C");
    EXPECT_EQ (hex (theme.getLookAndFeel (3).emphasisColour), "FF2A71C6");
}

TEST_F (PluginLookAndFeelTest, LightThemeStartsAtBrightness128)
{
    // `0x808080` and `0x000080` both have a largest channel of 128 and come out light, while
    // `0x7F7F7F`, at 127, comes out dark.
    const struct { uint32_t normal; bool light; } cases[] = { { 0x808080, true }, { 0x7F7F7F, false }, { 0x000080, true } };
    for (const auto& c : cases)
    {
        // A fresh theme per case keeps the colours of one case from leaking into the next.
        PluginTheme local;
        setThemeColours (local, { 0x3080FF, c.normal, 0x00AA00, 0xE0E0E0 });
        EXPECT_EQ (local.getLookAndFeel (1).isLight, c.light) << std::hex << c.normal;
    }
}

// Windows take the palette again only when the counter moves: it moves once for each change of
// the theme's colours, never for an update that changed nothing.
TEST_F (PluginLookAndFeelTest, PaletteUpdatesCountOnlyRealChanges)
{
    auto& lf = use (darkColours);
    const auto text = lf.textColour;
    const auto counter = lf.changeCounter;
    // Two updates with unchanged colours must leave both the palette and the counter as they were.
    lf.updatePalette();
    lf.updatePalette();
    EXPECT_EQ (lf.textColour, text);
    EXPECT_EQ (lf.changeCounter, counter);

    theme.setColour (PluginTheme::COLOUR_OUTPUT, juce::Colour (0xFF123456));
    lf.updatePalette();
    // A single changed colour raises the counter by exactly one, and the text colour follows the
    // new output colour.
    EXPECT_EQ (lf.changeCounter, counter + 1);
    EXPECT_NE (lf.textColour, text);
}

TEST_F (PluginLookAndFeelTest, FadesMoveChannelsAndKeepAlpha)
{
    // Alpha `0x40` must survive both fades, since only the RGB channels move.
    const juce::Colour grey (0x40808080);
    const struct { const std::array<uint32_t, 4>* colours; float amount; const char* background; const char* foreground; } cases[] = {
        // Dark: c / 1.7 and 255 - 127 / 1.55; light: 255 - 127 / 1.74 and c / 1.48, truncated.
        { &darkColours, 1.0f, "404B4B4B", "40ADADAD" },
        { &lightColours, 1.0f, "40B6B6B6", "40565656" },
        { &darkColours, 0.0f, "40808080", "40808080" },
        { &lightColours, 0.0f, "40808080", "40808080" },
    };
    // For example, dark at amount 1 gives 128 / 1.7 = 75.3, truncated to `0x4B`, and 255 - 127 /
    // 1.55 = 173.1, truncated to `0xAD`. Light gives 255 - 72.99 = 182 (`0xB6`) and 128 / 1.48 =
    // 86.5, truncated to `0x56`. An amount of 0 leaves the colour as it was.
    for (const auto& c : cases)
    {
        PluginTheme local;
        setThemeColours (local, *c.colours);
        auto& lf = local.getLookAndFeel (1);
        SCOPED_TRACE (lf.isLight ? "light" : "dark");
        EXPECT_EQ (hex (lf.fadeTowardsBackground (c.amount, grey)), c.background);
        EXPECT_EQ (hex (lf.fadeTowardsForeground (c.amount, grey)), c.foreground);
    }
}

TEST (PluginLookAndFeel, ComboBoxLikeTextArea)
{
    // (100, 24) gives x 7, y 1, width 100 - 30 = 70 and height 20. When the width or height is too
    // small, it is clamped to 0 rather than made negative.
    EXPECT_EQ (PluginLookAndFeel::getComboBoxLikeTextArea (20, 3), juce::Rectangle<int> (7, 1, 0, 0));
    EXPECT_EQ (PluginLookAndFeel::getComboBoxLikeTextArea (100, 24), juce::Rectangle<int> (7, 1, 70, 20));
    EXPECT_EQ (PluginLookAndFeel::getComboBoxLikeTextArea (0, 0), juce::Rectangle<int> (7, 1, 0, 0));
}

TEST_F (PluginLookAndFeelTest, FontOverridesFitTheControlHeight)
{
    auto& lf = use (darkColours);

    juce::TextButton button ("Open");
    // The expected sizes fit the height minus 4, capped at 11 points with a minimum of 1. For
    // example, 14 gives 10, 15 gives 11 and 4 gives 1. A height of 0 gets the full 11.
    const struct { int height; float points; } buttonCases[] = { { 0, 11 }, { 30, 11 }, { 10, 6 }, { 4, 1 }, { 15, 11 }, { 14, 10 } };
    for (const auto& c : buttonCases)
    {
        const auto font = lf.getTextButtonFont (button, c.height);
        EXPECT_FLOAT_EQ (font.getHeightInPoints(), c.points) << "height " << c.height;
        EXPECT_EQ (font.getTypefaceName(), "IBM Plex Mono");
    }
    // The `symbolic` property switches the button to the icon face at 15 points for a 24-pixel
    // height.
    button.getProperties().set ("symbolic", true);
    EXPECT_EQ (lf.getTextButtonFont (button, 24).getTypefaceName(), "Material Icons");
    EXPECT_FLOAT_EQ (lf.getTextButtonFont (button, 24).getHeightInPoints(), 15.0f);

    juce::ComboBox combo;
    combo.setSize (100, 12);
    // A 12-pixel combo box gets an 8-point font, while the popup menu font is a fixed 12 points.
    EXPECT_FLOAT_EQ (lf.getComboBoxFont (combo).getHeightInPoints(), 8.0f);
    EXPECT_FLOAT_EQ (lf.getPopupMenuFont().getHeightInPoints(), 12.0f);

    juce::Label plain;
    plain.setSize (100, 20);
    EXPECT_FLOAT_EQ (lf.getLabelFont (plain).getHeightInPoints(), 11.0f);
    EXPECT_EQ (lf.getLabelFont (plain).getTypefaceName(), "IBM Plex Mono");

    // A styled font keeps its face and only shrinks to the height inside the border (1 + 1).
    juce::Label styled;
    styled.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 40.0f, juce::Font::plain));
    styled.setSize (100, 30);
    // A 30-pixel label leaves 28 pixels inside its 1 + 1 border, so the 40-pixel font shrinks to
    // 28. At 60 pixels it fits and keeps its height of 40.
    EXPECT_FLOAT_EQ (lf.getLabelFont (styled).getHeight(), 28.0f);
    EXPECT_EQ (lf.getLabelFont (styled).getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
    styled.setSize (100, 60);
    EXPECT_FLOAT_EQ (lf.getLabelFont (styled).getHeight(), 40.0f);

    EXPECT_EQ (lf.getMenuWindowFlags(), 0);
}

TEST (PluginLookAndFeel, SoftShadowFadesOverItsRadius)
{
    juce::Image image (juce::Image::ARGB, 100, 100, true);
    {
        juce::Graphics g (image);
        // The shadow colour has alpha round (0.42 x 255) = 107, and the radius is 6 around the 40
        // x 40 square at (30, 30).
        PluginLookAndFeel::drawSoftShadow (0.0f, g, juce::Colours::black.withAlpha (0.42f), 6.0f, { 30, 30, 40, 40 }, 0, 0);
    }

    // Seven layers over the centre, layer n with alpha (1 - n/6)^2 x round (107 x 0.8) / 255.
    double clear = 1.0;
    for (int n = 0; n <= 6; ++n)
    {
        const auto f = (1.0 - n / 6.0) * (1.0 - n / 6.0);
        // Composites the layers as a product of their transparencies, with each layer's alpha
        // rounded to 8 bits as in the drawing itself.
        clear *= 1.0 - std::round (f * 86.0) / 255.0;
    }
    EXPECT_NEAR (pixel (image, 50, 50).getFloatAlpha(), 1.0 - clear, 3.0 / 255.0);

    // x 28 is 2 pixels outside the square's edge at 30, x 25 is 5 pixels outside, and x 22, at 8
    // pixels outside, lies beyond the 6-pixel radius.
    const auto edge = pixel (image, 28, 50).getFloatAlpha();
    const auto fringe = pixel (image, 25, 50).getFloatAlpha();
    EXPECT_GT (edge, fringe);
    EXPECT_GT (fringe, 0.0f);
    EXPECT_LT (edge, pixel (image, 50, 50).getFloatAlpha());
    EXPECT_EQ (pixel (image, 22, 50).getAlpha(), 0);

    // No radius or no area: nothing.
    juce::Image untouched (juce::Image::ARGB, 20, 20, true);
    {
        juce::Graphics g (untouched);
        // A zero radius and a zero-width area each leave the image untouched.
        PluginLookAndFeel::drawSoftShadow (5.0f, g, juce::Colours::black, 0.0f, { 2, 2, 10, 10 }, 0, 0);
        PluginLookAndFeel::drawSoftShadow (5.0f, g, juce::Colours::black, 6.0f, { 2, 2, 0, 10 }, 0, 0);
    }
    EXPECT_EQ (pixel (untouched, 6, 6).getAlpha(), 0);
}

TEST (PluginLookAndFeel, GlossHighlightGlowsInsideTheEdgeOnly)
{
    juce::Path square;
    square.addRectangle (10, 10, 40, 40);
    juce::Image image (juce::Image::ARGB, 60, 60, true);
    {
        juce::Graphics g (image);
        // The highlight is clipped to the path, with a stroke strongest at the edge and fading to
        // nothing 5 pixels in.
        PluginLookAndFeel::drawGlossHighlight (g, square, juce::Colours::white, 2.0f, 0, 0);
        // The state was restored: drawing outside the path works again.
        g.setColour (juce::Colours::red);
        // If the clip from the highlight had stayed in place, this red corner outside the path
        // would not appear.
        g.fillRect (0, 0, 2, 2);
    }
    EXPECT_EQ (pixel (image, 5, 30).getAlpha(), 0);  // outside the path
    EXPECT_GT (pixel (image, 11, 30).getAlpha(), pixel (image, 13, 30).getAlpha()); // strongest at the edge
    EXPECT_GT (pixel (image, 13, 30).getAlpha(), 0);
    EXPECT_EQ (pixel (image, 30, 30).getAlpha(), 0); // the stroke reaches 5 pixels in
    EXPECT_EQ (pixel (image, 0, 0), juce::Colours::red);
}

TEST_F (PluginLookAndFeelTest, DropShadowOfAnEmptyAreaDrawsNothing)
{
    // Both palettes run. The image is reused, so the second drawing goes onto the same pixels
    // after the empty one is checked.
    for (const auto* colours : { &darkColours, &lightColours })
    {
        PluginTheme local;
        setThemeColours (local, *colours);
        juce::Component component;
        juce::Image image (juce::Image::ARGB, 40, 40, true);
        {
            juce::Graphics g (image);
            local.getLookAndFeel (1).drawDropShadow (g, component, { 10, 10, 0, 20 });
        }
        EXPECT_EQ (pixel (image, 10, 20).getAlpha(), 0);

        {
            juce::Graphics g (image);
            local.getLookAndFeel (1).drawDropShadow (g, component, { 10, 10, 20, 20 });
        }
        EXPECT_GT (pixel (image, 20, 20).getAlpha(), 0);
    }
}

TEST_F (PluginLookAndFeelTest, ComboBoxBodyFillsAndScalesAlphaWhenDisabled)
{
    // The disabled alpha is 0.42 x 255 = 107 in light mode and 0.55 x 255 = 140 in dark mode.
    const struct { const std::array<uint32_t, 4>* colours; bool enabled; int alpha; } cases[] = {
        { &lightColours, true, 255 }, { &lightColours, false, 107 }, // 0.42
        { &darkColours, true, 255 },  { &darkColours, false, 140 },  // 0.55
    };
    for (const auto& c : cases)
    {
        PluginTheme local;
        setThemeColours (local, *c.colours);
        auto& lf = local.getLookAndFeel (1);
        SCOPED_TRACE (testing::Message() << (lf.isLight ? "light" : "dark") << (c.enabled ? " enabled" : " disabled"));

        juce::Image image (juce::Image::ARGB, 120, 30, true);
        {
            juce::Graphics g (image);
            lf.drawComboBoxBody (g, lf.widgetColour, c.enabled, false, false, false, { 0, 0, 120, 30 });
        }
        // Below the gloss, left of the divider and the arrows.
        const auto body = pixel (image, 30, 22);
        EXPECT_NEAR (body.getAlpha(), c.alpha, 1);
        // The colour channels are checked only in light mode, where the fill keeps the widget
        // colour's red and blue within 2.
        if (lf.isLight)
        {
            EXPECT_NEAR (body.getRed(), lf.widgetColour.getRed(), 2);
            EXPECT_NEAR (body.getBlue(), lf.widgetColour.getBlue(), 2);
        }
        // Outside the body nothing is drawn.
        EXPECT_EQ (pixel (image, 119, 29).getAlpha(), 0);
    }
}

TEST_F (PluginLookAndFeelTest, ComboBoxArrowsSitInTheRightmostTwentyPixels)
{
    auto& lf = use (lightColours);
    juce::Image image (juce::Image::ARGB, 120, 30, true);
    {
        juce::Graphics g (image);
        lf.drawComboBoxBody (g, lf.widgetColour, true, false, false, false, { 0, 0, 120, 30 });
    }
    // Body (0, 0, 119, 29): the 14 x 14 arrow box starts at x 99, y 7.5; the up arrow's tip is at (106, 9).
    const auto fill = pixel (image, 60, 12);
    // Both arrow points lie in the arrow box at x 106 and must be clearly darker than the body
    // fill. x 90 is still left of the box and matches the fill.
    EXPECT_LT (pixel (image, 106, 12).getBrightness(), fill.getBrightness() - 0.2f);
    EXPECT_LT (pixel (image, 106, 17).getBrightness(), fill.getBrightness() - 0.2f);
    EXPECT_NEAR (pixel (image, 90, 12).getBrightness(), fill.getBrightness(), 0.01f);
}

TEST_F (PluginLookAndFeelTest, TabTextIsLaidOutWithoutSurroundingBlanks)
{
    auto& lf = use (darkColours);
    juce::TabbedButtonBar bar (juce::TabbedButtonBar::TabsAtTop);
    // The tab name has two blanks on each side, but the layout must hold only the six glyphs of
    // the word.
    bar.addTab ("  Levels  ", juce::Colours::grey, -1);
    auto* button = bar.getTabButton (0);
    ASSERT_NE (button, nullptr);

    juce::TextLayout layout;
    // The layout is filled for a width of 200, which leaves room for a single line.
    lf.drawTabButtonText (*button, lf.textColour, layout, 200.0f);
    ASSERT_EQ (layout.getNumLines(), 1);

    int glyphs = 0;
    for (auto* run : layout.getLine (0).runs)
    {
        glyphs += run->glyphs.size();
        // Every run must use the mono face and the colour that was passed in.
        EXPECT_EQ (run->font.getTypefaceName(), "IBM Plex Mono");
        EXPECT_EQ (run->colour, lf.textColour);
    }
    EXPECT_EQ (glyphs, 6);
}
