#pragma once

#include "gui/PluginTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>

/** Small pieces shared by the PluginLookAndFeel source files (one class split by control). */
namespace PluginLookAndFeelShared
{
inline const juce::Colour white { 0xFFFFFFFFu };
inline const juce::Colour black { 0xFF000000u };

/** The colour with its alpha byte replaced. */
inline juce::Colour withAlphaByte (juce::Colour c, int alpha)
{
    return c.withAlpha ((juce::uint8) juce::jlimit (0, 255, alpha));
}

/** A style property of the component: a missing one reads false. */
inline bool hasStyle (const juce::Component& component, const juce::Identifier& name)
{
    return static_cast<bool> (component.getProperties()[name]);
}

/** A rectangle whose width and height never go below 0. */
inline juce::Rectangle<float> area (float x, float y, float w, float h)
{
    return { x, y, std::max (w, 0.0f), std::max (h, 0.0f) };
}

/** The rectangle shrunk by d on every side, never below 0 in width or height. */
inline juce::Rectangle<float> inset (juce::Rectangle<float> r, float d)
{
    return area (r.getX() + d, r.getY() + d, r.getWidth() - 2 * d, r.getHeight() - 2 * d);
}

/** The drawing area of a w x h control: (0, 0, w - 1, h - 1), never negative, so that a one-pixel
    stroke along its edge stays inside the control. */
inline juce::Rectangle<float> controlArea (int w, int h)
{
    return { 0.0f, 0.0f, (float) std::max (w - 1, 0), (float) std::max (h - 1, 0) };
}

inline juce::Path roundedPath (juce::Rectangle<float> r, float corner)
{
    juce::Path p;
    p.addRoundedRectangle (r, corner);
    return p;
}

/** A gradient fill with a middle stop. */
inline juce::ColourGradient gradient (juce::Colour from, juce::Point<float> p1, juce::Colour to, juce::Point<float> p2,
                                      bool radial, double stop, juce::Colour middle)
{
    juce::ColourGradient result (from, p1, to, p2, radial);
    result.addColour (stop, middle);
    return result;
}

/** Fills the rounded rectangle with a faint vertical gloss from white with the given alpha byte at
    its top to transparent at its bottom, clipped to that shape. */
inline void fillGloss (juce::Graphics& g, juce::Rectangle<float> r, float corner, int topAlpha)
{
    if (r.isEmpty())
        return;
    const auto path = roundedPath (r, corner);
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (path);
    g.setGradientFill (juce::ColourGradient (withAlphaByte (white, topAlpha), r.getX(), r.getY(),
                                             withAlphaByte (white, 0), r.getX(), r.getBottom(), false));
    g.fillPath (path);
}

/** The base shade of a dark well or body: the colour mixed towards black, dimmed when disabled,
    darker while pressed and a touch brighter while hot. */
inline juce::Colour surfaceShade (juce::Colour colour, float towardsBlack, bool enabled, bool down, bool hot)
{
    auto c = colour.interpolatedWith (black, towardsBlack);
    if (! enabled)
        c = c.withMultipliedAlpha (0.55f);
    if (down)
        return c.darker (0.1f);
    return hot ? c.brighter (0.02f) : c;
}

/** The layered edge of a raised surface: a dark outline of r, a dark line one pixel inside it and
    a faint light line one pixel below that one, with the given alpha bytes. */
inline void drawBevelEdges (juce::Graphics& g, juce::Rectangle<float> r, float corner, float innerCorner, int outerAlpha,
                            int innerAlpha, int lightAlpha)
{
    const auto inner = inset (r, 1.0f);
    g.setColour (withAlphaByte (black, outerAlpha));
    g.drawRoundedRectangle (r, corner, 1.0f);
    g.setColour (withAlphaByte (black, innerAlpha));
    g.drawRoundedRectangle (inner, innerCorner, 1.0f);
    g.setColour (withAlphaByte (white, lightAlpha));
    g.drawRoundedRectangle (inner.translated (0, 1), innerCorner, 1.0f);
}

/** A faint texture over the area, clipped to the shape (dark theme only; the theme checks). */
inline void fillTextureClipped (juce::Graphics& g, PluginTheme& theme, const juce::Path& shape, juce::Rectangle<float> r,
                                float opacity, int slot = PluginTheme::TEXTURE_BACKGROUND)
{
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (shape);
    theme.fillWithTexture (g, r, false, opacity, slot, PluginTheme::SHAPE_ROUNDED_RECTANGLE, false);
}
} // namespace PluginLookAndFeelShared
