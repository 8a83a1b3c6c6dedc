/*
 * Shared helpers for the look-and-feel drawing tests: two fixed four-colour palettes, a Themed
 * holder that pairs a PluginTheme with one of its look-and-feels, and probes that read back the
 * pixels of a juce::Image. Tests draw through render into a cleared ARGB image and then inspect it
 * with sameImages, anyPainted or firstDarkColumn. FiniteCheckingContext is a software renderer
 * that passes every drawing call on to its base unchanged, after adding to faults for each NaN or
 * infinite number among that call's arguments.
 */
#pragma once

#include "gui/PluginLookAndFeel.h"
#include "gui/PluginTheme.h"
#include "params/PluginParams.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>

/** Themes and probes shared by the look-and-feel drawing tests. */
namespace LookAndFeelTest
{
// Source, normal, target, output (RGB).
constexpr std::array<uint32_t, 4> lightColours { 0x2E7BD6, 0xE6E2D8, 0x3FA34D, 0x4A3B2C };
// Both palettes go through setThemeColours with the dark flag false, so the theme's dark-mode
// derivation never reworks them; whether a test runs light or dark depends on the palette alone.
constexpr std::array<uint32_t, 4> darkColours { 0x3080FF, 0x202020, 0x00AA00, 0xE0E0E0 };

// The colours go through PluginParams, the way the plugin's parameters would carry them, and are
// then loaded into the theme with dark mode off.
inline void setThemeColours (PluginTheme& theme, const std::array<uint32_t, 4>& rgb)
{
    PluginParams params;
    params.setThemeColours (rgb);
    theme.setColoursFromParameters (params, false);
}

/** A theme in one of the two modes and its look-and-feel of a style. */
struct Themed
{
    // The comma expression in lf's initialiser sets the palette first and only then fetches the
    // look-and-feel of the given style. theme is declared before lf, so it is already constructed
    // when that initialiser runs; swapping the two members would use theme before its constructor.
    explicit Themed (bool light, int style = 1)
        : lf ((setThemeColours (theme, light ? lightColours : darkColours), theme.getLookAndFeel (style)))
    {
    }

    PluginTheme theme;
    // Refers into theme, so it is valid only as long as this Themed object lives.
    PluginLookAndFeel& lf;
};

inline const char* modeName (bool light) { return light ? "light" : "dark"; }

/** Draws into a cleared ARGB image. */
inline juce::Image render (int w, int h, const std::function<void (juce::Graphics&)>& draw)
{
    // Any size below one is raised to one, so a zero-sized request still gives a drawable 1 x 1
    // image; the final true clears it to transparent black.
    juce::Image image (juce::Image::ARGB, std::max (w, 1), std::max (h, 1), true);
    juce::Graphics g (image);
    draw (g);
    return image;
}

inline bool sameImages (const juce::Image& a, const juce::Image& b)
{
    // Images of different sizes are different; otherwise every pixel must match exactly, alpha
    // included.
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

/** True when any pixel of the area has a non-zero alpha. */
inline bool anyPainted (const juce::Image& image, juce::Rectangle<int> area)
{
    // Clipping first lets callers pass areas that reach past the image; an area wholly outside it
    // becomes empty, and the result is false.
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return true;
    return false;
}

inline bool anyPainted (const juce::Image& image) { return anyPainted (image, image.getBounds()); }

/** The first column from the left in the area with a pixel darker than the threshold brightness. */
inline int firstDarkColumn (const juce::Image& image, juce::Rectangle<int> area, float brightness)
{
    // The scan goes column by column, top to bottom within each, so the first hit is in the
    // leftmost qualifying column. A pixel counts only when it is more than half opaque (alpha
    // above 128) and darker than the threshold; the result is -1 when none does. Unlike
    // anyPainted, this does not clip the area to the image.
    for (int x = area.getX(); x < area.getRight(); ++x)
        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            const auto p = image.getPixelAt (x, y);
            if (p.getAlpha() > 128 && p.getBrightness() < brightness)
                return x;
        }
    return -1;
}

/** A software renderer that records every non-finite number it is asked to draw with:
    coordinates, transforms, path points, gradient points, opacities and font heights. */
class FiniteCheckingContext : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    explicit FiniteCheckingContext (const juce::Image& image) : juce::LowLevelGraphicsSoftwareRenderer (image) {}

    // The number of non-finite values seen since construction; one call can add several.
    int faults = 0;

    void addTransform (const juce::AffineTransform& t) override { check (t); LowLevelGraphicsSoftwareRenderer::addTransform (t); }
    void clipToPath (const juce::Path& p, const juce::AffineTransform& t) override
    {
        check (p);
        check (t);
        LowLevelGraphicsSoftwareRenderer::clipToPath (p, t);
    }
    void setFill (const juce::FillType& fill) override
    {
        // Gradient end points are checked only for gradient fills; every fill has its transform
        // and opacity checked.
        if (fill.isGradient())
            check ({ fill.gradient->point1.x, fill.gradient->point1.y, fill.gradient->point2.x, fill.gradient->point2.y });
        check (fill.transform);
        check ({ fill.getOpacity() });
        LowLevelGraphicsSoftwareRenderer::setFill (fill);
    }
    void setOpacity (float opacity) override { check ({ opacity }); LowLevelGraphicsSoftwareRenderer::setOpacity (opacity); }
    void fillRect (const juce::Rectangle<float>& r) override
    {
        check ({ r.getX(), r.getY(), r.getWidth(), r.getHeight() });
        LowLevelGraphicsSoftwareRenderer::fillRect (r);
    }
    void fillRectList (const juce::RectangleList<float>& list) override
    {
        for (const auto& r : list)
            check ({ r.getX(), r.getY(), r.getWidth(), r.getHeight() });
        LowLevelGraphicsSoftwareRenderer::fillRectList (list);
    }
    void fillPath (const juce::Path& p, const juce::AffineTransform& t) override
    {
        check (p);
        check (t);
        LowLevelGraphicsSoftwareRenderer::fillPath (p, t);
    }
    // Here, as in drawGlyph, only the transform is checked; the image and the glyph number are
    // passed on unchecked.
    void drawImage (const juce::Image& image, const juce::AffineTransform& t) override
    {
        check (t);
        LowLevelGraphicsSoftwareRenderer::drawImage (image, t);
    }
    void drawGlyph (int glyph, const juce::AffineTransform& t) override
    {
        check (t);
        LowLevelGraphicsSoftwareRenderer::drawGlyph (glyph, t);
    }
    void drawLine (const juce::Line<float>& line) override
    {
        check ({ line.getStartX(), line.getStartY(), line.getEndX(), line.getEndY() });
        LowLevelGraphicsSoftwareRenderer::drawLine (line);
    }
    void setFont (const juce::Font& font) override
    {
        check ({ font.getHeight(), font.getHorizontalScale(), font.getExtraKerningFactor() });
        LowLevelGraphicsSoftwareRenderer::setFont (font);
    }

private:
    // std::isfinite rejects both NaN and the infinities, and every value in the list is examined,
    // so one call can raise faults by more than one.
    void check (std::initializer_list<float> values)
    {
        for (auto v : values)
            if (! std::isfinite (v))
                ++faults;
    }

    // All six matrix entries, the translation terms included.
    void check (const juce::AffineTransform& t) { check ({ t.mat00, t.mat01, t.mat02, t.mat10, t.mat11, t.mat12 }); }

    void check (const juce::Path& p)
    {
        // Each element of the path is visited, and all six coordinate fields of the iterator are
        // checked whatever kind of element it is.
        for (juce::Path::Iterator i (p); i.next();)
            check ({ i.x1, i.y1, i.x2, i.y2, i.x3, i.y3 });
    }
};
} // namespace LookAndFeelTest
