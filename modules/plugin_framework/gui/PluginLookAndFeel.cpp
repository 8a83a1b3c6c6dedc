/*
 * Derives a palette, a V4 colour scheme and per-component colour ids from four theme colours, and
 * supplies theme fonts and the drawing helpers used by the control drawers. updatePalette must run
 * before drawing, because member helpers such as drawDropShadow and drawComboBoxBody read the
 * palette and isLight. It also skips all work while its four inputs are unchanged. Text sizes
 * follow control heights through getFittedTextSize. The helpers branch on isLight: flat fills and
 * outlines on a light background, or gradients, bevels and layered shadows on a dark one.
 */
#include "gui/PluginLookAndFeel.h"

#include "gui/PluginLookAndFeelShared.h"
#include "gui/PluginTheme.h"

#include <algorithm>
#include <cmath>

using namespace PluginLookAndFeelShared;

// Keeps a pointer to the theme, so the theme must outlive this object. The palette members hold
// default colours until the first updatePalette.
PluginLookAndFeel::PluginLookAndFeel (PluginTheme& owner, int style)
    : theme (&owner), styleIndex (style)
{
}

//==============================================================================
void PluginLookAndFeel::updatePalette()
{
    // The palette follows from these four colours alone: while they stay, so does the palette,
    // and the windows drawn with it need not take it again.
    const std::array<juce::uint32, 4> inputs { theme->getColour (styleIndex).getARGB(),
                                               theme->getColour (PluginTheme::COLOUR_SOURCE).getARGB(),
                                               theme->getBackgroundColour().getARGB(),
                                               theme->getColour (PluginTheme::COLOUR_OUTPUT).getARGB() };
    // The changeCounter test makes the first call always compute, whatever paletteInputs starts
    // as. A later call with the same four ARGB values returns before touching any colour or the
    // counter.
    if (changeCounter > 0 && inputs == paletteInputs)
        return;
    paletteInputs = inputs;

    // Only this input depends on the style index; the other three are the same for every
    // look-and-feel of one theme.
    accentColour = juce::Colour (inputs[0]);
    sourceColour = juce::Colour (inputs[1]);
    backgroundColour = juce::Colour (inputs[2]);
    const auto output = juce::Colour (inputs[3]);

    // Exactly 0.5 counts as light: a background whose largest channel is 128 or more.
    isLight = backgroundColour.getBrightness() >= 0.5f;

    if (isLight)
    {
        // The output colour is pulled 4.5% towards black and its saturation is raised 4%, capped
        // at 1, so 0.98 becomes 1.0 rather than 1.0192. Alpha is set to 250.
        const auto t = output.interpolatedWith (black, 0.045f);
        textColour = juce::Colour (t.getHue(), std::min (1.0f, 1.04f * t.getSaturation()), t.getBrightness(), (juce::uint8) 250);
        panelColour = backgroundColour.interpolatedWith (white, 0.55f).interpolatedWith (sourceColour, 0.01f);
        headerColour = panelColour.interpolatedWith (white, 0.42f);
        widgetColour = backgroundColour.interpolatedWith (white, 0.82f).interpolatedWith (sourceColour, 0.004f);
        trackColour = backgroundColour.interpolatedWith (textColour, 0.1f).interpolatedWith (sourceColour, 0.008f);
        emphasisColour = sourceColour.darker (0.08f);
        buttonOnColour = widgetColour.interpolatedWith (emphasisColour, 0.16f);
        outlineColour = withAlphaByte (textColour, 56);
        dividerColour = withAlphaByte (textColour, 46);
        sourceTintColour = withAlphaByte (sourceColour, 33);
        strongOutlineColour = withAlphaByte (textColour, 76);
        headerTextColour = withAlphaByte (textColour, 214);
    }
    else
    {
        // In the dark theme, widget, track and outline all equal the background, so controls stand
        // apart through the gradients, bevels and shadows the drawers add.
        textColour = output;
        panelColour = withAlphaByte (backgroundColour, 232);
        headerColour = backgroundColour.brighter (0.08f);
        widgetColour = backgroundColour;
        trackColour = backgroundColour;
        buttonOnColour = output;
        outlineColour = backgroundColour;
        dividerColour = withAlphaByte (output, 51);
        sourceTintColour = withAlphaByte (sourceColour, 46);
        strongOutlineColour = output;
        emphasisColour = accentColour;
        headerTextColour = withAlphaByte (textColour, 214);
    }

    // One highlight fill serves the scheme, the slider text box and the text editor selection, so
    // all three agree.
    const auto highlightedFill = isLight ? emphasisColour.darker (0.12f) : buttonOnColour;
    // The nine entries follow JUCE's ColourScheme order: window background, widget background
    // (fully transparent here), menu background, outline, default text, default fill, highlighted
    // text, highlighted fill and menu text. Setting a scheme resets the V4 colour ids, so it must
    // come before the overrides below.
    setColourScheme ({ backgroundColour,
                       backgroundColour.withAlpha ((juce::uint8) 0),
                       isLight ? widgetColour : panelColour,
                       isLight ? withAlphaByte (textColour, 56) : textColour.withAlpha (0.1f),
                       textColour,
                       isLight ? widgetColour : textColour,
                       isLight ? white : backgroundColour,
                       highlightedFill,
                       textColour });

    const auto sourceDarker = sourceColour.darker (0.08f);
    // Ids not listed here keep the values the scheme gave them.
    const struct { int id; juce::Colour colour; } overrides[] = {
        { juce::BooleanPropertyComponent::backgroundColourId, backgroundColour },
        { juce::ResizableWindow::backgroundColourId, backgroundColour },
        { juce::TabbedButtonBar::tabOutlineColourId, backgroundColour.interpolatedWith (textColour, isLight ? 0.14f : 0.2f) },
        { juce::TooltipWindow::backgroundColourId, widgetColour },
        { juce::ProgressBar::backgroundColourId, trackColour },
        { juce::AlertWindow::backgroundColourId, backgroundColour },
        { juce::TextEditor::backgroundColourId, widgetColour },
        { juce::ComboBox::backgroundColourId, widgetColour },
        { juce::ComboBox::outlineColourId, outlineColour },
        { juce::ListBox::backgroundColourId, widgetColour },
        { juce::ListBox::outlineColourId, dividerColour },
        { juce::TableHeaderComponent::backgroundColourId, headerColour },
        { juce::TableHeaderComponent::outlineColourId, dividerColour },
        { juce::TableHeaderComponent::highlightColourId, sourceTintColour },
        { juce::Slider::backgroundColourId, widgetColour },
        { juce::Slider::textBoxBackgroundColourId, widgetColour },
        { juce::Slider::textBoxOutlineColourId, outlineColour },
        { juce::Slider::textBoxHighlightColourId, highlightedFill },
        { juce::TextButton::buttonColourId, widgetColour },
        { juce::TextButton::buttonOnColourId, buttonOnColour },
        { juce::TabbedButtonBar::tabTextColourId, textColour },
        { juce::TabbedButtonBar::frontOutlineColourId, withAlphaByte (textColour, 153) },
        { juce::TabbedButtonBar::frontTextColourId, textColour },
        { juce::ScrollBar::thumbColourId, isLight ? withAlphaByte (textColour, 117) : textColour },
        { juce::TooltipWindow::textColourId, textColour },
        { juce::TooltipWindow::outlineColourId, strongOutlineColour },
        { juce::ToggleButton::textColourId, textColour },
        { juce::ProgressBar::foregroundColourId, isLight ? sourceDarker : textColour },
        { juce::AlertWindow::textColourId, textColour },
        { juce::AlertWindow::outlineColourId, strongOutlineColour },
        { juce::CaretComponent::caretColourId, textColour },
        { juce::TextEditor::outlineColourId, textColour.withAlpha (isLight ? 0.22f : 0.6f) },
        { juce::TextEditor::focusedOutlineColourId, isLight ? withAlphaByte (sourceDarker, 140) : withAlphaByte (textColour, 153) },
        { juce::TextEditor::highlightColourId, highlightedFill },
        { juce::TextEditor::highlightedTextColourId, isLight ? white : backgroundColour },
        { juce::ComboBox::arrowColourId, textColour },
        { juce::ComboBox::textColourId, textColour },
        { juce::Label::textColourId, textColour },
        { juce::ListBox::textColourId, textColour },
        { juce::TableHeaderComponent::textColourId, headerTextColour },
        { juce::TextEditor::textColourId, textColour },
        { juce::TextButton::textColourOffId, textColour },
        { juce::TextButton::textColourOnId, isLight ? textColour : backgroundColour },
        { juce::HyperlinkButton::textColourId, textColour },
        { juce::Slider::thumbColourId, accentColour },
    };
    for (const auto& o : overrides)
        setColour (o.id, o.colour);

    ++changeCounter;
}

juce::Colour PluginLookAndFeel::fadeTowardsBackground (float amount, juce::Colour colour) const
{
    // Light: each channel rises towards 255, so c = 100 with amount 1 gives 255 - 155 / 1.74 =
    // 165.9, truncated to 165. Dark: each channel shrinks, so 200 with amount 1 gives 200 / 1.7 =
    // 117. Amount 0 leaves the colour unchanged.
    const auto map = [this, amount] (juce::uint8 c) -> juce::uint8
    {
        return isLight ? (juce::uint8) (255.0f - (255.0f - (float) c) / (1.0f + 0.74f * amount))
                       : (juce::uint8) ((float) c / (1.0f + 0.7f * amount));
    };
    return juce::Colour (map (colour.getRed()), map (colour.getGreen()), map (colour.getBlue()), colour.getAlpha());
}

juce::Colour PluginLookAndFeel::fadeTowardsForeground (float amount, juce::Colour colour) const
{
    const auto map = [this, amount] (juce::uint8 c) -> juce::uint8
    {
        // Light divides, so 200 with amount 1 gives 200 / 1.48 = 135. Dark lifts, so 100 with
        // amount 1 gives 255 - 155 / 1.55 = 155.
        return isLight ? (juce::uint8) ((float) c / (1.0f + 0.48f * amount))
                       : (juce::uint8) (255.0f - (255.0f - (float) c) / (1.0f + 0.55f * amount));
    };
    return juce::Colour (map (colour.getRed()), map (colour.getGreen()), map (colour.getBlue()), colour.getAlpha());
}

juce::Rectangle<int> PluginLookAndFeel::getComboBoxLikeTextArea (int width, int height)
{
    // A 120 by 24 button gives (7, 1, 90, 20), leaving 23 pixels on the right for the 20-pixel
    // arrow column. max stops tiny controls from getting a negative size.
    return { 7, 1, std::max (0, width - 30), std::max (0, height - 4) };
}

float PluginLookAndFeel::getFittedTextSize (int height)
{
    // Heights of 15 and up give 13, 10 gives 8, and 1 to 5 give 3. A height of 0 or less, for a
    // control not yet laid out, gets 13.
    return height <= 0 ? 13.0f : (float) juce::jlimit (3, 13, height - 2);
}

//==============================================================================
juce::Font PluginLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    const auto size = getFittedTextSize (buttonHeight);
    // A button without the property reads as false and gets the text font.
    if (static_cast<bool> (button.getProperties()["symbolic"]))
        return theme->getIconFont (size);
    return theme->getFont (size);
}

juce::Font PluginLookAndFeel::getComboBoxFont (juce::ComboBox& comboBox)
{
    return theme->getFont (getFittedTextSize (comboBox.getHeight()));
}

juce::Font PluginLookAndFeel::getPopupMenuFont()
{
    return theme->getFont (14.0f);
}

juce::Font PluginLookAndFeel::getLabelFont (juce::Label& label)
{
    // Matching is by face name alone, so a label set explicitly to the default sans-serif face is
    // treated as unstyled.
    auto font = label.getFont();

    // A label whose font was never styled gets the theme's text font.
    if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
        return theme->getFont (getFittedTextSize (label.getHeight()));

    // A styled font keeps its face but shrinks to the room inside the border: a 20-pixel label
    // with 2-pixel borders caps it at 16. With less than a pixel of room it is left alone.
    const auto border = getLabelBorderSize (label);
    const auto available = label.getHeight() - border.getTop() - border.getBottom();
    if (available >= 1 && font.getHeight() > (float) available)
        font.setHeight ((float) available);
    return font;
}

//==============================================================================
juce::Rectangle<float> PluginLookAndFeel::roundRect (juce::Rectangle<float> r)
{
    // Fields round separately, so x 0.6 with width 10.6 gives a right edge of 12, while the exact
    // edge 11.2 would round to 11.
    return { (float) juce::roundToInt (r.getX()), (float) juce::roundToInt (r.getY()),
             (float) juce::roundToInt (r.getWidth()), (float) juce::roundToInt (r.getHeight()) };
}

void PluginLookAndFeel::drawSoftShadow (float baseCorner, juce::Graphics& g, juce::Colour colour, float radius,
                                        juce::Rectangle<float> area, float dx, float dy)
{
    // Nothing is drawn for an empty area or a radius of zero or less.
    if (area.getWidth() <= 0 || area.getHeight() <= 0 || radius <= 0)
        return;

    // The peak is 80% of the colour's alpha: alpha 255 gives 204 / 255 = 0.8.
    const auto a = (float) std::min (juce::roundToInt (colour.getAlpha() * 0.8f), 255) / 255.0f;

    // Seven layers from the outermost (transparent) to the rectangle itself (alpha a).
    for (int n = 6; n >= 0; --n)
    {
        // n = 6 is radius larger on each side and fully transparent, n = 3 is half that at a / 4,
        // and n = 0 is the area itself at a. Drawn outermost first, the layers pile up towards the
        // area.
        const auto r = radius * (float) n / 6.0f;
        const auto fall = 1.0f - (float) n / 6.0f;
        g.setColour (colour.withAlpha (fall * fall * a));
        g.fillRoundedRectangle (area.getX() - r + dx, area.getY() - r + dy,
                                std::max (area.getWidth() + 2 * r, 0.0f), std::max (area.getHeight() + 2 * r, 0.0f),
                                r + baseCorner);
    }
}

void PluginLookAndFeel::drawDropShadow (juce::Graphics& g, const juce::Component& component, juce::Rectangle<float> area) const
{
    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return;

    const bool disabled = ! component.isEnabled();
    constexpr float corner = 5.0f;

    if (! isLight)
    {
        // Dark theme: one shadow of radius 6, from the background pulled 42% towards black, around
        // the area grown a pixel per side and offset by (1.5, 1.75). Its alpha is 0.42, or 0.25
        // when disabled.
        const auto colour = backgroundColour.interpolatedWith (black, 0.42f).withAlpha (disabled ? 0.25f : 0.42f);
        drawSoftShadow (corner, g, colour, 6.0f,
                        { area.getX() - 1, area.getY() - 1, std::max (area.getWidth() + 2, 0.0f), std::max (area.getHeight() + 2, 0.0f) },
                        1.5f, 1.75f);
        return;
    }

    // Light theme: an even halo plus a tighter shadow dropped 1.5 pixels. The halo's alpha is a
    // rounded to a byte and halved, so 0.15 gives 38 / 255 / 2, about 0.075.
    const auto a = disabled ? 0.09f : 0.15f;
    const juce::Rectangle<float> r (area.getX() - 0.5f, area.getY() - 0.5f,
                                    std::max (area.getWidth() + 1, 0.0f), std::max (area.getHeight() + 1, 0.0f));
    drawSoftShadow (corner, g, black.withAlpha ((float) juce::roundToInt (a * 255.0f) / 255.0f * 0.5f), 10.0f, r, 0, 0);
    drawSoftShadow (corner, g, black.withAlpha (a), 8.0f, r, 0, 1.5f);
}

void PluginLookAndFeel::drawGlossHighlight (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float size,
                                            float dx, float dy)
{
    if (size <= 0)
        return;

    // Clipping to the path keeps only the inner half of each stroke, so the glow lies inside the
    // shape. The saved state restores the clip on return.
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (path);

    auto edge = path;
    if (dx != 0 || dy != 0)
        edge.applyTransform (juce::AffineTransform::translation (dx, dy));

    // Three strokes run from widest and faintest to narrowest and strongest: size 1 gives widths
    // 5, 3 and 1 at 0.06, 0.17 and 0.28 of the colour's alpha. The 1-pixel floor keeps the widest
    // stroke from vanishing.
    const auto w = std::max (5.0f * size, 1.0f);
    const auto alpha = colour.getFloatAlpha();
    for (int i = 0; i < 3; ++i)
    {
        g.setColour (colour.withAlpha ((0.06f + 0.11f * (float) i) * alpha));
        g.strokePath (edge, juce::PathStrokeType (w + (1.0f - w) * (float) i / 2.0f,
                                                  juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

void PluginLookAndFeel::drawArrowPair (juce::Graphics& g, juce::Colour a, juce::Colour b, float amount, juce::Rectangle<float> area)
{
    const auto cx = area.getCentreX(), cy = area.getCentreY();
    // Each arrow is t high on a base t wide, with the bases a pixel either side of the centre; an
    // 11-pixel area gives t = 4.5.
    const auto t = area.getHeight() / 2 - 1;

    // amount 0.8 ends 0.4 + 0.6 × 0.8 = 88% of the way from a to b.
    auto base = a.interpolatedWith (b, 0.4f);
    if (amount > 0)
        base = base.interpolatedWith (b, amount);

    juce::Path arrows;
    arrows.addTriangle (cx - t / 2, cy - 1, cx, cy - 1 - t, cx + t / 2, cy - 1);
    arrows.addTriangle (cx - t / 2, cy + 1, cx, cy + 1 + t, cx + t / 2, cy + 1);

    for (const auto colour : { base.interpolatedWith (b, 1.0f), a, base.interpolatedWith (b, 1.0f / 3.0f) })
    {
        g.setColour (colour);
        g.fillPath (arrows);
    }
}

void PluginLookAndFeel::drawComboBoxArrows (float x, float y, juce::Graphics& g, float width, float height) const
{
    // A 14-pixel box gives an outer area 11 high (t = 4.5) and an inner one 9 high (t = 3.5), so
    // the faded outer pair rims the inner one.
    drawArrowPair (g, textColour, backgroundColour, 0.8f,
                   { x + 1.5f, y + 1.5f, std::max (width - 3, 0.0f), std::max (height - 3, 0.0f) });
    drawArrowPair (g, textColour, backgroundColour, 0.0f,
                   { x + 2.5f, y + 2.5f, std::max (width - 5, 0.0f), std::max (height - 5, 0.0f) });
}

void PluginLookAndFeel::drawComboBoxBody (juce::Graphics& g, juce::Colour colour, bool enabled, bool hot, bool down,
                                          bool highlight, juce::Rectangle<float> area) const
{
    const auto rounded = roundRect (area);
    const auto b = roundRect ({ rounded.getX() + 0.5f, rounded.getY() + 0.5f,
                                std::max (rounded.getWidth() - 1, 0.0f), std::max (rounded.getHeight() - 1, 0.0f) });
    juce::Path body;
    body.addRoundedRectangle (b, 6.0f);

    if (! isLight)
    {
        const auto c = surfaceShade (colour, 0.22f, enabled, down, hot);

        // A diagonal gradient runs from a lighter shade at 34% across the top to a darker one at
        // 66% across the bottom. Its stop at 0.55 is tinted 3% towards the accent, or 6% when
        // highlighted.
        juce::ColourGradient gradient (fadeTowardsForeground (0.07f, c), b.getX() + 0.34f * b.getWidth(), b.getY(),
                                       fadeTowardsBackground (0.32f, c), b.getX() + 0.66f * b.getWidth(), b.getBottom(), false);
        gradient.addColour (0.55, c.interpolatedWith (accentColour, highlight ? 0.06f : 0.03f).darker (0.08f));
        g.setGradientFill (gradient);
        g.fillPath (body);

        fillTextureClipped (g, *theme, body, b, hot ? 0.048f * 1.15f : 0.048f);
        drawBevelEdges (g, b, 6.0f, 5.0f, 0x52, 0x33, 0x0F);
        fillGloss (g, PluginLookAndFeelShared::area (b.getX() + 2, b.getY() + 2, b.getWidth() - 4, std::max (b.getHeight() - 4, 0.0f) * 0.42f),
                   4.0f, 0x0D);

        if (enabled && (hot || highlight))
        {
            // Only an enabled body that is hot or highlighted gets a ring. It uses the accent when
            // hot alone and a source-text mix when highlighted, drawn as a wide faint stroke under
            // a narrower stronger one.
            const auto ring = (hot && ! highlight) ? accentColour : sourceColour.interpolatedWith (textColour, 0.5f);
            g.setColour (ring.withAlpha (hot ? 0.14f : 0.1f));
            g.strokePath (body, juce::PathStrokeType (2.5f));
            g.setColour (ring.withAlpha (hot ? 0.3f : 0.24f));
            g.strokePath (body, juce::PathStrokeType (highlight ? 1.5f : 1.0f));
        }
    }
    else
    {
        // A disabled body keeps 42% of the alpha of its fill, outline and divider.
        const auto f = enabled ? 1.0f : 0.42f;
        // Style 1 uses the emphasis colour and other styles the accent; a highlighted body uses
        // the darkened source in every style.
        const auto accent = highlight ? sourceColour.darker (0.08f) : (styleIndex == 1 ? emphasisColour : accentColour);

        // down takes precedence over hot, tinting 8% towards the accent rather than 3.5%.
        auto fill = colour.interpolatedWith (widgetColour, 0.82f);
        if (down)
            fill = fill.interpolatedWith (accent, 0.08f);
        else if (hot)
            fill = fill.interpolatedWith (accent, 0.035f);
        g.setColour (fill.withMultipliedAlpha (f));
        g.fillPath (body);

        // hot takes precedence (accent at 0.36, 1.5 pixels wide), then highlighted (accent at
        // 0.26), then the faint text outline.
        auto outline = withAlphaByte (textColour, 0x2B);
        if (hot)
            outline = accent.withAlpha (0.36f);
        else if (highlight)
            outline = accent.withAlpha (0.26f);
        g.setColour (outline.withMultipliedAlpha (f));
        g.strokePath (body, juce::PathStrokeType (hot ? 1.5f : 1.0f));

        const auto divider = roundRect ({ b.getRight() - 20, b.getY(), 20, b.getHeight() });
        g.setColour (textColour.withAlpha (0.08f * f));
        g.fillRect (juce::Rectangle<float> (divider.getX(), divider.getY(), 1, divider.getHeight()));
    }

    const auto arrowBoxX = roundRect ({ b.getRight() - 20, b.getY(), 20, b.getHeight() }).getX();
    // The arrows sit in a 14-pixel square at the left of the arrow column, centred vertically: a
    // 24-pixel body puts it 5 pixels down.
    drawComboBoxArrows (arrowBoxX, b.getY() + (b.getHeight() - 14) / 2, g, 14, 14);
}

void PluginLookAndFeel::drawTabButtonText (const juce::TabBarButton& button, juce::Colour colour, juce::TextLayout& layout,
                                           float length) const
{
    auto font = theme->getFont (13.0f);
    if (button.hasKeyboardFocus (false))
        font.setUnderline (true);

    juce::AttributedString text;
    text.setJustification (juce::Justification::centred);
    text.append (button.getButtonText().trim(), font, colour);
    // Text wider than length wraps onto further lines.
    layout.createLayout (text, length);
}
