// PluginLookAndFeel: slider layout, slider text boxes, linear and rotary sliders.

#include "gui/PluginLookAndFeel.h"

#include "gui/PluginLookAndFeelShared.h"
#include "gui/PluginTheme.h"

#include <cmath>

using namespace PluginLookAndFeelShared;

namespace
{
using Style = juce::Slider::SliderStyle;

bool isRotaryStyle (Style s)
{
    // All four rotary styles count as rotary.
    return s == Style::Rotary || s == Style::RotaryHorizontalDrag || s == Style::RotaryVerticalDrag
           || s == Style::RotaryHorizontalVerticalDrag;
}

bool isHorizontalStyle (Style s)
{
    // LinearBar counts as horizontal. Any other style that is not rotary takes the vertical
    // branches of getSliderLayout and drawLinearSlider.
    return s == Style::LinearHorizontal || s == Style::LinearBar || s == Style::TwoValueHorizontal
           || s == Style::ThreeValueHorizontal;
}

bool isTwoValueStyle (Style s) { return s == Style::TwoValueHorizontal || s == Style::TwoValueVertical; }
bool isThreeValueStyle (Style s) { return s == Style::ThreeValueHorizontal || s == Style::ThreeValueVertical; }

/** The mouse is over or dragging the slider, or it or a child has the keyboard focus. */
bool isSliderHot (const juce::Slider& slider)
{
    // Passing true counts children, so focus in the slider's text box makes the slider hot.
    return slider.isMouseOverOrDragging() || slider.hasKeyboardFocus (true);
}

/** Where the value fill of a single-value slider starts: the range minimum with "minRelative",
    else the position JUCE passes for the minimum value. */
float fillAnchor (juce::Slider& slider, float minSliderPos)
{
    if (hasStyle (slider, "minRelative"))
        return slider.getPositionOfValue (slider.getMinimum());
    return minSliderPos;
}

/** The span [a, b] (either order) along the slider's axis, across the whole of the track. */
juce::Rectangle<float> spanAlong (juce::Rectangle<float> track, float a, float b, bool horizontal)
{
    // Ordering the ends keeps the size non-negative whichever way the value lies from the anchor.
    const auto from = std::min (a, b), to = std::max (a, b);
    return horizontal ? juce::Rectangle<float> (from, track.getY(), to - from, track.getHeight())
                      : juce::Rectangle<float> (track.getX(), from, track.getWidth(), to - from);
}

/** What the dark linear slider's parts share. */
struct DarkSlider
{
    const PluginLookAndFeel& lf;
    juce::Slider& slider;
    // bg, mix and acc arrive already dimmed for a disabled slider. opacity is 1 or 0.55 and scales
    // the alphas that each part sets itself.
    juce::Colour bg, mix, acc;
    float opacity;
    bool enabled, hot;

    // The gloss colour is the text colour taken 60 percent of the way to the background.
    juce::Colour glossColour() const { return lf.textColour.interpolatedWith (lf.backgroundColour, 0.6f); }
};

void drawSliderGroove (juce::Graphics& g, const DarkSlider& s, juce::Rectangle<float> groove)
{
    const auto& lf = s.lf;
    const auto x = groove.getX(), y = groove.getY(), w = groove.getWidth(), h = groove.getHeight();
    // The shadow is drawn first so the groove covers it.
    lf.drawDropShadow (g, s.slider, groove);

    g.setGradientFill (gradient (lf.fadeTowardsForeground (0.15f, s.bg), { x + 0.18f * w, y + 0.1f * h },
                                 lf.fadeTowardsBackground (1.1f, s.bg), { x + w, y + h }, true,
                                 0.55, lf.fadeTowardsBackground (0.55f, s.bg)));
    g.fillRoundedRectangle (groove, 6.0f);

    // The bevel: the ring between the outer and the inner outline.
    const auto k = std::max (0.12f * std::min (w, h), 1.0f);
    const auto outer = area (x + 0.5f, y + 0.5f, w - 1, h - 1);
    const auto inner = area (x + k + 0.5f, y + k + 0.5f, w - 2 * k - 1, h - 2 * k - 1);
    const auto innerCorner = std::max (6.0f - k, 1.0f);

    juce::Path ring;
    ring.addRoundedRectangle (outer, 6.0f);
    ring.addRoundedRectangle (inner, innerCorner);
    // Even-odd winding makes the inner rectangle a hole, so only the ring between the two outlines
    // is filled.
    ring.setUsingNonZeroWinding (false);
    g.setGradientFill (juce::ColourGradient (withAlphaByte (lf.fadeTowardsForeground (0.55f, s.bg), 242),
                                             outer.getX() + 0.2f * outer.getWidth(), outer.getY() + 0.1f * outer.getHeight(),
                                             withAlphaByte (lf.fadeTowardsBackground (1.25f, s.bg), 242),
                                             outer.getRight(), outer.getBottom(), false));
    g.fillPath (ring);

    g.setColour (lf.fadeTowardsForeground (0.6f, s.bg).withAlpha (0.45f * s.opacity));
    g.drawRoundedRectangle (outer, 6.0f, 1.0f);
    g.setColour (lf.fadeTowardsBackground (1.05f, s.bg).withAlpha (0.75f * s.opacity));
    g.drawRoundedRectangle (inner, innerCorner, 1.0f);
}

void drawSliderTrack (juce::Graphics& g, const DarkSlider& s, juce::Rectangle<float> track)
{
    const auto& lf = s.lf;
    const auto x = track.getX(), y = track.getY(), w = track.getWidth(), h = track.getHeight();
    // The track corner is half the shorter side, capped at 5.
    const auto r = std::min (0.5f * std::min (w, h), 5.0f);

    g.setGradientFill (gradient (lf.fadeTowardsForeground (s.hot ? 0.1f : 0.06f, s.bg), { x + 0.15f * w, y + 0.1f * h },
                                 lf.fadeTowardsBackground (s.hot ? 1.18f : 1.43f, s.bg), { x + 0.5f * w, y + 1.15f * h }, true,
                                 0.4, lf.fadeTowardsBackground (s.hot ? 0.58f : 0.72f, s.bg)));
    g.fillRoundedRectangle (track, r);

    const auto innerEdge = area (x + 0.5f, y + 0.5f, w - 1, h - 1);
    g.setColour (lf.fadeTowardsBackground (1.35f, s.bg).withAlpha ((s.hot ? 0.5f : 0.62f) * s.opacity));
    // A dark line is drawn half a pixel outside the track, and a faint light line half a pixel
    // inside it.
    g.drawRoundedRectangle ({ x - 0.5f, y - 0.5f, w + 1, h + 1 }, r, 1.0f);
    g.setColour (lf.fadeTowardsForeground (0.3f, s.bg).withAlpha ((s.hot ? 0.2f : 0.12f) * s.opacity));
    g.drawRoundedRectangle (innerEdge, r, 1.0f);

    // The gloss goes through its own colours, so its reduced opacity rides on the colour's alpha.
    if (s.hot && s.enabled)
        PluginLookAndFeel::drawGlossHighlight (g, roundedPath (innerEdge, r),
                                               s.glossColour().withMultipliedAlpha (0.55f * s.opacity), 2.0f, -1.0f, -1.0f);

    // The texture is stronger while hot.
    lf.theme->fillWithTexture (g, track, false, (s.hot ? 0.92f : 0.82f) * 0.48f, PluginTheme::TEXTURE_SLIDER,
                               PluginTheme::SHAPE_ROUNDED_RECTANGLE, false);
}

void drawSliderValueFill (juce::Graphics& g, const DarkSlider& s, juce::Rectangle<float> track, juce::Rectangle<float> fill)
{
    // A fill one pixel thick or less is skipped, so a value at its anchor shows no fill.
    if (fill.getWidth() <= 1 || fill.getHeight() <= 1)
        return;

    const auto& lf = s.lf;
    const auto x = fill.getX(), y = fill.getY(), w = fill.getWidth(), h = fill.getHeight();
    const auto r = std::min (0.5f * std::min (track.getWidth(), track.getHeight()), 4.0f);
    const auto c = s.mix.interpolatedWith (s.acc, s.hot ? 0.28f : 0.18f);
    const auto bodyAlpha = 0.95f * s.opacity;

    // The saved state limits the track clip to this function. The glow reaches 2 pixels past the
    // fill, but the clip keeps it inside the track.
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (roundedPath (track, r));

    const auto glow = fill.expanded (2.0f).getIntersection (track.expanded (2.0f));
    if (! glow.isEmpty())
    {
        g.setColour (c.withAlpha ((s.hot ? 0.2f : 0.14f) * s.opacity));
        g.fillRoundedRectangle (glow, r);
    }

    g.setGradientFill (gradient (lf.fadeTowardsForeground (0.18f, c).withAlpha (bodyAlpha), { x, y },
                                 lf.fadeTowardsBackground (1.1f, c).withAlpha (bodyAlpha), { x + w, y + h }, true,
                                 0.55, c.interpolatedWith (lf.fadeTowardsForeground (0.6f, s.bg), 0.35f).withAlpha (bodyAlpha)));
    g.fillRoundedRectangle (fill, r);

    g.setColour (lf.fadeTowardsForeground (0.45f, c).withAlpha ((s.hot ? 0.2f : 0.14f) * s.opacity));
    g.drawRoundedRectangle (fill, r, 1.0f);

    lf.theme->fillWithTexture (g, fill, false, 0.36f, PluginTheme::TEXTURE_SLIDER, PluginTheme::SHAPE_ROUNDED_RECTANGLE, false);
    // The fill always gets the gloss, unlike the track, which gets it only while hot.
    PluginLookAndFeel::drawGlossHighlight (g, roundedPath (fill, r), s.glossColour(), 2.0f, -1.0f, -1.0f);
}

void drawSliderThumb (juce::Graphics& g, const DarkSlider& s, juce::Rectangle<float> thumb)
{
    const auto& lf = s.lf;
    const auto x = thumb.getX(), y = thumb.getY(), w = thumb.getWidth(), h = thumb.getHeight();
    lf.drawDropShadow (g, s.slider, thumb);
    // The corners and the inner sheen scale with the thumb's shorter side. The sheen is shifted up
    // and left inside the thumb.
    const auto m = std::min (w, h);
    const auto r = std::min (0.5f * m, 5.0f);

    g.setGradientFill (juce::ColourGradient (lf.fadeTowardsForeground (0.1f, s.bg), x + 0.25f * w, y + 0.1f * h,
                                             lf.fadeTowardsBackground (1.15f, s.bg), x + 0.5f * w, y + h, true));
    g.fillRoundedRectangle (thumb, r);

    g.setColour (lf.fadeTowardsForeground (0.4f, s.bg).withAlpha (0.16f * s.opacity));
    g.drawRoundedRectangle (thumb, r, 1.0f);

    g.setColour (white.withAlpha ((s.enabled ? 0.1f : 0.06f) * s.opacity));
    g.fillRoundedRectangle (area (x + 0.1f * m, y + 0.08f * m, w - 0.36f * m, h - 0.36f * m), std::min (0.35f * m, r));

    g.setColour (s.mix.interpolatedWith (s.acc, 0.35f).withAlpha ((s.hot ? 0.55f : 0.4f) * s.opacity));
    g.drawRoundedRectangle (area (x + 2, y + 2, w - 4, h - 4), r, 1.0f);

    // Enabled thumbs get a grip line along their longer side, stopping 30 percent of the shorter
    // side from each end.
    if (s.enabled)
    {
        const auto q = 0.3f * m;
        g.setColour (s.mix.withAlpha ((s.hot ? 0.55f : 0.4f) * s.opacity));
        if (w >= h)
            g.drawLine (x + q, y + 0.5f * h, x + w - q, y + 0.5f * h, 1.0f);
        else
            g.drawLine (x + 0.5f * w, y + q, x + 0.5f * w, y + h - q, 1.0f);
    }

    lf.theme->fillWithTexture (g, thumb, false, 0.408f, PluginTheme::TEXTURE_SLIDER, PluginTheme::SHAPE_ROUNDED_RECTANGLE, false);

    if (s.hot)
        PluginLookAndFeel::drawGlossHighlight (g, roundedPath (thumb, r), s.glossColour(), 2.0f, -1.0f, -1.0f);
}

/** Each coordinate rounded to the nearest whole pixel, halves to even. */
juce::Rectangle<float> roundedToPixels (float x, float y, float w, float h)
{
    // Snapping the rectangle to whole pixels keeps the light theme's one-pixel edges crisp.
    return PluginLookAndFeel::roundRect ({ x, y, w, h });
}
} // namespace

//==============================================================================
juce::Slider::SliderLayout PluginLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    // The layout starts from V2 and is adjusted here for linear styles.
    auto layout = juce::LookAndFeel_V2::getSliderLayout (slider);

    // The whole slider becomes the text box with empty slider bounds. isAttachedToSlider then
    // treats the box as standing alone.
    if (hasStyle (slider, "textboxOnly"))
        return { {}, slider.getLocalBounds() };

    const auto style = slider.getSliderStyle();
    // Rotary sliders keep the V2 layout unchanged.
    if (isRotaryStyle (style))
        return layout;

    auto& bounds = layout.sliderBounds;
    auto& box = layout.textBoxBounds;

    if (! isHorizontalStyle (style))
    {
        // A vertical slider 24 pixels tall or less hides its track. The box becomes 90 by 22 at
        // its V2 position, and the track moves up 2 pixels except for TwoValueVertical.
        if (slider.getHeight() <= 24)
            bounds.setSize (0, 0);
        box.setSize (90, 22);
        if (style != Style::TwoValueVertical && ! bounds.isEmpty())
            bounds.translate (0, -2);
        return layout;
    }

    // A horizontal slider 80 pixels wide or less hides its track and keeps only the box.
    if (slider.getWidth() <= 80)
        bounds.setSize (0, 0);

    // The text box keeps the place the V2 layout gave it and takes its own size. Two places are
    // kept inside the slider instead: a box on the right that would reach past the slider's edge
    // (a V2 box narrower than 90), and a condensed box on the right, which stays flush with the
    // edge while the slider takes the 50 pixels it gives up on that side, as it does on the left.
    const auto condensed = hasStyle (slider, "condensed");
    const auto boxWidth = condensed ? 40 : 90;
    const auto position = slider.getTextBoxPosition();
    if (position == juce::Slider::TextBoxRight)
        box.setX (condensed ? box.getRight() - boxWidth : std::min (box.getX(), slider.getWidth() - boxWidth));
    box.setSize (boxWidth, 22);

    if (bounds.isEmpty())
        return layout;

    // A condensed slider's track grows 50 pixels towards the side the box is on.
    if (condensed && position == juce::Slider::TextBoxLeft)
        bounds.setLeft (bounds.getX() - 50);
    else if (condensed && position == juce::Slider::TextBoxRight)
        bounds.setRight (bounds.getRight() + 50);

    // TwoValueHorizontal shifts 4 pixels left; every other style loses 8 pixels at each end. For
    // example, a width of 200 becomes 184.
    if (style == Style::TwoValueHorizontal)
        bounds.translate (-4, 0);
    else
        bounds = { bounds.getX() + 8, bounds.getY(), std::max (bounds.getWidth() - 16, 0), bounds.getHeight() };
    return layout;
}

juce::Label* PluginLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // The V4 text box is restyled and given this look and feel's text-editor highlight colours.
    // "themed" sends it through drawLabel's panel path.
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    label->setJustificationType (juce::Justification::centred);
    label->setFont (theme->getFont (13.0f));
    theme->applyLookAndFeel (label, theme->getLookAndFeel (styleIndex), styleIndex, changeCounter);
    label->setColour (juce::TextEditor::highlightColourId, findColour (juce::TextEditor::highlightColourId));
    label->setColour (juce::TextEditor::highlightedTextColourId, findColour (juce::TextEditor::highlightedTextColourId));
    label->getProperties().set ("themed", true);
    return label;
}

//==============================================================================
void PluginLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                          juce::Slider& slider)
{
    // An empty area draws nothing in either theme.
    if (width < 1 || height < 1)
        return;

    if (isLight)
    {
        drawLinearSliderLight (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    // The dark theme leaves three-value sliders to V4.
    if (isThreeValueStyle (style))
    {
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    const bool horizontal = isHorizontalStyle (style);
    // A horizontal slider 20 pixels wide or less draws nothing; vertical sliders have no such
    // limit.
    if (horizontal && width <= 20)
        return;

    // Two-value fills run from the minimum thumb to the maximum thumb. Single-value fills run from
    // the anchor to the value.
    const auto anchor = isTwoValueStyle (style) ? minSliderPos : fillAnchor (slider, minSliderPos);
    const bool enabled = slider.isEnabled();
    auto bg = backgroundColour;
    auto mix = textColour.interpolatedWith (accentColour, 0.5f);
    auto acc = accentColour;
    if (! enabled)
    {
        bg = bg.withMultipliedAlpha (0.55f);
        mix = mix.withMultipliedAlpha (0.35f);
        acc = acc.withMultipliedAlpha (0.45f);
    }
    const DarkSlider s { *this, slider, bg, mix, acc, enabled ? 1.0f : 0.55f, enabled, isSliderHot (slider) };

    const auto fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;
    juce::Rectangle<float> groove;
    float crossStart = 0, crossSize = 0; // the thumb's extent across the axis
    if (horizontal)
    {
        // The horizontal band is at most 28 pixels tall and centred. The groove runs 8 pixels past
        // each end. For example, height 40 at y 0 gives yc 4, a groove at y 11 that is 16 tall,
        // and thumbs from y 7 that are 24 tall.
        const auto hh = std::min (fh, 28.0f);
        const auto yc = fy - 2 + std::max (fh - 28, 0.0f) / 2;
        groove = area (fx - 8, yc + 7, fw + 16, hh - 12);
        crossStart = yc + 3;
        crossSize = std::max (hh - 4, 0.0f);
    }
    else
    {
        const auto ww = std::min (fw, 28.0f);
        const auto xc = fx - 1 + std::max (fw - 28, 0.0f) / 2;
        groove = area (xc + 8, fy - 8, ww - 14, fh + 16);
        crossStart = xc + 3;
        crossSize = std::max (ww - 4, 0.0f);
    }
    // The track sits 2.5 pixels inside the groove.
    const auto track = area (groove.getX() + 2.5f, groove.getY() + 2.5f, groove.getWidth() - 5, groove.getHeight() - 5);
    // The radius is 28 percent of the track's shorter side, from 1 to 6. For example, an 11-pixel
    // track gives about 3.1. It trims the fill ends.
    const auto radius = juce::jlimit (1.0f, 6.0f, 0.28f * std::min (track.getWidth(), track.getHeight()));
    const auto thumbAt = [&] (float p)
    {
        // Each thumb is 12 pixels along the axis, centred on its position, and spans the band
        // across it.
        return horizontal ? juce::Rectangle<float> (p - 6, crossStart, 12, crossSize)
                          : juce::Rectangle<float> (crossStart, p - 6, crossSize, 12);
    };

    drawSliderGroove (g, s, groove);
    drawSliderTrack (g, s, track);

    if (isTwoValueStyle (style))
    {
        auto range = spanAlong (track, minSliderPos, maxSliderPos, horizontal).getIntersection (track);
        const auto length = horizontal ? range.getWidth() : range.getHeight();
        // The range is trimmed by the radius at both ends only when it is longer than twice the
        // radius.
        if (length > 2 * radius)
            range = horizontal ? range.reduced (radius, 0) : range.reduced (0, radius);
        drawSliderValueFill (g, s, track, range);
        drawSliderThumb (g, s, thumbAt (minSliderPos));
        drawSliderThumb (g, s, thumbAt (maxSliderPos));
        return;
    }

    auto fill = spanAlong (track, anchor, sliderPos, horizontal);
    // setWidth and setHeight keep the origin, so the trim comes off the end with the larger
    // coordinate.
    if (horizontal && fill.getWidth() > radius)
        fill.setWidth (fill.getWidth() - radius);
    else if (! horizontal && fill.getHeight() > radius)
        fill.setHeight (fill.getHeight() - radius);
    drawSliderValueFill (g, s, track, fill);
    drawSliderThumb (g, s, thumbAt (sliderPos));
}

void PluginLookAndFeel::drawLinearSliderLight (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                               float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                               juce::Slider& slider)
{
    const bool enabled = slider.isEnabled();
    const bool hot = enabled && isSliderHot (slider);
    const auto opacity = enabled ? 1.0f : 0.42f;
    const bool horizontal = isHorizontalStyle (style);
    const auto fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;
    const auto cross = horizontal ? fh : fw;
    // The track is 18 percent of the cross size thick, from 4 to 6. For example, a 24-pixel height
    // gives 4.32. It runs 4 pixels past each end.
    const auto e = juce::jlimit (4.0f, 6.0f, 0.18f * cross);
    // Style index 1 fills with the emphasis colour; other indexes use the accent.
    const auto fillColour = (styleIndex == 1 ? emphasisColour : accentColour).withMultipliedAlpha (opacity);

    const auto track = horizontal ? roundedToPixels (fx - 4, fy + 0.5f * fh - e / 2, fw + 8, e)
                                  : roundedToPixels (fx + 0.5f * fw - e / 2, fy - 4, e, fh + 8);
    g.setColour (trackColour.withMultipliedAlpha (opacity));
    g.fillRoundedRectangle (track, e / 2);
    g.setColour (textColour.withAlpha (0.12f * opacity));
    g.drawRoundedRectangle (area (track.getX() + 0.5f, track.getY() + 0.5f, track.getWidth() - 1, track.getHeight() - 1), e / 2, 1.0f);

    // The value range, clipped to the track along the axis.
    const bool multiValue = isTwoValueStyle (style) || isThreeValueStyle (style);
    // Multi-value styles fill from minimum to maximum; others fill from the anchor to the value.
    // The range is clipped to the track.
    const auto from = multiValue ? minSliderPos : fillAnchor (slider, minSliderPos);
    const auto to = multiValue ? maxSliderPos : sliderPos;
    const auto range = spanAlong (track, from, to, horizontal).getIntersection (track);
    if (range.getWidth() > 0 && range.getHeight() > 0)
    {
        g.setColour (fillColour);
        g.fillRoundedRectangle (range, e / 2);
    }

    const auto drawThumb = [&] (float p, bool main)
    {
        // For example, a cross size of 24 gives a thumb 15.36 long and 8.16 wide before snapping.
        const auto longSide = juce::jlimit (14.0f, 20.0f, 0.64f * cross);
        const auto shortSide = juce::jlimit (8.0f, 11.0f, 0.34f * cross);
        const auto thumb = horizontal ? roundedToPixels (p - shortSide / 2, fy + (fh - longSide) / 2, shortSide, longSide)
                                      : roundedToPixels (fx + (fw - longSide) / 2, p - shortSide / 2, longSide, shortSide);
        const auto corner = std::min (4.0f, 0.45f * std::min (thumb.getWidth(), thumb.getHeight()));

        g.setColour (black.withAlpha (0.1f * opacity));
        // A faint shadow sits 1.5 pixels below the thumb.
        g.fillRoundedRectangle (thumb.translated (0, 1.5f), corner);
        // Only a three-value slider's value thumb uses the button-on colour.
        g.setColour ((main && isThreeValueStyle (style) ? buttonOnColour : headerColour).withMultipliedAlpha (opacity));
        g.fillRoundedRectangle (thumb, corner);

        const auto edge = area (thumb.getX() + 0.5f, thumb.getY() + 0.5f, thumb.getWidth() - 1, thumb.getHeight() - 1);
        if (hot)
        {
            g.setColour (fillColour.withAlpha (0.52f * opacity));
            g.drawRoundedRectangle (edge, corner, 1.5f);
        }
        else
        {
            g.setColour (textColour.withAlpha (0.22f * opacity));
            g.drawRoundedRectangle (edge, corner, 1.0f);
        }
    };

    if (multiValue)
    {
        // The value thumb is drawn last, so it lands on top of the two range thumbs.
        drawThumb (minSliderPos, false);
        drawThumb (maxSliderPos, false);
        if (isThreeValueStyle (style))
            drawThumb (sliderPos, true);
    }
    else
    {
        drawThumb (sliderPos, true);
    }
}

//==============================================================================
void PluginLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // A 6-pixel margin is kept on each side. The knob square uses the shorter side and is centred
    // in the rest.
    const auto outerHeight = (float) std::max (height - 12, 0), outerWidth = (float) std::max (width - 12, 0);
    const auto d = std::min (outerHeight, outerWidth);
    if (d <= 0)
        return;

    const auto radius = d / 2;
    const juce::Rectangle<float> square ((float) x + 6 + (outerWidth - d) / 2, (float) y + 6 + (outerHeight - d) / 2, d, d);
    const auto cx = square.getCentreX(), cy = square.getCentreY();

    const bool enabled = slider.isEnabled();
    const bool hot = enabled && isSliderHot (slider);
    const auto opacity = enabled ? 1.0f : 0.42f;
    const auto span = rotaryEndAngle - rotaryStartAngle;
    const auto angle = rotaryStartAngle + sliderPosProportional * span;

    // Style index 1 uses emphasis in the light theme and the source colour in the dark one; other
    // indexes use the accent.
    const auto value = (styleIndex == 1 ? (isLight ? emphasisColour : sourceColour) : accentColour).withMultipliedAlpha (opacity);

    // A bipolar range fills from zero and marks it.
    const bool bipolar = ! hasStyle (slider, "minRelative") && slider.getMinimum() < 0 && slider.getMaximum() > 0;
    // For a bipolar range, the anchor is the angle of value 0. For example, -1 to 1 over -2.4 to
    // 2.4 radians gives proportion 0.5, which is angle 0, at the top.
    const auto anchor = bipolar ? rotaryStartAngle + (float) slider.valueToProportionOfLength (0.0) * span : rotaryStartAngle;

    const auto t = juce::jlimit (3.0f, 7.0f, 0.11f * radius);
    // The arc is 11 percent of the radius thick, from 3 to 7. It is pulled in so its stroke stays
    // in the square. A 60-pixel square gives t 3.3 and an arc radius of 27.85.
    const auto arcRadius = radius - t / 2 - 0.5f;
    const juce::PathStrokeType arcStroke (t, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    // Angle 0 points straight up, and angles grow clockwise.
    const auto pointAt = [cx, cy] (float r, float theta) { return juce::Point<float> (cx + r * std::sin (theta), cy - r * std::cos (theta)); };

    juce::Path background;
    background.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (textColour.withAlpha ((isLight ? 0.13f : 0.11f) * opacity));
    g.strokePath (background, arcStroke);

    if (bipolar)
    {
        g.setColour (textColour.withAlpha (0.45f * opacity));
        // A short tick crosses the arc at zero.
        g.drawLine ({ pointAt (arcRadius - t / 2, anchor), pointAt (arcRadius + t / 2, anchor) }, 1.5f);
    }

    // Within 0.001 radians of the anchor no value arc is drawn. Otherwise the arc runs between the
    // two angles on whichever side the value lies.
    if (std::abs (anchor - angle) > 0.001f)
    {
        juce::Path arc;
        arc.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, std::min (anchor, angle), std::max (anchor, angle), true);
        g.setColour (hot ? value.interpolatedWith (textColour, 0.2f) : value);
        g.strokePath (arc, arcStroke);
    }

    // For example, t 3.3 gives k = 2.475 + 3.3 + 0.5 = 6.275, so a 60-pixel square holds a knob
    // about 47.5 across.
    const auto k = std::max (0.75f * t, 2.0f) + t + 0.5f;
    const auto knob = area (square.getX() + k, square.getY() + k, d - 2 * k, d - 2 * k);
    g.setColour ((isLight ? headerColour : backgroundColour.interpolatedWith (value, 0.08f)).withMultipliedAlpha (opacity));
    g.fillEllipse (knob);
    if (! isLight)
        theme->fillWithTexture (g, knob, false, 0.24f * opacity, PluginTheme::TEXTURE_SLIDER, PluginTheme::SHAPE_ELLIPSE, true);

    const auto edge = inset (knob, 0.5f);
    if (hot)
    {
        g.setColour (value.withAlpha (0.55f * opacity));
        g.drawEllipse (edge, 1.5f);
    }
    else
    {
        g.setColour (textColour.withAlpha ((isLight ? 0.16f : 0.1f) * opacity));
        g.drawEllipse (edge, 1.0f);
    }

    const auto knobRadius = knob.getWidth() / 2;
    if (knobRadius > 0)
    {
        g.setColour (textColour.withAlpha (0.88f * opacity));
        juce::Path pointer;
        // The pointer runs from 40 to 84 percent of the knob radius. Its width is 7 percent of the
        // outer radius, from 2 to 3.5.
        pointer.startNewSubPath (pointAt (0.4f * knobRadius, angle));
        pointer.lineTo (pointAt (0.84f * knobRadius, angle));
        g.strokePath (pointer, juce::PathStrokeType (juce::jlimit (2.0f, 3.5f, 0.07f * radius), juce::PathStrokeType::curved,
                                                     juce::PathStrokeType::rounded));
    }
}
