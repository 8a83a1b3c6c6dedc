// PluginLookAndFeel: popup menu windows, backgrounds and items.

#include "gui/PluginLookAndFeel.h"

#include "gui/PluginLookAndFeelShared.h"
#include "gui/PluginTheme.h"

#include <cmath>

using namespace PluginLookAndFeelShared;

// Only menus in their own desktop window are made non-opaque, so the 2-pixel margin
// drawMenuBackground leaves stays see-through.
void PluginLookAndFeel::preparePopupMenuWindow (juce::Component& window)
{
    if (window.isOnDesktop())
        window.setOpaque (false);
}

void PluginLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // Without options there is no parent to check, so the menu is always drawn as a desktop menu.
    drawMenuBackground (g, width, height, false);
}

void PluginLookAndFeel::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                                            const juce::PopupMenu::Options& options)
{
    // getOptionsForComboBoxPopupMenu sets a parent when the parent is at least 104 pixels tall.
    // Such menus are drawn opaque without the margin.
    drawMenuBackground (g, width, height, options.getParentComponent() != nullptr);
}

void PluginLookAndFeel::drawMenuBackground (juce::Graphics& g, int width, int height, bool hasParentComponent) const
{
    // On the desktop the body leaves a see-through margin; inside a parent the menu is opaque.
    const auto d = hasParentComponent ? 0.0f : 2.0f;
    // For example, a 200 by 100 desktop menu gets a body at (2, 2) sized 196 by 96. roundRect
    // snaps the body to whole pixels, and the corner is min(0.18 * 96, 7) = 7.
    const auto body = roundRect (area (d, d, (float) width - 2 * d, (float) height - 2 * d));
    const auto corner = std::min (0.18f * body.getHeight(), 7.0f);

    // Inside a parent the whole area is filled first, so nothing shows through outside the rounded
    // body.
    if (hasParentComponent)
        g.fillAll (backgroundColour.brighter (isLight ? 0.2f : 0.04f));

    if (body.isEmpty())
        return;

    // The base is the background brightened and tinted 2 percent towards the accent. The light
    // theme then shifts it brighter and darker, and the dark theme fades it.
    const auto m = backgroundColour.brighter (isLight ? 0.24f : 0.05f).interpolatedWith (accentColour, 0.02f);
    const auto top = isLight ? m.brighter (0.03f) : fadeTowardsForeground (0.1f, m);
    const auto middle = isLight ? m.darker (0.06f) : fadeTowardsBackground (0.18f, m);
    const auto bottom = isLight ? m.darker (0.14f) : fadeTowardsBackground (0.35f, m);

    // The gradient is radial, centred a fifth across and a tenth down the body and ending at its
    // bottom-right corner, with the middle colour at 0.55.
    g.setGradientFill (gradient (top, { body.getX() + 0.2f * body.getWidth(), body.getY() + 0.1f * body.getHeight() },
                                 bottom, body.getBottomRight(), true, 0.55, middle));
    g.fillRoundedRectangle (body, corner);
    fillTextureClipped (g, *theme, roundedPath (body, corner), body, 0.48f * (isLight ? 0.08f : 0.12f));
    // The inner bevel's corner is one pixel tighter than the body's, but at least 1. The alphas
    // differ between the light and dark themes.
    drawBevelEdges (g, body, corner, std::max (corner - 1, 1.0f), isLight ? 31 : 107, isLight ? 26 : 71, isLight ? 31 : 15);
}

//==============================================================================
PluginLookAndFeel::PopupMenuItemLayout PluginLookAndFeel::getPopupMenuItemLayout (juce::Rectangle<int> itemArea, bool hasSubMenu,
                                                                                  const juce::String& shortcutKeyText)
{
    PopupMenuItemLayout layout;
    // The item area is shrunk by one pixel on each side, with sizes clamped at 0.
    const auto x0 = itemArea.getX() + 1, y0 = itemArea.getY() + 1;
    const auto w2 = std::max (itemArea.getWidth() - 2, 0), h2 = std::max (itemArea.getHeight() - 2, 0);

    // The font is capped so 1.3 line heights fit. For example, a 26-pixel item leaves 24, capping
    // the font at about 18.5.
    const auto maxFontHeight = std::max ((float) h2 / 1.3f, 1.0f);
    layout.font = getPopupMenuFont();
    if (layout.font.getHeight() > maxFontHeight)
        layout.font.setHeight (maxFontHeight);

    // Side padding is a twentieth of the width, from 0 to 5. A 200-wide item gets 5 and a 60-wide
    // item gets 3.
    const auto pad = juce::jlimit (0, 5, itemArea.getWidth() / 20);
    const auto left = x0 + pad;
    const auto avail = std::max (w2 - 2 * pad, 0);

    // The icon column is as wide as the rounded font cap, at least 1 and at most the space
    // available. Text starts right after it whether or not an icon is drawn.
    const auto iconW = std::min (avail, std::max (1, (int) std::round (maxFontHeight)));
    layout.iconArea = { left, y0, iconW, h2 };
    const auto textX = left + iconW;
    auto rem = avail - iconW;

    if (hasSubMenu)
    {
        // The arrow is taken from the right end of what remains, about 0.6 ascents wide. Up to 3
        // more pixels are then kept as a gap.
        const auto arrowW = std::min (rem, std::max (1, (int) std::ceil (0.6f * layout.font.getAscent())));
        layout.arrowArea = { textX + rem - arrowW, y0, arrowW, h2 };
        rem -= arrowW;
        rem -= std::min (3, rem);
    }

    if (shortcutKeyText.isNotEmpty())
    {
        // The shortcut sits just left of the arrow, followed by a gap three spaces wide. Each step
        // is capped at what remains, so rem never goes below 0.
        const auto sw = std::min (rem, (int) std::ceil (layout.font.getStringWidthFloat (shortcutKeyText)));
        layout.shortcutArea = { textX + rem - sw, y0, sw, h2 };
        rem -= sw;
        rem -= std::min (rem, (int) std::ceil (layout.font.getStringWidthFloat ("   ")));
    }

    // The text gets whatever is left after the icon, arrow and shortcut columns.
    layout.textArea = { textX, y0, rem, h2 };
    return layout;
}

void PluginLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& itemArea, bool isSeparator,
                                           bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                           const juce::String& text, const juce::String& shortcutKeyText,
                                           const juce::Drawable* icon, const juce::Colour* textColourToUse)
{
    const auto x = (float) itemArea.getX(), y = (float) itemArea.getY();
    const auto w = (float) itemArea.getWidth(), h = (float) itemArea.getHeight();

    if (isSeparator)
    {
        // A separator is a line through the item's vertical middle, 8 pixels in from each side.
        // The dark theme adds a faint light line one pixel below it.
        const auto line = area (x + 8, y, w - 16, h);
        const auto cy = line.getY() + line.getHeight() / 2;
        g.setColour (withAlphaByte (black, isLight ? 26 : 89));
        g.drawLine (line.getX(), cy, line.getRight(), cy, 1.0f);
        if (! isLight)
        {
            g.setColour (withAlphaByte (white, 13));
            g.drawLine (line.getX(), cy + 1, line.getRight(), cy + 1, 1.0f);
        }
        return;
    }

    if (isHighlighted)
    {
        // The highlight is inset 3 pixels across and 1 down, with corners of at most 6. The bar
        // runs down its left edge, 4 pixels short at each end.
        const auto r = area (x + 3, y + 1, w - 6, h - 2);
        const auto cs = std::min (0.45f * r.getHeight(), 6.0f);
        const auto bar = area (r.getX(), r.getY() + 4, isLight ? 2.0f : 3.0f, r.getHeight() - 8);

        if (isLight)
        {
            const auto a = sourceColour.darker (0.08f);
            // In the light theme, the tint leans 13 percent towards the darkened source colour for
            // active items and 5 percent for inactive ones. Inactive items are then pulled halfway
            // back to the background.
            const auto t = backgroundColour.interpolatedWith (white, 0.58f).interpolatedWith (a, isActive ? 0.13f : 0.05f);
            g.setColour (isActive ? t : backgroundColour.interpolatedWith (t, 0.48f));
            g.fillRoundedRectangle (r, cs);
            g.setColour (withAlphaByte (a, isActive ? 82 : 36));
            g.drawRoundedRectangle (r, cs, 1.0f);
            if (isActive)
            {
                g.setColour (withAlphaByte (a, 209));
                g.fillRoundedRectangle (bar, 1.0f);
            }
        }
        else if (! r.isEmpty())
        {
            auto hc = backgroundColour.brighter (0.06f).interpolatedWith (accentColour, 0.1f);
            if (! isActive)
                hc = hc.withMultipliedAlpha (0.6f);
            const auto path = roundedPath (r, cs);
            g.setGradientFill (gradient (fadeTowardsForeground (0.1f, hc), { r.getX() + 0.2f * r.getWidth(), r.getY() + 0.1f * r.getHeight() },
                                         fadeTowardsBackground (0.34f, hc), r.getBottomRight(), true,
                                         0.55, fadeTowardsBackground (0.18f, hc)));
            g.fillPath (path);
            fillTextureClipped (g, *theme, path, r, 0.0528f);
            g.setColour (withAlphaByte (black, 71));
            g.strokePath (path, juce::PathStrokeType (1.0f));
            if (isActive)
            {
                g.setColour (withAlphaByte (accentColour, 89));
                // The active bar sits over a wider, fainter band starting one pixel further left,
                // which gives it a glow.
                g.fillRoundedRectangle (area (bar.getX() - 1, bar.getY(), 5, bar.getHeight()), 1.0f);
                g.setColour (withAlphaByte (accentColour, 204));
                g.fillRoundedRectangle (bar, 1.0f);
            }
        }
    }

    // The layout is computed the same way getPopupMenuItemLayout computes it for sizing, so the
    // text, icon, shortcut and arrow use the same columns.
    const auto layout = getPopupMenuItemLayout (itemArea, hasSubMenu, shortcutKeyText);

    // A caller's colour overrides the theme text colour. Inactive items keep 45 percent of its
    // alpha. Active ones get alpha byte 255 when highlighted, otherwise 219.
    auto tc = textColourToUse != nullptr ? *textColourToUse : textColour;
    if (! isActive)
        tc = tc.withMultipliedAlpha (0.45f);
    else
        tc = withAlphaByte (tc, isHighlighted ? 255 : 219);

    // An icon wins over a tick, so a ticked item with an icon shows only the icon.
    if (icon != nullptr)
    {
        // A drawable sets its own fills, so an inactive icon is dimmed through its own opacity.
        const auto iconBox = layout.iconArea.toFloat().reduced (2.0f);
        if (! iconBox.isEmpty())
            icon->drawWithin (g, iconBox, juce::RectanglePlacement::centred, isActive ? 1.0f : 0.45f);
    }
    else if (isTicked)
    {
        const auto iconArea = layout.iconArea.toFloat();
        // The tick box is inset 18 percent across and 25 percent down, at least one pixel each
        // way, then snapped to pixels.
        const auto dx = std::max (0.18f * iconArea.getWidth(), 1.0f), dy = std::max (0.25f * iconArea.getHeight(), 1.0f);
        const auto t = roundRect (area (iconArea.getX() + dx, iconArea.getY() + dy, iconArea.getWidth() - 2 * dx,
                                        iconArea.getHeight() - 2 * dy));
        juce::Path tick;
        tick.startNewSubPath (t.getX() + 0.18f * t.getWidth(), t.getY() + 0.5f * t.getHeight());
        tick.lineTo (t.getX() + 0.42f * t.getWidth(), t.getY() + 0.78f * t.getHeight());
        tick.lineTo (t.getX() + 0.86f * t.getWidth(), t.getY() + 0.22f * t.getHeight());

        // An inactive item's tick is dimmed like its text.
        const auto tickColour = isActive ? withAlphaByte (textColour.interpolatedWith (accentColour, 0.25f), 242)
                                         : withAlphaByte (textColour, 242).withMultipliedAlpha (0.45f);
        g.setColour (tickColour);
        g.strokePath (tick, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setFont (layout.font);
    g.setColour (tc);
    g.drawText (text, layout.textArea, juce::Justification::centredLeft, true);

    if (shortcutKeyText.isNotEmpty())
    {
        // This alpha byte replaces tc's alpha rather than scaling it. Inactive shortcuts get 89,
        // highlighted ones 217 and others 166.
        g.setColour (withAlphaByte (tc, ! isActive ? 89 : (isHighlighted ? 217 : 166)));
        g.drawText (shortcutKeyText, layout.shortcutArea, juce::Justification::centredRight, true);
    }

    if (hasSubMenu)
    {
        const auto c = layout.arrowArea.toFloat().getCentre();
        juce::Path arrow;
        // The arrow is a right-pointing triangle 5 pixels wide and 6 tall, centred in the arrow
        // column.
        arrow.addTriangle (c.x - 2.5f, c.y - 3, c.x + 2.5f, c.y, c.x - 2.5f, c.y + 3);
        g.setColour (withAlphaByte (tc, ! isActive ? 89 : (isHighlighted ? 230 : 178)));
        g.fillPath (arrow);
    }
}
