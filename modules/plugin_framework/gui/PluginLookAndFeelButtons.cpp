// PluginLookAndFeel: text button backgrounds (standard, segmented, leveler, light) and texts.

#include "gui/PluginLookAndFeel.h"

#include "gui/PluginIcons.h"

#include "gui/PluginLookAndFeelShared.h"
#include "gui/PluginTheme.h"

using namespace PluginLookAndFeelShared;

namespace
{
/** What every button drawer computes from the button first. */
struct ButtonState
{
    // Snapshots every flag a drawer needs once per paint. toggled can only be true for a
    // toggleable button, and hot needs the button enabled plus any of mouse over, keyboard focus,
    // or the caller's highlighted or down argument. over and down keep the caller's arguments;
    // mouseOver and focused query the button itself, counting its child components too.
    ButtonState (juce::Button& button, bool over_, bool down_)
        : b (controlArea (button.getWidth(), button.getHeight())),
          left (button.isConnectedOnLeft()), right (button.isConnectedOnRight()),
          top (button.isConnectedOnTop()), bottom (button.isConnectedOnBottom()),
          toggleable (button.isToggleable()), toggled (toggleable && button.getToggleState()),
          enabled (button.isEnabled()), focused (button.hasKeyboardFocus (true)),
          mouseOver (button.isMouseOver (true)), over (over_), down (down_),
          hot (enabled && (mouseOver || focused || over || down)),
          highlight (hasStyle (button, "highlight")), subpage (hasStyle (button, "subpage")),
          subpageBack (hasStyle (button, "subpageBack"))
    {
    }

    // Used to skip the leveler drop shadow and, with toggleable, to treat a button as a segment.
    bool anyConnected() const { return left || right || top || bottom; }
    /** Connected above or below only: a button of a vertical row. */
    bool inVerticalRow() const { return ! (left || right) && (top || bottom); }

    /** B as a rounded rectangle whose connected sides get square corners. */
    juce::Path path (juce::Rectangle<float> r, float corner) const
    {
        // Each corner is rounded only when neither side that meets there is connected. A middle
        // button of a horizontal row (left and right) gets four square corners; the first button
        // (right only) keeps its two left corners rounded.
        juce::Path p;
        p.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), corner, corner,
                               ! (left || top), ! (right || top), ! (left || bottom), ! (right || bottom));
        return p;
    }

    // The drawing area that controlArea gives for the button's width and height; the shape, lamp,
    // bars and marks are all placed inside it.
    juce::Rectangle<float> b;
    bool left, right, top, bottom, toggleable, toggled, enabled, focused, mouseOver, over, down, hot;
    // Style flags read with hasStyle. subpageBack only moves the mark and chevron to the other
    // side and matters only together with subpage.
    bool highlight, subpage, subpageBack;
};

// True for any of the three leveler style names; such buttons get the lamp look in dark mode and
// the leveler on-state in light mode.
bool isLevelerButton (const juce::Button& button)
{
    return hasStyle (button, "levelerLimiterMode") || hasStyle (button, "levelerContourMode")
           || hasStyle (button, "levelerCompensationAction");
}

// An explicit segmented style, or any toggleable button joined to a neighbour on at least one
// side.
bool isSegmentLike (const juce::Button& button, const ButtonState& s)
{
    return hasStyle (button, "segmented") || (s.toggleable && s.anyConnected());
}

/** The recessed lamp of a dark leveler button, shared by its background and its text. */
juce::Rectangle<float> levelerLamp (juce::Rectangle<float> b, bool down)
{
    // The inset is 12% of the shorter side, clamped to 2..5. For a 30x24 area, i is 2.88: the lamp
    // starts 2.88 in and 2.448 down, is 24.24 wide and 19.104 tall, and then loses half a pixel at
    // the top and bottom, ending 18.104 tall.
    const auto i = juce::jlimit (2.0f, 5.0f, 0.12f * std::min (b.getWidth(), b.getHeight()));
    auto lamp = area (b.getX() + i, b.getY() + 0.85f * i, b.getWidth() - 2 * i, b.getHeight() - 1.7f * i);
    if (lamp.getHeight() > 6)
        lamp = area (lamp.getX(), lamp.getY() + 0.5f, lamp.getWidth(), lamp.getHeight() - 1);
    // Pressing drops the lamp by one pixel. drawButtonText calls this with the same down flag, so
    // its text box drops with the lamp.
    if (down)
        lamp.translate (0, 1);
    return lamp;
}

float levelerCorner (juce::Rectangle<float> b)
{
    // The corner is 35% of the shorter side, capped at 6: a 24-pixel-high area gets 6, a
    // 12-pixel-high one gets 4.2.
    return std::min (0.35f * std::min (b.getWidth(), b.getHeight()), 6.0f);
}

/** A line of button text in the box, centred, ending in an ellipsis when it does not fit. */
void drawButtonLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box,
                     juce::Justification justification = juce::Justification::centred)
{
    // The last argument turns on the ellipsis for text that is too long.
    g.drawText (text, box, justification, true);
}
} // namespace

//==============================================================================
bool PluginLookAndFeel::isLevelerButtonActive (const juce::Button& button)
{
    // Toggleable buttons take their toggle state. Other buttons count as active when their
    // trimmed, lower-cased text is non-empty and not one of the listed off words, so "Bypass " is
    // inactive, "" is inactive and "On" is active.
    bool active = false;
    if (button.isToggleable())
    {
        active = button.getToggleState();
    }
    else
    {
        const auto text = button.getButtonText().trim().toLowerCase();
        active = text.isNotEmpty() && ! juce::StringArray { "off", "byp", "bypass", "out", "disabled", "none" }.contains (text);
    }

    // For the limiter and compensation styles, a button property can override the derived value,
    // which serves as the default. The limiter check runs first, so it wins on a button that has
    // both styles. Contour-mode buttons have no such property.
    const auto& properties = button.getProperties();
    if (hasStyle (button, "levelerLimiterMode"))
        return static_cast<bool> (properties.getWithDefault ("levelerLimiterActive", active));
    if (hasStyle (button, "levelerCompensationAction"))
        return static_cast<bool> (properties.getWithDefault ("levelerCompensationActionActive", active));
    return active;
}

//==============================================================================
void PluginLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& colour,
                                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // In dark mode only buttons with the themed style are drawn here; in light mode every button
    // passes this check.
    if (! hasStyle (button, "themed") && ! isLight)
    {
        juce::LookAndFeel_V4::drawButtonBackground (g, button, colour, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        return;
    }

    // Built before the comboBoxLike and light checks because it only reads the button.
    const ButtonState s (button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    if (hasStyle (button, "comboBoxLike"))
    {
        // The combo-box body covers the whole button bounds rather than the area in s.b.
        drawComboBoxBody (g, findColour (juce::ComboBox::backgroundColourId), s.enabled, s.hot, s.down, s.highlight,
                          { 0.0f, 0.0f, (float) button.getWidth(), (float) button.getHeight() });
        return;
    }

    // In light mode every remaining style, leveler and segment included, goes to the light drawer.
    if (isLight)
    {
        drawButtonBackgroundLight (g, button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        return;
    }

    const auto b = s.b;

    if (isLevelerButton (button))
    {
        const bool active = isLevelerButtonActive (button);
        // Disabled leveler buttons draw every rim, glow and gloss at 55% of their alpha.
        const auto alphaScale = s.enabled ? 1.0f : 0.55f;

        auto c = backgroundColour;
        // The fill alpha is 0.52 when idle, 0.6 when hot and 0.68 when active. An active fill also
        // leans 7% toward the source colour. Pressing darkens it after those choices.
        auto fa = 0.52f * alphaScale;
        if (active)
        {
            fa = 0.68f * alphaScale;
            c = backgroundColour.interpolatedWith (sourceColour, 0.07f);
            if (s.hot)
                c = c.brighter (0.02f);
        }
        else if (s.hot)
        {
            fa = 0.6f * alphaScale;
            c = backgroundColour.brighter (0.02f);
        }
        if (s.down)
            c = c.darker (0.08f);
        if (! s.enabled)
            c = c.withMultipliedAlpha (0.55f);

        const auto cs = levelerCorner (b);
        const auto p = s.path (b, cs);
        // Only a standalone leveler casts a shadow; one joined to a neighbour would overlap it.
        if (! s.anyConnected())
            drawDropShadow (g, button, b);

        // How far the gradient's extra colour leans toward the source colour: 0.1 active, 0.05
        // hot, 0.02 idle.
        const auto k = active ? 0.1f : (s.hot ? 0.05f : 0.02f);
        if (! b.isEmpty())
        {
            // A radial gradient from a point one fifth across the top edge to the bottom-right
            // corner. Its extra colour takes 92% of the fill alpha.
            g.setGradientFill (gradient (fadeTowardsForeground (0.04f, c).withAlpha (fa), { b.getX() + 0.2f * b.getWidth(), b.getY() },
                                         fadeTowardsBackground (0.12f, c).withAlpha (fa), { b.getRight(), b.getBottom() }, true,
                                         0.55, c.interpolatedWith (sourceColour, k).darker (0.1f).withAlpha (0.92f * fa)));
            g.fillPath (p);
            // The texture is 10% stronger while hot.
            fillTextureClipped (g, *theme, p, b, 0.0168f * (s.hot ? 1.1f : 1.0f));
        }

        g.setColour (black.withAlpha (0.24f * alphaScale));
        g.strokePath (p, juce::PathStrokeType (1.0f));
        // The inner path sits one pixel in, with its corner reduced by one but never below 1. Its
        // dark stroke and its faint white copy one pixel lower form a bevel.
        const auto p2 = s.path (inset (b, 1.0f), std::max (cs - 1, 1.0f));
        g.setColour (black.withAlpha (0.15f * alphaScale));
        g.strokePath (p2, juce::PathStrokeType (1.0f));
        g.setColour (white.withAlpha (0.05f * alphaScale));
        g.strokePath (p2, juce::PathStrokeType (1.0f), juce::AffineTransform::translation (0, 1));

        // The lamp.
        const auto lamp = levelerLamp (b, s.down);
        // The lamp corner is at most 45% of the lamp's height and at most the outer corner minus
        // 2, but not below 1: with an outer corner of 6 and a lamp 18.1 high, it is 4.
        const auto ics = std::min (0.45f * lamp.getHeight(), std::max (cs - 2, 1.0f));
        const auto p4 = roundedPath (lamp, ics);
        // The lamp is the background colour 55% of the way to black. It then leans 10% toward the
        // source colour when active or 4% toward the text colour when not.
        auto lampColour = backgroundColour.interpolatedWith (black, 0.55f);
        lampColour = active ? lampColour.interpolatedWith (sourceColour, 0.1f) : lampColour.interpolatedWith (textColour, 0.04f);
        if (s.hot)
            lampColour = lampColour.brighter (0.01f);
        if (! s.enabled)
            lampColour = lampColour.withMultipliedAlpha (0.6f);
        if (! lamp.isEmpty())
        {
            // A vertical, non-radial gradient from the lamp's top edge to its bottom edge.
            g.setGradientFill (gradient (fadeTowardsForeground (0.1f, lampColour), lamp.getTopLeft(),
                                         fadeTowardsBackground (0.55f, lampColour), lamp.getBottomLeft(), false,
                                         0.55, lampColour.interpolatedWith (black, 0.18f)));
            g.fillPath (p4);
        }
        // A near-opaque dark rim marks the lamp as recessed. An inner rim and a one-pixel-lower
        // highlight follow, as on the outer edge.
        g.setColour (black.withAlpha (0.85f * alphaScale));
        g.strokePath (p4, juce::PathStrokeType (1.0f));

        const auto lampInner = inset (lamp, 1.0f);
        const auto ics1 = std::max (ics - 1, 1.0f);
        const auto p5 = roundedPath (lampInner, ics1);
        g.setColour (black.withAlpha (0.55f * alphaScale));
        g.strokePath (p5, juce::PathStrokeType (1.0f));
        g.setColour (white.withAlpha (0.04f * alphaScale));
        g.strokePath (p5, juce::PathStrokeType (1.0f), juce::AffineTransform::translation (0, 1));

        // Gloss covers the top 55% of the inner lamp. Its alpha byte rounds to 13 when enabled and
        // to 7 when disabled.
        fillGloss (g, area (lampInner.getX(), lampInner.getY(), lampInner.getWidth(), 0.55f * lampInner.getHeight()), ics1,
                   juce::roundToInt (0.05f * alphaScale * 255.0f));

        // Two glow strokes on the outer shape, a wide faint one under a narrow stronger one. A hot
        // but inactive button glows at 65% strength, and focus raises both alphas: active and
        // focused gives 0.12 and 0.22, hot, inactive and unfocused gives 0.052 and 0.0975.
        if (s.enabled && (s.hot || active))
        {
            const auto intensity = (s.hot && ! active) ? 0.65f : 1.0f;
            g.setColour (sourceColour.withAlpha (intensity * (s.focused ? 0.12f : 0.08f)));
            g.strokePath (p, juce::PathStrokeType (1.5f));
            g.setColour (sourceColour.withAlpha (intensity * (s.focused ? 0.22f : 0.15f)));
            g.strokePath (p, juce::PathStrokeType (1.0f));
        }
        return;
    }

    if (isSegmentLike (button, s))
    {
        const auto p = s.path (b, 6.0f);
        // Highlighted segments use the source colour as their accent; all others use the accent
        // colour.
        const auto a = s.highlight ? sourceColour : accentColour;
        // A segment starts 20% darker than the background. Toggled ones brighten and lean toward
        // the accent, hot ones brighten slightly, and disabled ones fade. Pressing darkens the
        // result last.
        const auto base = backgroundColour.darker (0.2f);

        auto segment = base;
        if (s.toggled)
            segment = base.brighter (0.08f).interpolatedWith (a, s.highlight ? 0.1f : 0.07f);
        else if (s.hot)
            segment = base.brighter (0.03f);
        if (! s.enabled)
            segment = segment.withMultipliedAlpha (0.55f);
        if (s.down)
            segment = segment.darker (0.1f);

        // v blends between the raised and the recessed look: 1 when toggled, 0.55 when hot, 0
        // otherwise. At 0.55 the gradient's foreground fade is 0.146, its background fade is
        // 0.445, and the texture strength is about 0.029.
        const auto v = s.toggled ? 1.0f : (s.hot ? 0.55f : 0.0f);
        if (v > 0)
        {
            if (! b.isEmpty())
            {
                g.setGradientFill (gradient (fadeTowardsForeground (0.08f + 0.12f * v, segment),
                                             { b.getX() + 0.2f * b.getWidth(), b.getY() + 0.1f * b.getHeight() },
                                             fadeTowardsBackground (0.28f + 0.3f * v, segment), { b.getRight(), b.getBottom() },
                                             true, 0.55, fadeTowardsBackground (0.18f + 0.14f * v, segment)));
                g.fillPath (p);
                fillTextureClipped (g, *theme, p, b, v * 0.048f * (s.hot ? 1.1f : 1.0f));
            }
            // A light outer edge and a dark edge one pixel in, both scaled by v.
            g.setColour (white.withAlpha (0.08f * v));
            g.strokePath (p, juce::PathStrokeType (1.0f));
            g.setColour (black.withAlpha (0.3f * v));
            g.strokePath (roundedPath (inset (b, 1.0f), 5.0f), juce::PathStrokeType (1.0f));

            if (s.toggled && s.enabled)
            {
                // The gloss sits two pixels in, over 55% of the inner height. That height is
                // clamped at zero for very short buttons. The alpha byte rounds to 20.
                fillGloss (g, area (b.getX() + 2, b.getY() + 2, b.getWidth() - 4, 0.55f * std::max (b.getHeight() - 4, 0.0f)), 4.0f,
                           juce::roundToInt (0.08f * 255.0f));
                // A wide faint accent stroke under a narrower stronger one rings the selected
                // segment.
                g.setColour (a.withAlpha (0.12f));
                g.strokePath (p, juce::PathStrokeType (2.5f));
                g.setColour (a.withAlpha (0.3f));
                g.strokePath (p, juce::PathStrokeType (1.5f));
            }
        }
        else
        {
            if (! b.isEmpty())
            {
                // Idle segments get a recessed vertical gradient, darker at the top, and a plain
                // dark outline instead of the raised look.
                g.setGradientFill (gradient (fadeTowardsBackground (0.55f, segment), b.getTopLeft(),
                                             fadeTowardsForeground (0.06f, segment), b.getBottomLeft(), false,
                                             0.45, fadeTowardsBackground (0.35f, segment)));
                g.fillPath (p);
            }
            g.setColour (black.withAlpha (0.26f));
            g.strokePath (p, juce::PathStrokeType (1.0f));
        }

        // The seam to the previous segment.
        if (s.left)
        {
            // Each segment draws only the seam on its own left or top side: a dark line with a
            // faint light line just inside it. A button joined both left and top draws only the
            // left seam.
            g.setColour (black.withAlpha (0.32f));
            g.fillRect (juce::Rectangle<float> (b.getX(), b.getY(), 1, b.getHeight()));
            g.setColour (white.withAlpha (0.05f));
            g.fillRect (juce::Rectangle<float> (b.getX() + 1, b.getY(), 1, b.getHeight()));
        }
        else if (s.top)
        {
            g.setColour (black.withAlpha (0.32f));
            g.fillRect (juce::Rectangle<float> (b.getX(), b.getY(), b.getWidth(), 1));
            g.setColour (white.withAlpha (0.05f));
            g.fillRect (juce::Rectangle<float> (b.getX(), b.getY() + 1, b.getWidth(), 1));
        }

        if (s.toggled && s.enabled)
        {
            // Buttons in a vertical row get a 3-pixel bar on their right edge; all others get one
            // along the bottom. The bar stops 6 pixels short of each end: an 80x24 horizontal
            // segment gets a 68x3 bar.
            const auto bar = s.inVerticalRow() ? area (b.getRight() - 3, b.getY() + 6, 3, b.getHeight() - 12)
                                               : area (b.getX() + 6, b.getBottom() - 3, b.getWidth() - 12, 3);
            // The bar is skipped when it would be too small, such as in a vertical-row button 12
            // or fewer pixels high.
            if (bar.getWidth() > 1 && bar.getHeight() > 1)
            {
                g.setColour (a.withAlpha (0.28f));
                // A glow behind the bar reaches 2 pixels beyond it above and below.
                g.fillRoundedRectangle (bar.getX(), bar.getY() - 2, bar.getWidth(), bar.getHeight() + 4, 1.0f);
                g.setColour (a.withAlpha (0.9f));
                g.fillRoundedRectangle (bar, 1.0f);
            }
        }

        // Focus or the highlight style adds an accent ring, thicker for highlighted segments.
        if (s.enabled && (s.focused || s.highlight))
        {
            g.setColour (a.withAlpha (s.focused ? 0.22f : 0.16f));
            g.strokePath (p, juce::PathStrokeType (s.highlight ? 1.5f : 1.0f));
        }
        return;
    }

    // The standard style.
    auto c = s.toggled ? textColour : backgroundColour;
    // Standard buttons use the text colour as their fill while toggled, an inverted look.
    // Untoggled sub-page buttons lean 4.5% toward the source colour.
    if (s.subpage && ! s.toggled)
        c = c.interpolatedWith (sourceColour, 0.045f);
    if (! s.enabled)
        c = c.withMultipliedAlpha (0.55f);
    const auto p = s.path (b, 6.0f);
    // This reacts to the caller's own flags, not to hot, and pressing takes precedence over
    // hovering.
    if (s.down)
        c = fadeTowardsBackground (0.15f, c);
    else if (s.over)
        c = fadeTowardsForeground (0.02f, c);

    if (! b.isEmpty())
    {
        g.setGradientFill (gradient (fadeTowardsForeground (0.05f, c), b.getTopLeft(), fadeTowardsBackground (0.25f, c),
                                     b.getBottomRight(), true, 0.55, fadeTowardsBackground (0.1f, c)));
        g.fillPath (p);
        // The texture is stronger while the caller reports the mouse over the button.
        fillTextureClipped (g, *theme, p, b, s.over ? 0.24f : 0.192f);

        // The outline derives from the fill, or from a half-and-half mix of the source and text
        // colours when highlighted. A solid stroke is drawn first, then the same path again with a
        // gradient from edge to shine.
        auto o = s.highlight ? sourceColour.interpolatedWith (textColour, 0.5f) : c;
        if (! s.enabled)
            o = o.withMultipliedAlpha (0.55f);
        const auto edge = fadeTowardsForeground (0.4f, o).withAlpha (0.3f);
        const auto shine = s.highlight ? fadeTowardsForeground (0.1f, o).withAlpha (0.4f) : fadeTowardsBackground (0.6f, o).withAlpha (0.4f);
        const juce::PathStrokeType stroke (s.highlight ? 2.0f : 1.0f);
        g.setColour (edge);
        g.strokePath (p, stroke);
        g.setGradientFill (juce::ColourGradient (edge, b.getTopLeft(), shine, b.getBottomRight(), true));
        g.strokePath (p, stroke);
    }

    // The toggle bar is 2 pixels high along the bottom, 6 pixels in from each side. It sits on a
    // 4-pixel glow that starts one pixel above it.
    if (s.toggled && s.enabled)
    {
        const auto a = s.highlight ? sourceColour : accentColour;
        const auto bar = area (b.getX() + 6, b.getBottom() - 2, b.getWidth() - 12, 2);
        g.setColour (a.withAlpha (0.3f));
        g.fillRoundedRectangle (bar.getX(), bar.getY() - 1, bar.getWidth(), 4, 1.0f);
        g.setColour (a.withAlpha (0.65f));
        g.fillRoundedRectangle (bar, 1.0f);
    }

    if (s.subpage)
    {
        // Unlike s.hot, this ignores the button's own mouse-over query and uses only the caller's
        // flags and focus.
        const bool hot2 = s.enabled && (s.over || s.down || s.focused);
        // The pad is 18% of the height, clamped to 4..7. A 24-pixel-high button gets 4.32, which
        // leaves a mark 15.36 high.
        const auto pad = std::min (7.0f, std::max (4.0f, 0.18f * b.getHeight()));
        // Back buttons carry the mark at their right edge; forward sub-page buttons carry it at
        // their left edge.
        const auto x = s.subpageBack ? b.getRight() - 3.5f : b.getX() + 1;
        // On a button shorter than 8 pixels the mark's height would go negative: it stays at 0.
        const auto markHeight = b.getHeight() - 2 * pad;
        const auto mark = area (x, b.getY() + pad, 2.5f, markHeight);
        const auto f = hot2 ? 0.92f : (s.enabled ? 0.64f : 0.24f);
        g.setColour (sourceColour.withAlpha (0.18f * f));
        // The faint halo behind the mark is one pixel wider on each side and 1.5 pixels taller at
        // each end.
        g.fillRoundedRectangle (area (mark.getX() - 1, mark.getY() - 1.5f, 4.5f, markHeight + 3), 2.0f);
        g.setColour (sourceColour.withAlpha (f));
        g.fillRoundedRectangle (mark, 1.25f);
    }

    // Hover or focus adds a faint outline in the text colour over everything else.
    if (s.enabled && (s.over || s.focused))
    {
        g.setColour (textColour.withAlpha (0.12f));
        g.strokePath (p, juce::PathStrokeType (s.highlight ? 1.5f : 1.0f));
    }
}

// Flat drawer for light mode: a single fill and outline, with no gradients, texture or gloss.
void PluginLookAndFeel::drawButtonBackgroundLight (juce::Graphics& g, juce::Button& button, bool shouldDrawButtonAsHighlighted,
                                                   bool shouldDrawButtonAsDown)
{
    const ButtonState s (button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
    const auto b = s.b;
    // Disabled buttons draw at 42% alpha.
    const auto alphaScale = s.enabled ? 1.0f : 0.42f;
    const bool segmentLike = isSegmentLike (button, s);
    // Leveler buttons count as on when active by the leveler rules; all others when toggled.
    const bool on = isLevelerButton (button) ? isLevelerButtonActive (button) : s.toggled;
    // Style index 1 swaps the accent colour for the emphasis colour unless the button is
    // highlighted.
    const auto a = s.highlight ? sourceColour.darker (0.08f) : (styleIndex == 1 ? emphasisColour : accentColour);

    // The on state replaces the base fill entirely. Hot tints it 5.5% toward the accent. Idle
    // sub-page buttons switch to the panel colour, and idle highlighted ones tint it 3%. Pressing
    // then mixes in 5.5% of the text colour.
    auto fill = segmentLike ? panelColour : widgetColour;
    if (on)
    {
        fill = buttonOnColour.interpolatedWith (a, 0.035f);
    }
    else if (s.hot)
    {
        fill = fill.interpolatedWith (a, 0.055f);
    }
    else
    {
        if (s.subpage)
            fill = panelColour;
        if (s.highlight)
            fill = fill.interpolatedWith (a, 0.03f);
    }
    if (s.down)
        fill = fill.interpolatedWith (textColour, 0.055f);

    const auto p = s.path (b, 6.0f);
    g.setColour (fill.withMultipliedAlpha (alphaScale));
    g.fillPath (p);

    // The outline takes the first state that applies: on, then hot, then highlighted, then the
    // plain text-coloured edge. Focus thickens the stroke.
    auto outline = on ? a.withAlpha (0.42f) : (s.hot ? a.withAlpha (0.3f) : (s.highlight ? a.withAlpha (0.22f) : textColour.withAlpha (0.22f)));
    g.setColour (outline.withMultipliedAlpha (alphaScale));
    g.strokePath (p, juce::PathStrokeType (s.focused ? 1.5f : 1.0f));

    // A single one-pixel seam on the left or top side, as in the dark segment drawer.
    g.setColour (textColour.withAlpha (0.1f * alphaScale));
    if (s.left)
        g.fillRect (juce::Rectangle<float> (b.getX(), b.getY(), 1, b.getHeight()));
    else if (s.top)
        g.fillRect (juce::Rectangle<float> (b.getX(), b.getY(), b.getWidth(), 1));

    // Only segment-like buttons show the on bar, 2 pixels thick and placed as in dark mode.
    if (on && segmentLike && s.enabled)
    {
        const auto bar = s.inVerticalRow() ? area (b.getRight() - 2, b.getY() + 6, 2, b.getHeight() - 12)
                                           : area (b.getX() + 6, b.getBottom() - 2, b.getWidth() - 12, 2);
        g.setColour (withAlphaByte (a, 224));
        g.fillRoundedRectangle (bar, 1.0f);
    }

    if (s.subpage)
    {
        // On a button shorter than 8 pixels the mark's height would go negative: it stays at 0.
        const auto pad = juce::jlimit (4.0f, 7.0f, 0.18f * b.getHeight());
        const auto x = s.subpageBack ? b.getRight() - 3 : b.getX() + 1;
        g.setColour (a.withAlpha (s.hot ? 0.9f : (s.enabled ? 0.62f : 0.22f)));
        // Back buttons carry the mark on their right edge.
        g.fillRoundedRectangle (area (x, b.getY() + pad, 2, b.getHeight() - 2 * pad), 1.0f);
    }
}

//==============================================================================
void PluginLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                                        bool shouldDrawButtonAsDown)
{
    const auto w = button.getWidth(), h = button.getHeight();
    // An icon name in angle brackets is drawn as its glyph of the icon font.
    const auto text = hasStyle (button, "symbolic") ? iconNameToGlyph (button.getButtonText()) : button.getButtonText();
    // Built after the text so that every branch below can share the same flags.
    const ButtonState s (button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    // Non-themed buttons use their own on and off colour IDs in either mode, while their
    // backgrounds are themed in light mode.
    if (! hasStyle (button, "themed"))
    {
        const auto font = getTextButtonFont (button, h);
        g.setFont (font);
        const auto id = button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId;
        g.setColour (button.findColour (id, false).withMultipliedAlpha (s.enabled ? 1.0f : 0.5f));

        // With a 24-pixel height, yIndent is 4 and cornerSize is 12. With fontHeight 12 (a font 20
        // tall), the side indent is 8 when unconnected and 5 when connected.
        const auto yIndent = std::min (4, juce::roundToInt (0.3f * (float) h));
        const auto cornerSize = std::min (h, w) / 2;
        const auto fontHeight = juce::roundToInt (0.6f * font.getHeight());
        const auto leftIndent = std::min (fontHeight, 2 + cornerSize / (s.left ? 4 : 2));
        const auto rightIndent = std::min (fontHeight, 2 + cornerSize / (s.right ? 4 : 2));
        const auto textWidth = w - leftIndent - rightIndent;
        // When the indents leave no width, no text is drawn.
        if (textWidth > 0)
            drawButtonLine (g, text, { leftIndent, yIndent, textWidth, h - 2 * yIndent });
        return;
    }

    if (hasStyle (button, "comboBoxLike"))
    {
        g.setFont (getTextButtonFont (button, h));
        g.setColour (findColour (juce::ComboBox::textColourId).withMultipliedAlpha (s.enabled ? 1.0f : 0.5f));
        // Combo-like buttons draw their text left-aligned in the same text area a combo box uses.
        drawButtonLine (g, text, getComboBoxLikeTextArea (w, h), juce::Justification::centredLeft);
        return;
    }

    // Dark leveler text is drawn inside the lamp. Whitespace-only text draws nothing.
    if (! isLight && isLevelerButton (button))
    {
        const auto trimmed = text.trim();
        if (trimmed.isEmpty())
            return;

        const bool active = isLevelerButtonActive (button);
        const auto lamp = levelerLamp (s.b, s.down);
        // The text box sits at least 4 pixels in from the lamp's sides and at least 2 from its top
        // and bottom, or 6% of the width and 16% of the height when larger.
        const auto dx = std::max (0.06f * lamp.getWidth(), 4.0f), dy = std::max (0.16f * lamp.getHeight(), 2.0f);
        const auto box = area (lamp.getX() + dx, lamp.getY() + dy, lamp.getWidth() - 2 * dx, lamp.getHeight() - 2 * dy);

        // The font is 62% of the lamp height, clamped to 10..18. A lamp 18.1 high gives about
        // 11.2, with slightly widened letter spacing.
        auto font = theme->getFont (juce::jlimit (10.0f, 18.0f, 0.62f * lamp.getHeight()));
        font.setExtraKerningFactor (0.08f);
        g.setFont (font);

        const auto f = s.enabled ? 1.0f : 0.45f;
        // Active text takes the source colour; inactive text is the text colour at 70% alpha.
        auto tc = active ? sourceColour : textColour.withMultipliedAlpha (0.7f);
        if (s.hot)
            tc = tc.brighter (0.07f);
        tc = tc.withMultipliedAlpha (f);

        // Draws the trimmed text once with the given colour and offset. The shifted box is rounded
        // to whole pixels.
        const auto pass = [&] (juce::Colour colour, float ox, float oy)
        {
            g.setColour (colour);
            drawButtonLine (g, trimmed, box.translated (ox, oy).toNearestInt());
        };
        // Four one-pixel offsets in the source colour at the outer alpha, then a centred pass at
        // the centre alpha.
        const auto halo = [&] (float around, float centre)
        {
            for (const auto& offset : { juce::Point<float> (0, -1), { 0, 1 }, { -1, 0 }, { 1, 0 } })
                pass (sourceColour.withAlpha (around), offset.x, offset.y);
            pass (sourceColour.withAlpha (centre), 0, 0);
        };

        // Enabled, inactive text looks engraved, with a dark copy below and a faint light copy
        // above. Hovering adds a halo at 30% strength. Active text gets the full halo. Disabled
        // text gets only the final pass.
        if (s.enabled && ! active)
        {
            pass (black.withAlpha (0.55f * f), 0, 1);
            pass (white.withAlpha (0.04f * f), 0, -1);
            if (s.hot)
                halo (0.32f * 0.3f * f, 0.18f * 0.3f * f);
        }
        else if (s.enabled)
        {
            halo (f * (s.hot ? 0.32f : 0.26f), f * (s.hot ? 0.18f : 0.14f));
        }
        // The main text is always drawn last, over the shadow and halo passes.
        pass (tc, 0, 0);
        return;
    }

    // The standard text.
    const bool segmentLike = isSegmentLike (button, s);
    // Only the toggle state is read here, so leveler buttons in light mode do not use
    // isLevelerButtonActive for their text.
    const bool on = button.getToggleState();
    auto tc = textColour;
    // Segment text leans 28% toward the accent when on and enabled. Its alpha is then set outright
    // by state: a hot, off dark segment gets 0.88.
    if (segmentLike && s.toggleable)
    {
        auto a = s.highlight ? sourceColour : accentColour;
        if (isLight)
            a = a.darker (0.2f);
        if (on && s.enabled)
            tc = textColour.interpolatedWith (a, 0.28f);
        if (isLight && on)
            tc = tc.darker (0.05f);
        const auto alpha = ! s.enabled ? 0.45f : (on ? 1.0f : (s.hot ? (isLight ? 0.92f : 0.88f) : (isLight ? 0.78f : 0.7f)));
        tc = tc.withAlpha (alpha);
    }
    else if (s.toggleable)
    {
        // In dark mode the fill of a toggled standard button is the text colour, so its text
        // switches to the background colour to stay readable.
        if (! isLight && on)
            tc = backgroundColour;
        tc = tc.withMultipliedAlpha (! s.enabled ? 0.5f : (on ? 1.0f : 0.85f));
    }
    else
    {
        tc = tc.withMultipliedAlpha (s.enabled ? 1.0f : 0.5f);
    }

    if (s.subpage && s.enabled)
    {
        // Unlike the background's mark, this hot test also counts the button's own mouse-over
        // query.
        const bool hot2 = s.mouseOver || s.focused || s.over || s.down;
        const auto a2 = isLight ? sourceColour.darker (0.12f) : sourceColour;
        tc = tc.interpolatedWith (a2, hot2 ? 0.34f : 0.18f);
    }

    const auto font = getTextButtonFont (button, h);
    g.setFont (font);
    g.setColour (tc);

    const auto yIndent = std::min (4, juce::roundToInt (0.3f * (float) h));
    const auto fontHeight = juce::roundToInt (0.6f * font.getHeight());
    // The side indent is 3 on a connected side and 5 otherwise, but never more than fontHeight.
    auto leftIndent = std::min (fontHeight, s.left ? 3 : 5);
    auto rightIndent = std::min (fontHeight, s.right ? 3 : 5);

    // A sub-page button keeps room for its chevron.
    const auto extra = juce::jlimit (13, 18, h / 2);
    // The chevron's room goes on the left of back buttons and on the right of the others. It is
    // half the height in integer pixels, clamped to 13..18, so a 30-pixel-high button reserves 15.
    if (s.subpage)
        (s.subpageBack ? leftIndent : rightIndent) += extra;

    const auto textWidth = w - leftIndent - rightIndent;
    if (textWidth > 0)
        drawButtonLine (g, text, { leftIndent, yIndent + (hasStyle (button, "symbolic") ? 1 : 0), textWidth, h - 2 * yIndent });

    if (s.subpage)
    {
        // The chevron's centre sits 65% of the reserved room in from its edge: with a width of 120
        // and room of 15, it is at 110.25. Pressing drops it by one pixel.
        const auto cx = s.subpageBack ? 0.65f * (float) extra : (float) w - 0.65f * (float) extra;
        const auto cy = (float) h / 2 + (s.down ? 1.0f : 0.0f);
        // size is 14% of the height, clamped to 3.5..5. The sign of tip decides the direction: the
        // apex at cx + tip points right for forward buttons and left for back buttons.
        const auto size = juce::jlimit (3.5f, 5.0f, 0.14f * (float) h);
        const auto hw = 0.55f * size;
        const auto tip = s.subpageBack ? -hw : hw;

        juce::Path chevron;
        chevron.startNewSubPath (cx - tip, cy - size);
        chevron.lineTo (cx + tip, cy);
        chevron.lineTo (cx - tip, cy + size);

        const auto a = isLight ? sourceColour.darker (0.12f) : sourceColour;
        // A dim chevron when disabled, a brighter one for any hover, focus or press.
        const auto alpha = ! s.enabled ? 0.3f : ((s.mouseOver || s.focused || s.over || s.down) ? 0.95f : 0.72f);
        g.setColour (a.withAlpha (alpha));
        g.strokePath (chevron, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}
