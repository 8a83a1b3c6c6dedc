#include "capture/PluginCaptureRegions.h"

#include <gtest/gtest.h>

namespace
{
juce::Rectangle<float> settle (PluginCaptureRegions& regions, float w, float h, float aspect, int frames = 600)
{
    juce::Rectangle<float> current;
    for (int i = 0; i < frames; ++i)
        current = regions.advance (1.0 / 60.0, 0.0f, 0.0f, w, h, aspect);
    return current;
}

void expectNear (juce::Rectangle<float> actual, juce::Rectangle<float> expected, float tolerance)
{
    EXPECT_NEAR (actual.getX(), expected.getX(), tolerance);
    EXPECT_NEAR (actual.getY(), expected.getY(), tolerance);
    EXPECT_NEAR (actual.getWidth(), expected.getWidth(), tolerance);
    EXPECT_NEAR (actual.getHeight(), expected.getHeight(), tolerance);
}
} // namespace

TEST (PluginCaptureRegions, WithoutReportsItSettlesOnTheWholeEditorAtTheFramesAspect)
{
    // A 1024 x 576 editor in a frame of 1032 x 610: the editor is heightened around its centre.
    const struct { float aspect; juce::Rectangle<float> expected; } cases[] = {
        { 1032.0f / 610.0f, { 0.0f, 288.0f - 0.5f * 1024.0f * 610.0f / 1032.0f, 1024.0f, 1024.0f * 610.0f / 1032.0f } },
        { 2.0f, { 512.0f - 576.0f, 0.0f, 1152.0f, 576.0f } },
        { 0.0f, { 0.0f, 0.0f, 1024.0f, 576.0f } },   // no aspect: the editor as it is
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.aspect);
        PluginCaptureRegions regions;
        const auto first = regions.advance (1.0 / 60.0, 0.0f, 0.0f, 1024.0f, 576.0f, c.aspect);
        // The first frame starts from the editor itself.
        EXPECT_NEAR (first.getWidth(), 1024.0f, 30.0f);
        expectNear (settle (regions, 1024.0f, 576.0f, c.aspect), c.expected, 0.05f);
    }
}

TEST (PluginCaptureRegions, ReportedAreasPullTheViewAndExpireAfterTheHoldTime)
{
    PluginCaptureRegions regions;
    regions.update ("ignored while disabled", 100.0f, 100.0f, 50.0f, 20.0f);
    EXPECT_TRUE (regions.getEntries().empty());

    regions.enabled = true;
    regions.update ("negative", -1.0f, 100.0f, 50.0f, 20.0f);
    regions.update ("empty", 10.0f, 100.0f, 0.0f, 20.0f);
    EXPECT_TRUE (regions.getEntries().empty());

    regions.update ("gain", 100.0f, 100.0f, 50.0f, 20.0f);
    regions.update ("gain", 600.0f, 300.0f, 60.0f, 30.0f);   // the same control moved: one entry
    regions.update ("range", 700.0f, 200.0f, 100.0f, 40.0f);
    ASSERT_EQ (regions.getEntries().size(), 2u);

    // Union 600..800 x 200..330, grown by 20: 240 x 170, widened to 1024 / 2 and at least 256:
    // 512 x 288 around the union's centre (700, 265).
    const auto target = regions.bounds (0.0f, 0.0f, 1024.0f, 576.0f);
    expectNear (target, { 700.0f - 256.0f, 265.0f - 144.0f, 512.0f, 288.0f }, 1.0e-3f);

    // Within the hold time the view settles on it (the aspect of the target is kept: 16:9).
    const auto settled = settle (regions, 1024.0f, 576.0f, 16.0f / 9.0f, 110);
    expectNear (settled, target, 2.0f);
    EXPECT_EQ (regions.getEntries().size(), 2u);

    // Two seconds of frames after the last report the entries are gone; the view returns.
    settle (regions, 1024.0f, 576.0f, 16.0f / 9.0f, 20);
    EXPECT_TRUE (regions.getEntries().empty());
    expectNear (settle (regions, 1024.0f, 576.0f, 16.0f / 9.0f), { 0.0f, 0.0f, 1024.0f, 576.0f }, 0.05f);
}

TEST (PluginCaptureRegions, ALargeSelectionIsNotZoomedBeyondTheEditorAndBadStepsAreIgnored)
{
    PluginCaptureRegions regions;
    regions.enabled = true;
    regions.update ("wide", 0.0f, 0.0f, 2000.0f, 10.0f);
    const auto target = regions.bounds (0.0f, 0.0f, 1024.0f, 576.0f);
    EXPECT_FLOAT_EQ (target.getWidth(), 2040.0f);
    EXPECT_FLOAT_EQ (target.getHeight(), 288.0f);

    const auto before = regions.advance (1.0 / 60.0, 0.0f, 0.0f, 1024.0f, 576.0f, 1.0f);
    // A step that would make the spring blow up leaves the view where it was.
    EXPECT_EQ (regions.advance (1.0e30, 0.0f, 0.0f, 1024.0f, 576.0f, 1.0f), before);
}
