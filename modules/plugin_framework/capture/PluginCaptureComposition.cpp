/*
 * Composes derived capture frames: it fills a frame with an opaque colour, then a background image
 * scaled to cover the frame. Over that it draws the normal frame, with a rectangular drop shadow,
 * through an affine transform that fits a chosen area into a box centred in the frame.
 * editorOpacity turns a frame index into a fade value that callers can pass in as the opacity, and
 * smoothstep shapes its ramps. None of the functions keeps state.
 */
#include "capture/PluginCaptureComposition.h"

#include <algorithm>

float PluginCaptureComposition::smoothstep (float u) noexcept
{
    u = std::clamp (u, 0.0f, 1.0f);
    // Gives 0 at u = 0 and 1 at u = 1, flat at both ends; u = 0.5 gives 0.5 and u = 0.25 gives 2.5
    // × 0.0625 = 0.15625.
    return (3.0f - 2.0f * u) * u * u;
}

float PluginCaptureComposition::editorOpacity (int64_t f, int64_t t, int32_t backgroundFrameCount) noexcept
{
    // With no numbered backgrounds, nothing fades and the editor is always fully shown.
    if (backgroundFrameCount == 0)
        return 1.0f;
    if (f < 180)
        return 0.0f;
    // The fade-in runs over frames 180 to 239; frame 210 gives u = 0.5, so opacity 0.5.
    if (f < 240)
        return smoothstep ((float) (f - 180) / 60.0f);
    if (f < t - 120)
        return 1.0f;
    // The fade-out runs over [t - 120, t - 60); with t = 1000, frame 910 gives u = 0.5, so opacity
    // 0.5. For short runs the windows overlap, and the earlier test wins.
    if (f < t - 60)
        return 1.0f - smoothstep ((float) (f - (t - 120)) / 60.0f);
    return 0.0f;
}

juce::AffineTransform PluginCaptureComposition::areaTransform (int normalWidth, int normalHeight, float scale, int frameWidth,
                                                               int frameHeight, juce::Rectangle<float> area, float anchor) noexcept
{
    // A scale that is not positive counts as 1, so the box size never divides by zero or flips
    // sign.
    const auto s = scale > 0.0f ? scale : 1.0f;
    // For example, a 1600 x 900 normal frame at scale 2 gives an 800 x 450 box, centred in 1280 x
    // 720 at offset 240, 135.
    const auto bw = (int) ((float) normalWidth / s), bh = (int) ((float) normalHeight / s);
    const auto ox = (frameWidth - bw) / 2, oy = (frameHeight - bh) / 2;

    if (area.getWidth() < 1.0f || area.getHeight() < 1.0f)
        area = { 0.0f, 0.0f, (float) normalWidth, (float) normalHeight };

    // The smaller ratio makes the whole area fit inside the box; a 400 x 225 area in an 800 x 450
    // box gives zoom 2.
    const auto zoom = std::min ((float) bh / area.getHeight(), (float) bw / area.getWidth());
    // The area's centre lands at the box's horizontal middle and at anchor of its height. For area
    // 0, 0, 400 x 225, zoom 2 and anchor 0.5, the area's top-left maps to 240, 135, the box's
    // origin.
    return juce::AffineTransform::scale (zoom).translated ((float) bw * 0.5f + (float) ox - (area.getWidth() * 0.5f + area.getX()) * zoom,
                                                           (float) bh * anchor + (float) oy - (area.getHeight() * 0.5f + area.getY()) * zoom);
}

void PluginCaptureComposition::drawFilling (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> target)
{
    if (! image.isValid() || target.isEmpty())
        return;

    // Saving and restoring the state confines the clip and the quality change to this one draw.
    g.saveState();
    g.reduceClipRegion (target);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // Centred with fillDestination scales the image to cover the target, and the clip cuts off the
    // overflow.
    g.drawImage (image, target.toFloat(), juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
    g.restoreState();
}

void PluginCaptureComposition::composeDerivedFrame (juce::Image& frame, const juce::Image& normalFrame, const juce::Image& background,
                                                    juce::Rectangle<float> area, float anchor, float scale, float opacity,
                                                    juce::Colour backgroundColour)
{
    if (! frame.isValid())
        return;

    juce::Graphics g (frame);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // Forcing alpha to 1 keeps the frame opaque where the background image is missing or
    // transparent.
    g.fillAll (backgroundColour.withAlpha (1.0f));
    drawFilling (g, background, frame.getBounds());

    // The negated test also skips a NaN opacity.
    if (! (opacity > 0.0f) || ! normalFrame.isValid())
        return;

    const auto transform = areaTransform (normalFrame.getWidth(), normalFrame.getHeight(), scale, frame.getWidth(), frame.getHeight(),
                                          area, anchor);
    // The transform only scales and moves, so the outline stays a rectangle: its shadow is drawn
    // with gradients instead of blurring an image of it every frame.
    const auto outline = normalFrame.getBounds().toFloat().transformedBy (transform).getSmallestIntegerContainer();
    // Opacity is capped at 1, and the shadow's 0.2 alpha fades together with the editor.
    const auto alpha = std::min (opacity, 1.0f);
    juce::DropShadow (juce::Colours::black.withAlpha (0.2f * alpha), 2, { 2, 2 }).drawForRectangle (g, outline);

    g.setOpacity (alpha);
    g.drawImageTransformed (normalFrame, transform, false);
}
