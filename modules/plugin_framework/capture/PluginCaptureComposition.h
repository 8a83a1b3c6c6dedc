#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

/** The pieces of a composed capture frame that need no editor: the fades of the editor over
    numbered backgrounds, and the derived formats drawn from the normal frame. */
namespace PluginCaptureComposition
{
    /** (3 - 2u) u², with u limited to 0..1. */
    float smoothstep (float u) noexcept;

    /** The opacity of the editor in the derived formats at frame f of t: always 1 without
        numbered backgrounds; with them 0 for the first 180 frames, fading in over the next 60,
        1 until 120 frames before the end, fading out over 60, then 0. */
    float editorOpacity (int64_t frame, int64_t totalFrames, int32_t backgroundFrameCount) noexcept;

    /** The transform that draws the normal frame (normalWidth x normalHeight pixels, rendered at
        scale) into a derived frame of frameWidth x frameHeight: the box of the normal frame's
        size divided by the scale is centred in the derived frame, and the area (normal-frame
        pixels) is zoomed to fit the box with its centre at the box's horizontal centre and at
        anchor of its height. */
    juce::AffineTransform areaTransform (int normalWidth, int normalHeight, float scale, int frameWidth, int frameHeight,
                                         juce::Rectangle<float> area, float anchor) noexcept;

    /** Draws the image into the target so that it covers it, keeping its proportions and
        cutting off what sticks out; high resampling quality. Nothing for an invalid image. */
    void drawFilling (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> target);

    /** One derived frame: the background colour, the background image filling the frame, then
        (when opacity > 0) the normal frame with its drop shadow through areaTransform, at that
        opacity. An area narrower or lower than one pixel stands for the whole normal frame. */
    void composeDerivedFrame (juce::Image& frame, const juce::Image& normalFrame, const juce::Image& background,
                              juce::Rectangle<float> area, float anchor, float scale, float opacity, juce::Colour backgroundColour);
}
