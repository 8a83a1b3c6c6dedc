/*
 * Checks computeCommonUniformValues, which turns PluginParams plus a LoudnessUniformInputs
 * snapshot of sizes, colours, pointer and timing into arrays of uniform values. Each test sets a
 * few parameters on a fresh PluginParams, runs the function once on inputs built from plainInputs,
 * and compares chosen array slots with values worked out by hand. The cases cover the foreground
 * colour blend, the delta field weight and motion, scaling of geometry between buffer and target
 * pixels, and finite output from empty sizes or non-finite inputs.
 */
#include "render/LoudnessUniformValues.h"

#include "params/PluginParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Baseline inputs: the buffer is twice the target in each axis, so checks that scale between them
// expect a factor of 2 or 0.5. The four colours are pure red, green, blue and white, so each
// channel of a blend can be read off directly.
LoudnessUniformInputs plainInputs()
{
    LoudnessUniformInputs in;
    in.targetWidth = 1000;
    in.targetHeight = 500;
    in.bufferWidth = 2000;
    in.bufferHeight = 1000;
    in.componentWidth = 1000;
    in.componentHeight = 500;
    in.fade = 0.5f;
    in.background = juce::Colour (0xff336699);
    in.colours = { juce::Colour (0xffff0000), juce::Colour (0xff00ff00), juce::Colour (0xff0000ff), juce::Colour (0xffffffff) };
    return in;
}
} // namespace

TEST (LoudnessUniformValues, ForegroundMovesTheOutputColourTowardTheChosenColour)
{
    // colours: source red, normal green, target blue, output white; panelParam3 = 0.25.
    const struct { float choice; bool dark; float red, green, blue; } cases[] = {
        { 0.10f, true, 0.75f, 1.0f, 0.75f },    // normal (green), p = 0.25
        { 0.30f, true, 1.0f, 0.75f, 0.75f },    // source (red)
        { 0.60f, true, 0.75f, 0.75f, 1.0f },    // target (blue)
        { 0.90f, true, 1.0f, 1.0f, 1.0f },      // output itself
        { 0.10f, false, 0.25f, 1.0f, 0.25f },   // without dark mode p = 1 - 0.25
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "choice " << c.choice << ", dark " << c.dark);
        PluginParams params;
        params.setFloat (PLUGIN_PARAM_FLOAT_PANEL_PARAM2, c.choice, 0);
        params.setFloat (PLUGIN_PARAM_FLOAT_PANEL_PARAM3, 0.25f, 0);
        params.setBool (PLUGIN_PARAM_BOOL_PREFER_DARK, c.dark, 0);

        // The foreground is output white blended toward the chosen colour by p: for green with p =
        // 0.25, red and blue are (1 - 0.25) * 1 + 0.25 * 0 = 0.75 and green stays 1.
        const auto v = computeCommonUniformValues (params, plainInputs());
        EXPECT_NEAR (v.foreground[0], c.red, 0.01f);
        EXPECT_NEAR (v.foreground[1], c.green, 0.01f);
        EXPECT_NEAR (v.foreground[2], c.blue, 0.01f);
        EXPECT_EQ (v.foreground[3], 1.0f);
        // panelParam[2] exposes the blend amount, which is PANEL_PARAM3 in dark mode and its
        // complement otherwise.
        EXPECT_NEAR (v.panelParam[2], c.dark ? 0.25f : 0.75f, 1.0e-6f);
    }
}

TEST (LoudnessUniformValues, DeltaFieldMotionFollowsVibeCheckBreathOrNeither)
{
    // The field weight is 0.5 whenever the delta field or vibe check is on and 0 otherwise. Motion
    // is 1 by default, ten times the breath level with breath (10 * 0.3 = 3), and a quarter of the
    // gain reduction with vibe check (0.25 * 6 = 1.5).
    const struct { bool vibeCheck, breath, deltaField; float weight, motion; } cases[] = {
        { false, false, false, 0.0f, 1.0f },
        { false, false, true, 0.5f, 1.0f },
        { false, true, true, 0.5f, 10.0f * 0.3f },
        { true, true, false, 0.5f, 0.25f * 6.0f },   // vibe check wins over breath and switches the field on
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "vibe " << c.vibeCheck << ", breath " << c.breath << ", field " << c.deltaField);
        PluginParams params;
        params.setBool (PLUGIN_PARAM_BOOL_VIBE_CHECK, c.vibeCheck, 0);
        params.setBool (PLUGIN_PARAM_BOOL_BREATH, c.breath, 0);
        params.setBool (PLUGIN_PARAM_BOOL_DELTA_FIELD, c.deltaField, 0);
        params.setFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, 6.0f, 0);
        params.setFloat (PLUGIN_PARAM_FLOAT_DELTA_X, 2.0f, 0);
        params.setFloat (PLUGIN_PARAM_FLOAT_DELTA_Y, 3.0f, 0);
        params.setFloat (PLUGIN_PARAM_FLOAT_DELTA_T, 4.0f, 0);

        auto in = plainInputs();
        in.breathLevel = 0.3f;
        in.timeMs = 0.0;   // s = 0.25 sin 0 + 1 = 1, c = 0.25 cos 0 + 1 = 1.25
        const auto v = computeCommonUniformValues (params, in);

        EXPECT_FLOAT_EQ (v.deltaFieldWeight, c.weight);
        // DELTA_X passes through unchanged, DELTA_Y is scaled by the cosine term at time zero, and
        // DELTA_T by the buffer-to-target ratio.
        EXPECT_FLOAT_EQ (v.deltaFieldParam[0], 2.0f);
        EXPECT_FLOAT_EQ (v.deltaFieldParam[1], 3.0f * 1.25f);
        EXPECT_FLOAT_EQ (v.deltaFieldParam[2], 2.0f * 4.0f);   // buffer twice the target
        EXPECT_FLOAT_EQ (v.deltaFieldParam[3], c.motion);
    }
}

TEST (LoudnessUniformValues, GeometryIsScaledToTheTargetAndThePointerToTheBuffer)
{
    PluginParams params;
    params.setFloat (PLUGIN_PARAM_FLOAT_SHADER_PARAM1, 0.4f, 0);
    params.setFloat (PLUGIN_PARAM_FLOAT_SHADER_PARAM2, 0.6f, 0);
    params.setFloat (PLUGIN_PARAM_FLOAT_SHADER_PARAM3, 0.2f, 0);
    params.setBool (PLUGIN_PARAM_BOOL_MILK_MODE, true, 0);

    auto in = plainInputs();
    in.hudRect = { 100.0f, 50.0f, 800.0f, 400.0f };   // framebuffer pixels
    in.center = { 500.0f, 250.0f };
    in.mouse = { 10.2f, 20.7f };
    in.outlineOnly = true;
    in.edgeScale = 2.0f;
    in.rectangular = 1.0f;
    const auto v = computeCommonUniformValues (params, in);

    EXPECT_EQ (v.resolution, (std::array<float, 4> { 1000.0f, 500.0f, 0.0f, 0.0f }));
    // The hud rectangle arrives in framebuffer pixels and is halved into target pixels, so (100,
    // 50, 800, 400) becomes (50, 25, 400, 200), while center is passed on as given.
    EXPECT_EQ (v.hud, (std::array<float, 4> { 50.0f, 25.0f, 400.0f, 200.0f }));
    EXPECT_EQ (v.center, (std::array<float, 2> { 500.0f, 250.0f }));
    // For the mouse check after this one, (10.2, 20.7) gives x = 20.4, rounded to 20, and y = 1000
    // - 41.4 = 958.6, rounded to 959.
    EXPECT_EQ (v.themeParam, (std::array<float, 4> { 1024.0f, 576.0f, 1.0f, 0.0f }));
    // (x * 2, 1000 - y * 2), each rounded
    EXPECT_EQ (v.mousePos, (std::array<float, 4> { 20.0f, 959.0f, 0.0f, 0.0f }));
    // The first shader slot comes out as half of SHADER_PARAM1. The remaining slots are pinned for
    // this combination of inputs and switches.
    EXPECT_FLOAT_EQ (v.shaderParam[0], 0.4f * 0.5f);
    EXPECT_FLOAT_EQ (v.shaderParam[1], 0.0f);
    EXPECT_FLOAT_EQ (v.shaderParam[2], 0.4f);
    EXPECT_FLOAT_EQ (v.shaderParam[3], 1.0f);
    EXPECT_FLOAT_EQ (v.panelParam[3], 1.0f);
    // Colours come through as channels scaled to 0..1, so the background's blue byte 0x99 becomes
    // 0x99 / 255.
    EXPECT_NEAR (v.background[2], 0x99 / 255.0f, 1.0e-6f);
}

TEST (LoudnessUniformValues, EmptySizesAndNonFiniteInputsNeverGiveNaN)
{
    PluginParams params;
    params.setBool (PLUGIN_PARAM_BOOL_DELTA_FIELD, true, 0);

    LoudnessUniformInputs in;
    // Every size is zero, and the hud, center, mouse, fade, breath and time carry NaN or infinity.
    // The delta field is on, so its computed slots are exercised too.
    in.targetWidth = in.targetHeight = in.bufferWidth = in.bufferHeight = in.componentWidth = in.componentHeight = 0;
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    in.hudRect = { nan, 1.0f, std::numeric_limits<float>::infinity(), 0.0f };
    in.center = { nan, nan };
    in.mouse = { nan, 3.0f };
    in.fade = nan;
    in.breathLevel = nan;
    in.timeMs = std::numeric_limits<double>::infinity();

    const auto v = computeCommonUniformValues (params, in);
    const auto finite = [] (const auto& values) { for (auto x : values) if (! std::isfinite (x)) return false; return true; };
    EXPECT_TRUE (finite (v.resolution));
    EXPECT_TRUE (finite (v.hud));
    EXPECT_TRUE (finite (v.center));
    EXPECT_TRUE (finite (v.deltaFieldParam));
    EXPECT_TRUE (finite (v.shaderParam));
    EXPECT_TRUE (finite (v.mousePos));
    EXPECT_TRUE (std::isfinite (v.deltaFieldWeight));
    // A zero target width falls back to 1 in the resolution rather than 0.
    EXPECT_EQ (v.resolution[0], 1.0f);
}
