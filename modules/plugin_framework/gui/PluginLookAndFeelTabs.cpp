// PluginLookAndFeel: tab bars and their buttons.

#include "gui/PluginLookAndFeel.h"

#include "gui/PluginLookAndFeelShared.h"
#include "gui/PluginTheme.h"

#include <cmath>

using namespace PluginLookAndFeelShared;

// The width is the trimmed label measured in the 13-point theme font and rounded up, plus twice
// the tab overlap plus 20 pixels of padding. For example, a label measuring 40.3 pixels with an
// overlap of o gives 41 + 2o + 20.
int PluginLookAndFeel::getTabButtonBestWidth (juce::TabBarButton& button, int tabDepth)
{
    auto width = (int) std::ceil (theme->getFont (13.0f).getStringWidthFloat (button.getButtonText().trim()))
                 + 2 * getTabButtonOverlap (tabDepth) + 20;

    // An extra component adds its size along the tab's text direction. Label text is turned a
    // quarter on vertical bars, so its height is used there.
    if (auto* extra = button.getExtraComponent())
        width += button.getTabbedButtonBar().isVertical() ? extra->getHeight() : extra->getWidth();
    return width;
}

juce::Rectangle<int> PluginLookAndFeel::getTabButtonExtraComponentBounds (const juce::TabBarButton&,
                                                                          juce::Rectangle<int>& textArea,
                                                                          juce::Component&)
{
    // A copy is kept because textArea is overwritten before the returned bounds are built.
    const auto t = textArea;
    // The component takes a strip at the start of the text area, at most 24 pixels wide. The text
    // then begins one pixel inside that strip. With a 100-pixel area, n is 24, so the text starts
    // at x + 23 and is 76 wide. With a 10-pixel area, n is 10 and the text width becomes 0.
    const auto n = std::min (t.getWidth(), 24);
    textArea = { t.getX() + n - 1, t.getY() + 1, t.getWidth() - n, t.getHeight() };
    return { t.getX(), t.getY() + 2, n, t.getHeight() };
}

void PluginLookAndFeel::drawTabbedButtonBarBackground (juce::TabbedButtonBar& bar, juce::Graphics& g)
{
    const auto w = bar.getWidth(), h = bar.getHeight();
    // A one-pixel separator is drawn on the edge of the bar that faces the content. It is slightly
    // stronger in the light theme.
    g.setColour (textColour.withAlpha (isLight ? 0.1f : 0.08f));
    switch (bar.getOrientation())
    {
        case juce::TabbedButtonBar::TabsAtTop:    g.fillRect (0, h - 1, w, 1); break;
        case juce::TabbedButtonBar::TabsAtBottom: g.fillRect (0, 0, w, 1); break;
        case juce::TabbedButtonBar::TabsAtLeft:   g.fillRect (w - 1, 0, 1, h); break;
        case juce::TabbedButtonBar::TabsAtRight:  g.fillRect (0, 0, 1, h); break;
    }
}

void PluginLookAndFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    auto& bar = button.getTabbedButtonBar();
    const auto orientation = bar.getOrientation();
    const bool vertical = bar.isVertical();
    const bool enabled = button.isEnabled();
    const bool keyed = button.hasKeyboardFocus (false);
    // A disabled tab is never hot, even under the mouse or with focus.
    const bool hot = enabled && (isMouseOver || isMouseDown || keyed);
    const bool front = button.isFrontTab();
    const auto accent = isLight ? emphasisColour : sourceColour;

    const auto active = button.getActiveArea().toFloat();
    const auto j = vertical ? 2.0f : 2.5f;
    // The active area is inset 2 pixels at each side. It is inset 2 pixels at each end on vertical
    // bars and 2.5 pixels on horizontal ones.
    const auto r = roundRect (area (active.getX() + 2, active.getY() + j, active.getWidth() - 4, active.getHeight() - 2 * j));
    // The corner radius is 42% of the shorter side, capped at 6. A 30 by 10 area gives 4.2.
    const auto corner = std::min (0.42f * std::min (r.getWidth(), r.getHeight()), 6.0f);

    // Only background tabs get the hover wash, because the front tab is marked by its indicator
    // instead.
    if (hot && ! front)
    {
        g.setColour (textColour.withAlpha (isMouseDown ? 0.08f : 0.05f));
        g.fillRoundedRectangle (r, corner);
    }

    // The focus ring does not depend on enabled or front state.
    if (keyed)
    {
        g.setColour (withAlphaByte (accent, 107));
        g.drawRoundedRectangle (inset (r, 0.5f), corner, 1.0f);
    }

    if (front && enabled)
    {
        // The indicator bar on the content side, inset from both ends.
        const auto along = vertical ? r.getHeight() : r.getWidth();
        // The inset is 18% of the tab's length, capped at 8. A 30-pixel tab gives 5.4, leaving an
        // indicator 19.2 long.
        const auto d = std::min (0.18f * along, 8.0f);
        juce::Rectangle<float> indicator;
        switch (orientation)
        {
            case juce::TabbedButtonBar::TabsAtTop:    indicator = area (r.getX() + d, r.getBottom() - 2, r.getWidth() - 2 * d, 2); break;
            case juce::TabbedButtonBar::TabsAtBottom: indicator = area (r.getX() + d, r.getY(), r.getWidth() - 2 * d, 2); break;
            case juce::TabbedButtonBar::TabsAtLeft:   indicator = area (r.getRight() - 2, r.getY() + d, 2, r.getHeight() - 2 * d); break;
            case juce::TabbedButtonBar::TabsAtRight:  indicator = area (r.getX(), r.getY() + d, 2, r.getHeight() - 2 * d); break;
        }
        g.setColour (withAlphaByte (accent, 235));
        g.fillRoundedRectangle (roundRect (indicator), 1.0f);
    }

    // Disabled overrides every other case, so a disabled front tab is also drawn at 0.35.
    auto alpha = front ? 1.0f : (hot ? 0.88f : 0.62f);
    if (! enabled)
        alpha = 0.35f;
    const auto colour = (front && enabled ? textColour.interpolatedWith (accent, 0.18f) : textColour).withAlpha (alpha);

    // The text runs along the tab: turned a quarter for tabs at the sides.
    const auto textArea = button.getTextArea().toFloat();
    auto length = textArea.getWidth(), depth = textArea.getHeight();
    if (vertical)
        std::swap (length, depth);

    juce::TextLayout layout;
    // The layout is built unrotated with the text length as its width, clamped at zero for tiny
    // tabs.
    drawTabButtonText (button, colour, layout, std::max (length, 0.0f));

    juce::AffineTransform transform;
    // For left tabs, a -90 degree turn anchored at the bottom-left makes the text read upward. For
    // right tabs, +90 degrees anchored at the top-right makes it read downward.
    if (orientation == juce::TabbedButtonBar::TabsAtLeft)
        transform = juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi).translated (textArea.getX(), textArea.getBottom());
    else if (orientation == juce::TabbedButtonBar::TabsAtRight)
        transform = juce::AffineTransform::rotation (juce::MathConstants<float>::halfPi).translated (textArea.getRight(), textArea.getY());
    else
        transform = juce::AffineTransform::translation (textArea.getX(), textArea.getY());

    // The scoped state undoes the added transform when the method returns, so the caller's
    // Graphics is not left rotated.
    juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (transform);
    layout.draw (g, area (0, 0, length, depth));
}
