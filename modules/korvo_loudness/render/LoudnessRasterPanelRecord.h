#pragma once

#include <juce_graphics/juce_graphics.h>

/** One panel of spectral buckets for LoudnessAudioProcessorEditor::drawRasterPanel: the quad to
    draw, the rectangles the raster program clips and fades by, and one row of texels. All
    rectangles are x, y, width, height in framebuffer pixels with y counted upward. */
struct LoudnessRasterPanelRecord
{
    juce::Rectangle<float> overscanRect;   // the quad drawn, and the extent buckets are laid over
    juce::Rectangle<float> innerRect;      // nothing is drawn outside it along the main axis
    juce::Rectangle<float> outerRect;      // used when both sides are positive, else innerRect
    juce::Colour colour;
    float bucketCount = 0.0f;              // texels in the row
    float bucketOffset = 0.0f;             // scroll offset, in buckets' share of the extent
    const float* texels = nullptr;         // bucketCount RGBA32F texels
    bool rotate = false;                   // frequency upward instead of to the right
    bool flip = false;
    bool outlineOnly = false;
    bool upload = true;                    // copy the texels into the row
    bool dotted = false;
    bool newestDot = false;
    float edgeScale = 1.0f;
    float bandLow = 0.0f;                  // band across the cross axis, in window pixels
    float bandHigh = 0.0f;
    juce::Colour bandColour { 0x00000000 };
    bool bandEnabled = false;
};
