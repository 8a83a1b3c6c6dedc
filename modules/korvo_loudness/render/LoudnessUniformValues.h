#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

class PluginParams;

/** The values every GPU program of the editor is fed before it draws. */
struct LoudnessCommonUniformValues
{
    std::array<float, 4> resolution {};
    std::array<float, 4> hud {};
    std::array<float, 2> center {};
    std::array<float, 4> themeParam {};
    std::array<float, 4> background {};
    std::array<float, 4> foreground {};
    float deltaFieldWeight = 0.0f;
    std::array<float, 4> deltaFieldParam {};
    std::array<float, 4> shaderParam {};
    std::array<float, 4> panelParam {};
    std::array<float, 4> mousePos {};
};

/** What the uniforms are computed from besides the parameters: sizes, the display area, the
    pointer, the clock and the theme, and the drawing switches of the caller. */
struct LoudnessUniformInputs
{
    int targetWidth = 1, targetHeight = 1;          // the pass's target
    int bufferWidth = 1, bufferHeight = 1;          // the framebuffers
    int componentWidth = 1, componentHeight = 1;    // the editor, in component pixels
    juce::Rectangle<float> hudRect;                 // framebuffer pixels, y from the top
    juce::Point<float> center;                      // framebuffer pixels
    juce::Point<float> mouse;                       // component pixels
    double timeMs = 0.0;
    float fade = 0.0f;
    float breathLevel = 0.0f;
    juce::Colour background;
    std::array<juce::Colour, 4> colours;            // effective theme colours: source, normal, target, output
    bool outlineOnly = false;
    float rectangular = 0.0f;
    float dotted = 0.0f;
    float edgeScale = 1.0f;
};

/** The uniform values for the inputs and the parameters (shaderParam1..3, panelParam1..3,
    deltaX/Y/T, deltaField, vibeCheck, breath, milkMode, preferDark, gainReduction). A
    non-positive size counts as 1, and any value that is not finite becomes 0, so that a
    program never computes with NaN (which float framebuffers would keep). */
LoudnessCommonUniformValues computeCommonUniformValues (const PluginParams& params, const LoudnessUniformInputs& inputs);

/** The foreground colour of the panel programs: the output colour moved toward a second theme
    colour (normal, source, target or output by panelParam2) by p = panelParam3, or 1 - p
    without preferDark. */
juce::Colour panelForegroundColour (const PluginParams& params, const std::array<juce::Colour, 4>& colours);
