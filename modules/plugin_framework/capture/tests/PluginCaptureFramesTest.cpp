#include "capture/PluginCaptureFrames.h"

#include <gtest/gtest.h>

#include <vector>

TEST (PluginCaptureFrames, TypeSuffixes)
{
    const struct { int32_t type; const char* suffix; } cases[] = {
        { 0, "" }, { 1, "-720p" }, { 2, "-rda-landscape" }, { 3, "-rda-square" }, { 4, "-rda-vertical" }, { 5, "-unknown" }, { -1, "-unknown" }
    };
    for (const auto& c : cases)
        EXPECT_STREQ (captureTypeSuffix (c.type), c.suffix) << c.type;
}

TEST (PluginCaptureFrames, FramesFollowTheSampleClockAndHandOnEveryEnabledType)
{
    PluginCaptureFrameSettings settings;
    settings.video = true;
    settings.types[0] = true;
    settings.types[3] = true;

    int renders = 0;
    std::vector<int32_t> delivered;
    const auto render = [&] { ++renders; };
    const auto image = [] (int32_t type) { return type == 0 || type == 3 ? juce::Image (juce::Image::ARGB, 4, 4, true) : juce::Image(); };
    const auto deliver = [&] (int32_t type, const juce::Image&) { delivered.push_back (type); };

    // 44100 Hz: frame n is due at n x 735 samples.
    renderCaptureFrames (settings, 44100.0, 734, render, image, deliver);
    EXPECT_EQ (renders, 1);
    renderCaptureFrames (settings, 44100.0, 735 * 10, render, image, deliver);
    EXPECT_EQ (renders, 11);
    EXPECT_EQ (settings.frameCounter.load(), 11u);
    ASSERT_EQ (delivered.size(), 22u);
    EXPECT_EQ (delivered[0], 0);
    EXPECT_EQ (delivered[1], 3);

    // Without writing, frames are rendered but not handed on.
    settings.writeVideo = false;
    renderCaptureFrames (settings, 44100.0, 735 * 12, render, image, deliver);
    EXPECT_EQ (renders, 13);
    EXPECT_EQ (delivered.size(), 22u);
}

TEST (PluginCaptureFrames, NothingIsRenderedWithoutVideoARateOrCallbacks)
{
    int renders = 0;
    const std::function<void()> render = [&] { ++renders; };
    const std::function<juce::Image (int32_t)> image = [] (int32_t) { return juce::Image(); };

    PluginCaptureFrameSettings idle;
    renderCaptureFrames (idle, 48000.0, 100000, render, image, {});

    PluginCaptureFrameSettings video;
    video.video = true;
    renderCaptureFrames (video, 0.0, 100000, render, image, {});
    renderCaptureFrames (video, -48000.0, 100000, render, image, {});
    renderCaptureFrames (video, 48000.0, 100000, {}, image, {});
    renderCaptureFrames (video, 48000.0, 100000, render, {}, {});

    EXPECT_EQ (renders, 0);
    EXPECT_EQ (video.frameCounter.load(), 0u);

    // A screenshot alone renders frames too.
    PluginCaptureFrameSettings screenshot;
    screenshot.screenshot = true;
    renderCaptureFrames (screenshot, 48000.0, 0, render, image, {});
    EXPECT_EQ (renders, 1);
}
