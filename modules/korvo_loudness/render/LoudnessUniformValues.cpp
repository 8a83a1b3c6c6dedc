/*
 * Turns the plugin parameters and the caller's per-frame inputs into the values fed to every
 * editor program. computeCommonUniformValues clamps the sizes to at least 1, derives the
 * framebuffer-to-target ratios, scales the HUD rectangle and the pointer with them, mixes the
 * clock into the delta-field values, and sanitises each array but resolution before returning it,
 * so a NaN or infinity from any input becomes 0. The foreground colour and panelParam share
 * panelProportion, so both read the same mix.
 */
#include "render/LoudnessUniformValues.h"

#include "params/PluginParams.h"

#include <cmath>

namespace
{
float finiteOrZero (float value) noexcept
{
    return std::isfinite (value) ? value : 0.0f;
}

// N is deduced, so one template cleans the two-float and the four-float members in place.
template <size_t N>
void sanitise (std::array<float, N>& values) noexcept
{
    for (auto& v : values)
        v = finiteOrZero (v);
}

// With preferDark the proportion is panelParam3 itself, otherwise its complement: p = 0.3 gives
// 0.3 or 0.7.
float panelProportion (const PluginParams& params)
{
    const auto p = params.getFloat (PLUGIN_PARAM_FLOAT_PANEL_PARAM3);
    return params.getBool (PLUGIN_PARAM_BOOL_PREFER_DARK) ? p : 1.0f - p;
}
} // namespace

juce::Colour panelForegroundColour (const PluginParams& params, const std::array<juce::Colour, 4>& colours)
{
    const auto choice = params.getFloat (PLUGIN_PARAM_FLOAT_PANEL_PARAM2);
    // panelParam2 chooses by quarter: below 0.25 normal (index 1), below 0.5 source (0), below
    // 0.75 target (2), otherwise output (3); 0.6 picks target.
    const auto& second = choice < 0.25f ? colours[1] : choice < 0.5f ? colours[0] : choice < 0.75f ? colours[2] : colours[3];
    // A proportion of 0 leaves the output colour unchanged, and 1 gives the chosen colour.
    return colours[3].interpolatedWith (second, panelProportion (params));
}

LoudnessCommonUniformValues computeCommonUniformValues (const PluginParams& params, const LoudnessUniformInputs& in)
{
    // A zero or negative size becomes 1, so none of the divisions below can divide by zero.
    const auto positive = [] (int v) { return (float) juce::jmax (1, v); };
    const auto targetW = positive (in.targetWidth), targetH = positive (in.targetHeight);
    const auto bufferW = positive (in.bufferWidth), bufferH = positive (in.bufferHeight);
    const auto componentW = positive (in.componentWidth), componentH = positive (in.componentHeight);
    // Framebuffer pixels per target pixel: a buffer 2048 wide over a target 1024 wide gives rx =
    // 2.
    const auto rx = bufferW / targetW, ry = bufferH / targetH;

    const auto milk = params.getBool (PLUGIN_PARAM_BOOL_MILK_MODE) ? 1.0f : 0.0f;
    const auto vibeCheck = params.getBool (PLUGIN_PARAM_BOOL_VIBE_CHECK);
    // vibeCheck turns the delta field on even while its own parameter is off.
    const auto deltaOn = params.getBool (PLUGIN_PARAM_BOOL_DELTA_FIELD) || vibeCheck;

    const auto seconds = in.timeMs / 1000.0;
    // s and c swing between 0.75 and 1.25 over a period of 2π seconds.
    const auto s = (float) (0.25 * std::sin (seconds) + 1.0);
    const auto c = (float) (0.25 * std::cos (seconds) + 1.0);
    // vibeCheck wins over breath: it gives a quarter of gainReduction, breath gives ten times the
    // breath level, and with neither the motion stays 1.
    const auto motion = vibeCheck ? 0.25f * params.getFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION)
                      : params.getBool (PLUGIN_PARAM_BOOL_BREATH) ? 10.0f * in.breathLevel
                      : 1.0f;

    LoudnessCommonUniformValues v;
    v.resolution = { targetW, targetH, 0.0f, 0.0f };
    // The HUD rectangle moves from framebuffer pixels to target pixels; with rx = 2, a rectangle
    // at x = 400 lands at x = 200.
    v.hud = { in.hudRect.getX() / rx, in.hudRect.getY() / ry, in.hudRect.getWidth() / rx, in.hudRect.getHeight() / ry };
    v.center = { in.center.x, in.center.y };
    v.themeParam = { 1024.0f, 576.0f, in.rectangular, in.dotted };
    v.background = { in.background.getFloatRed(), in.background.getFloatGreen(), in.background.getFloatBlue(), 1.0f };

    const auto foreground = panelForegroundColour (params, in.colours);
    v.foreground = { foreground.getFloatRed(), foreground.getFloatGreen(), foreground.getFloatBlue(), 1.0f };

    // Without the delta field the weight is 0, whatever the fade.
    v.deltaFieldWeight = finiteOrZero (deltaOn ? in.fade : 0.0f);
    v.deltaFieldParam = { s * params.getFloat (PLUGIN_PARAM_FLOAT_DELTA_X), c * params.getFloat (PLUGIN_PARAM_FLOAT_DELTA_Y),
                          rx * s * params.getFloat (PLUGIN_PARAM_FLOAT_DELTA_T), motion };
    v.shaderParam = { params.getFloat (PLUGIN_PARAM_FLOAT_SHADER_PARAM1) * in.fade,
                      in.outlineOnly ? 0.0f : params.getFloat (PLUGIN_PARAM_FLOAT_SHADER_PARAM2),
                      in.edgeScale * params.getFloat (PLUGIN_PARAM_FLOAT_SHADER_PARAM3), milk };
    v.panelParam = { params.getFloat (PLUGIN_PARAM_FLOAT_PANEL_PARAM1), params.getFloat (PLUGIN_PARAM_FLOAT_PANEL_PARAM2),
                     panelProportion (params), milk };

    // The pointer moves from component pixels to buffer pixels and is flipped so y counts upward:
    // component height 400, buffer height 800 and mouse y = 100 give 800 - 200 = 600.
    const auto mouseX = std::round (in.mouse.x * bufferW / componentW);
    const auto mouseY = std::round (bufferH - in.mouse.y * bufferH / componentH);
    v.mousePos = { (float) mouseX, (float) mouseY, 0.0f, 0.0f };

    // Cleaning happens after all the arithmetic, so a NaN from any input is caught. Resolution is
    // left alone because it is built only from clamped integers.
    sanitise (v.hud);
    sanitise (v.center);
    sanitise (v.themeParam);
    sanitise (v.background);
    sanitise (v.foreground);
    sanitise (v.deltaFieldParam);
    sanitise (v.shaderParam);
    sanitise (v.panelParam);
    sanitise (v.mousePos);
    return v;
}
