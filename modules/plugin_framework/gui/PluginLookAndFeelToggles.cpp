// PluginLookAndFeel: toggle buttons and tick boxes.

#include "gui/PluginLookAndFeel.h"

#include "gui/PluginLookAndFeelShared.h"
#include "gui/PluginTheme.h"

#include <cmath>

using namespace PluginLookAndFeelShared;

namespace
{
/** The box of a toggle button's tick and where its text starts. */
constexpr float tickBoxX = 6.0f;
// The tick box starts 6 pixels in and is 15.4 pixels square, so it ends near 21.4. The label
// starts at 29, both when drawing and when sizing to fit the text.
constexpr float tickBoxSize = 15.4f;
constexpr int toggleTextX = 29;

bool isToggleHot (juce::Component& component, bool highlighted, bool down)
{
    // Focus and mouse-over count child components too. A disabled component is never hot.
    return component.isEnabled()
           && (component.isMouseOver (true) || component.hasKeyboardFocus (true) || highlighted || down);
}

/** The tick mark inside T, from its left middle down to its bottom third and up to its top right. */
juce::Path tickPath (juce::Rectangle<float> t, float startX, float bottomX, float bottomY, float endX, float endY)
{
    juce::Path tick;
    // All coordinates are fractions of T's width and height, and the stroke always starts at T's
    // vertical middle.
    tick.startNewSubPath (t.getX() + startX * t.getWidth(), t.getY() + 0.5f * t.getHeight());
    tick.lineTo (t.getX() + bottomX * t.getWidth(), t.getY() + bottomY * t.getHeight());
    tick.lineTo (t.getX() + endX * t.getWidth(), t.getY() + endY * t.getHeight());
    return tick;
}

// Both themes share one tick stroke, 2 pixels wide with rounded joins and caps.
const juce::PathStrokeType tickStroke (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
} // namespace

void PluginLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted,
                                          bool shouldDrawButtonAsDown)
{
    const bool highlight = hasStyle (button, "highlight");
    const bool enabled = button.isEnabled();
    // This halves the text colour's alpha for disabled buttons.
    const auto e = enabled ? 1.0f : 0.5f;
    const bool hot = isToggleHot (button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
    const bool on = button.getToggleState();
    // The light theme always uses a slightly darkened source colour. The dark theme picks the
    // source colour only for the "highlight" style.
    const auto accent = isLight ? sourceColour.darker (0.08f) : (highlight ? sourceColour : accentColour);
    const auto w = button.getWidth(), h = button.getHeight();

    auto tc = button.findColour (juce::ToggleButton::textColourId).withMultipliedAlpha (e);
    if (enabled && on)
        tc = tc.interpolatedWith (accent, hot ? 0.18f : 0.12f);

    // The "noshadow" style skips only the background. The tick box and label are still drawn.
    if (! hasStyle (button, "noshadow"))
    {
        if (isLight)
        {
            if (hot)
            {
                g.setColour (accent.withAlpha (shouldDrawButtonAsDown ? 0.075f : 0.045f));
                // The 0.5-pixel inset and 1-pixel shrink keep the wash inside the button bounds.
                g.fillRoundedRectangle (area (0.5f, 0.5f, (float) w - 1, (float) h - 1), 6.0f);
            }
        }
        else
        {
            const auto f = controlArea (w, h);
            const auto path = roundedPath (f, 6.0f);

            const auto base = surfaceShade (backgroundColour, 0.18f, enabled, shouldDrawButtonAsDown, hot);

            // The accent tint grows from 0.02 by 0.06 when on and 0.02 when hot. A hot button that
            // is on gets 0.10.
            const auto p = std::min (0.12f, 0.02f + (on ? 0.06f : 0.0f) + (hot ? 0.02f : 0.0f));
            // An empty frame skips the gradient and texture, but the bevel, gloss, ring and
            // indicator calls below still run.
            if (! f.isEmpty())
            {
                g.setGradientFill (gradient (fadeTowardsForeground (0.1f, base), { f.getX() + 0.18f * f.getWidth(), f.getY() },
                                             fadeTowardsBackground (0.42f, base), { f.getX() + 0.82f * f.getWidth(), f.getBottom() },
                                             false, 0.55, base.interpolatedWith (accent, p).darker (0.1f)));
                g.fillPath (path);
                fillTextureClipped (g, *theme, path, f, (hot ? 1.15f : 1.0f) * 0.048f);
            }
            drawBevelEdges (g, f, 6.0f, 5.0f, 82, 51, 15);

            // The gloss covers the top 55% of the frame inset by 2, with the height clamped at
            // zero.
            fillGloss (g, area (f.getX() + 2, f.getY() + 2, f.getWidth() - 4, 0.55f * std::max (f.getHeight() - 4, 0.0f)), 4.0f, 18);

            // The ring is a wide faint stroke under a narrow stronger one. The "highlight" style
            // shows it even when not hot.
            if (enabled && (hot || highlight))
            {
                const auto ring = highlight ? sourceColour : accentColour;
                g.setColour (ring.withAlpha (hot ? 0.12f : 0.09f));
                g.strokePath (path, juce::PathStrokeType (2.5f));
                g.setColour (ring.withAlpha (hot ? 0.26f : 0.2f));
                g.strokePath (path, juce::PathStrokeType (highlight ? 1.5f : 1.0f));
            }

            // The on-state indicator is a soft 7-pixel band with a solid 3-pixel bar over it. Both
            // are inset 10 pixels from each side and sit at the frame's bottom edge.
            if (on && enabled)
            {
                g.setColour (accent.withAlpha (0.26f));
                g.fillRoundedRectangle (area (f.getX() + 10, f.getBottom() - 5, f.getWidth() - 20, 7), 1.0f);
                g.setColour (accent.withAlpha (0.85f));
                g.fillRoundedRectangle (area (f.getX() + 10, f.getBottom() - 3, f.getWidth() - 20, 3), 1.0f);
            }
        }
    }

    // The box is centred vertically and snapped to whole pixels. A 24-pixel button gives (24 -
    // 15.4) / 2 = 4.3, which rounds to 4.
    const auto tickY = (float) juce::roundToInt (((float) h - tickBoxSize) / 2);
    drawTickBox (g, button, tickBoxX, tickY, tickBoxSize, tickBoxSize, on, enabled, shouldDrawButtonAsHighlighted,
                 shouldDrawButtonAsDown);

    g.setColour (tc);
    g.setFont (theme->getFont (13.0f));
    // The text runs from x 29 to 2 pixels short of the right edge and is raised one pixel. The
    // width is clamped at zero, and no ellipsis is added.
    g.drawText (button.getButtonText(), toggleTextX, -1, std::max (w - toggleTextX - 2, 0), h,
                juce::Justification::centredLeft, false);
}

void PluginLookAndFeel::changeToggleButtonWidthToFitText (juce::ToggleButton& button)
{
    const auto textWidth = (int) std::ceil (theme->getFont (13.0f).getStringWidthFloat (button.getButtonText()));
    // The width must match drawToggleButton's layout: text start plus text width plus 8. A label
    // measuring 50.2 gives 29 + 51 + 8 = 88. The height is kept.
    button.setSize (toggleTextX + textWidth + 8, button.getHeight());
}

void PluginLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                                     bool ticked, bool isEnabled, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto box = area (x, y, w, h);
    const auto m = std::min (box.getWidth(), box.getHeight());
    const bool highlight = hasStyle (component, "highlight");
    const auto accent = isLight ? sourceColour.darker (0.08f) : (highlight ? sourceColour : accentColour);
    // The hot test matches isToggleHot but uses the isEnabled argument rather than the component's
    // own state.
    const bool hot = isEnabled && (component.isMouseOver (true) || component.hasKeyboardFocus (true)
                                   || shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown);
    const auto f = isEnabled ? 1.0f : 0.55f;
    const auto edge = inset (box, 0.5f);

    if (isLight)
    {
        // The corner is 25% of the shorter side, capped at 3. The default 15.4 box gives 3.
        const auto r = std::min (0.25f * m, 3.0f);
        auto fill = ticked ? accent : widgetColour;
        // The pressed tint takes priority over the hover tint. Hover tints only unticked boxes.
        if (shouldDrawButtonAsDown)
            fill = fill.interpolatedWith (textColour, ticked ? 0.1f : 0.04f);
        else if (hot && ! ticked)
            fill = fill.interpolatedWith (accent, 0.055f);
        g.setColour (fill.withMultipliedAlpha (f));
        g.fillRoundedRectangle (box, r);

        const auto edgeColour = ticked ? accent.withAlpha (0.72f) : (hot ? accent.withAlpha (0.42f) : withAlphaByte (textColour, 61));
        g.setColour (edgeColour.withMultipliedAlpha (f));
        g.drawRoundedRectangle (edge, r, hot ? 1.5f : 1.0f);

        if (ticked)
        {
            g.setColour (white.withAlpha (0.95f * f));
            // The tick is inset 23% of the shorter side, about 3.5 pixels for a 15.4 box.
            g.strokePath (tickPath (roundRect (inset (box, 0.23f * m)), 0.08f, 0.4f, 0.92f, 1.0f, 0.06f), tickStroke);
        }
        // The light theme stops here. The rest draws the dark theme's recessed well with a raised
        // key.
        return;
    }

    // The well radius is 35% of the shorter side, capped at 6. The default box gives about 5.39.
    const auto r = std::min (0.35f * m, 6.0f);
    const auto well = roundedPath (box, r);

    const auto base = surfaceShade (backgroundColour, 0.24f, isEnabled, shouldDrawButtonAsDown, hot);

    if (! box.isEmpty())
    {
        g.setGradientFill (gradient (fadeTowardsForeground (0.1f, base), { x + 0.18f * box.getWidth(), y },
                                     fadeTowardsBackground (0.42f, base), { x + 0.82f * box.getWidth(), box.getBottom() },
                                     false, 0.55, fadeTowardsBackground (0.18f, base)));
        g.fillPath (well);
        fillTextureClipped (g, *theme, well, box, (hot ? 1.15f : 1.0f) * 0.048f);
    }
    drawBevelEdges (g, box, r, std::max (r - 1, 1.0f), 76, 46, 15);

    // The key: a raised cap inside the well, pressed in while down.
    auto key = roundRect (area (x + 2, y + 2, box.getWidth() - 4, box.getHeight() - 4));
    if (shouldDrawButtonAsDown)
        key.translate (1, 1);
    // The key radius is 2 less than the well's, at least 1. For the default box that is about
    // 3.39.
    const auto k = std::max (r - 2, 1.0f);

    auto keyColour = ticked ? accent.brighter (0.06f) : black.interpolatedWith (accent, hot ? 0.06f : 0.03f);
    if (ticked && hot)
        keyColour = keyColour.brighter (0.06f);
    if (! isEnabled)
        keyColour = keyColour.withMultipliedAlpha (0.65f);

    if (! key.isEmpty())
    {
        juce::Graphics::ScopedSaveState saved (g);
        // Clipping to the key shape keeps the glow, texture and gloss inside it. The saved state
        // restores the clip before the outlines below, so those can reach past it.
        g.reduceClipRegion (roundedPath (key, k));

        if (ticked && isEnabled)
        {
            g.setColour (keyColour.withAlpha (0.22f * f));
            // This glow is expanded by 2 but clipped to the key, so it only tints the key's own
            // area.
            g.fillRoundedRectangle (key.expanded (2), k + 2);
        }

        g.setGradientFill (juce::ColourGradient (fadeTowardsForeground (ticked ? 0.18f : 0.1f, keyColour).withAlpha (0.95f * f),
                                                 key.getTopLeft(),
                                                 fadeTowardsBackground (ticked ? 0.55f : 0.4f, keyColour).withAlpha (0.95f * f),
                                                 key.getBottomRight(), false));
        g.fillRoundedRectangle (key, k);
        theme->fillWithTexture (g, key, false, (ticked ? 0.35f : 0.18f) * 0.48f * f, PluginTheme::TEXTURE_SLIDER,
                                PluginTheme::SHAPE_ROUNDED_RECTANGLE, false);

        // The gloss is an ellipse in the key's upper-left. Its offset and size scale with the
        // box's shorter side.
        const auto q = 0.2f * m;
        const auto gloss = area (key.getX() + q, key.getY() + q - 0.05f * m, 0.55f * std::max (key.getWidth() - 2 * q, 0.0f),
                                 0.4f * std::max (key.getHeight() - 2 * q, 0.0f));
        if (! gloss.isEmpty())
        {
            g.setGradientFill (juce::ColourGradient (white.withAlpha (ticked ? 0.28f : 0.1f), gloss.getTopLeft(),
                                                     white.withAlpha (0.0f), gloss.getBottomRight(), false));
            g.fillEllipse (gloss);
        }
    }

    // A light inner outline is drawn at a 0.5-pixel inset. Then a dark outer outline is drawn on
    // the key edge.
    g.setColour (fadeTowardsForeground (0.4f, keyColour).withAlpha ((hot ? 0.45f : (ticked ? 0.32f : 0.16f)) * f));
    g.drawRoundedRectangle (inset (key, 0.5f), k, 1.0f);
    g.setColour (withAlphaByte (black, 66));
    g.drawRoundedRectangle (key, k, 1.0f);

    if (ticked)
    {
        // The accent bar appears only when enabled. The tick itself is still drawn, dimmed, on
        // disabled boxes.
        if (isEnabled)
        {
            g.setColour (withAlphaByte (accent, 76));
            g.fillRoundedRectangle (area (key.getX() + 2, key.getBottom() - 4, key.getWidth() - 4, 4), 1.0f);
            g.setColour (withAlphaByte (accent, 204));
            g.fillRoundedRectangle (area (key.getX() + 2, key.getBottom() - 3, key.getWidth() - 4, 2), 1.0f);
        }
        g.setColour (white.withAlpha (0.9f * f));
        g.strokePath (tickPath (roundRect (inset (key, 4.0f)), 0.18f, 0.42f, 0.78f, 0.86f, 0.22f), tickStroke);
    }

    // The hover outline follows the well's edge rather than the key.
    if (isEnabled && hot)
    {
        g.setColour (withAlphaByte (accent, 46));
        g.drawRoundedRectangle (edge, r, 1.0f);
    }
}
